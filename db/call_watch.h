// A watch over one blocking call of a client library: where the call cannot
// be bounded by the library itself, or must end on a stop request, another
// thread asks the library to stop it (OCIBreak, SQLCancel).
#ifndef DBRUNNER_DB_CALL_WATCH_H_
#define DBRUNNER_DB_CALL_WATCH_H_

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

#ifndef _WIN32
#include <thread>
#endif

namespace dbrunner {

// While it lives, runs `cancel` once on a thread of its own when a stop is
// requested (SIGTERM, SIGINT) or when `deadline` passes. Where the call still
// has not ended `abandon_after` later, runs `abandon` with the reason, which
// does not return: a client blocked on a server that answers nothing, not
// even the cancel, would otherwise hold the run without end. On Windows it
// watches nothing: the clients' own timeouts bound the calls there.
class CallWatch {
 public:
  enum class Reason { kNone, kStopped, kTimedOut };

  CallWatch(std::function<void()> cancel,
            std::optional<std::chrono::steady_clock::time_point> deadline,
            std::function<void(Reason)> abandon = nullptr,
            std::chrono::milliseconds abandon_after = std::chrono::seconds(3));
  ~CallWatch();
  CallWatch(const CallWatch&) = delete;
  CallWatch& operator=(const CallWatch&) = delete;

  // Why `cancel` ran; kNone when it did not.
  Reason reason() const { return reason_; }

 private:
  std::atomic<Reason> reason_{Reason::kNone};
#ifndef _WIN32
  int wake_[2] = {-1, -1};  // written when the watch ends
  std::thread thread_;
#endif
};

}  // namespace dbrunner

#endif  // DBRUNNER_DB_CALL_WATCH_H_
