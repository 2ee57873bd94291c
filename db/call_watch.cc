// The thread that stops a blocking client call on request or at its deadline.
#include "db/call_watch.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#endif

#include <utility>

#include "db/stop_request.h"

namespace dbrunner {

#ifdef _WIN32

// On Windows no thread starts, so reason() stays kNone and neither callback ever runs.
CallWatch::CallWatch(std::function<void()> /*cancel*/,
                     std::optional<std::chrono::steady_clock::time_point> /*deadline*/,
                     std::function<void(Reason)> /*abandon*/,
                     std::chrono::milliseconds /*abandon_after*/) {}
CallWatch::~CallWatch() = default;

#else

CallWatch::CallWatch(std::function<void()> cancel,
                     std::optional<std::chrono::steady_clock::time_point> deadline,
                     std::function<void(Reason)> abandon, std::chrono::milliseconds abandon_after) {
  const int stop = StopRequestDescriptor();
  // Nothing to watch for: no thread.
  if (stop < 0 && !deadline) return;
  // If the pipe cannot be made, no thread starts: the call runs unwatched and reason() stays
  // kNone.
  if (pipe(wake_) != 0) return;
  for (int fd : wake_) fcntl(fd, F_SETFD, FD_CLOEXEC);
  thread_ = std::thread([this, stop, deadline, cancel = std::move(cancel),
                         abandon = std::move(abandon), abandon_after] {
    for (;;) {
      long long left_ms = -1;
      if (deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            *deadline - std::chrono::steady_clock::now());
        // The time left is clamped to poll's int range: a passed deadline gives 0, so poll returns
        // at once; a far one gives INT_MAX; -1 without a deadline waits without end.
        left_ms = left.count() > 0 ? (left.count() < INT_MAX ? left.count() : INT_MAX) : 0;
      }
      pollfd entries[2] = {{wake_[0], POLLIN, 0}, {stop, POLLIN, 0}};
      const int rc = poll(entries, stop >= 0 ? 2 : 1, static_cast<int>(left_ms));
      if (rc < 0 && errno == EINTR) continue;
      // Any wake byte comes from the destructor, so the call ended before a stop or the deadline.
      if (rc < 0 || entries[0].revents != 0) return;  // the call ended first
      // rc 0 is the timeout; a positive rc with no wake byte can only be the stop descriptor.
      const Reason reason = rc == 0 ? Reason::kTimedOut : Reason::kStopped;
      // Set before cancel, so the caller sees the reason once cancel makes its call return.
      reason_ = reason;
      cancel();
      if (!abandon) return;
      pollfd wake{wake_[0], POLLIN, 0};
      int waited = 0;
      do {
        waited = poll(&wake, 1, static_cast<int>(abandon_after.count()));
      } while (waited < 0 && errno == EINTR);
      // Runs only when no wake byte came within abandon_after.
      if (waited == 0) abandon(reason);
      return;
    }
  });
}

CallWatch::~CallWatch() {
  if (thread_.joinable()) {
    const char byte = 1;
    // The byte wakes whichever poll the thread is in; joining before the close keeps the thread
    // from polling a closed descriptor.
    [[maybe_unused]] const ssize_t written = write(wake_[1], &byte, 1);
    thread_.join();
  }
  for (int fd : wake_) {
    if (fd >= 0) close(fd);
  }
}

#endif

}  // namespace dbrunner
