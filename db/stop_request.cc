// SIGTERM and SIGINT turned into a stop request that waits can see.
#include "db/stop_request.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

namespace dbrunner {

#ifdef _WIN32

StopRequestGuard::StopRequestGuard() = default;
StopRequestGuard::~StopRequestGuard() = default;
bool StopRequested() { return false; }
int StopRequestDescriptor() { return -1; }

#else

namespace {

// Written by the handler, read by the waits: the signal number, and a pipe
// whose read end turns readable with it (a wait may have begun just before
// the signal arrived, where a flag alone would be missed).
volatile std::sig_atomic_t g_stop_signal = 0;
int g_stop_pipe[2] = {-1, -1};
struct sigaction g_old_term;
struct sigaction g_old_int;

extern "C" void OnStopSignal(int signal) {
  const int saved_errno = errno;
  g_stop_signal = signal;
  if (g_stop_pipe[1] >= 0) {
    const char byte = 1;
    // A full pipe already says what this byte would.
    [[maybe_unused]] const ssize_t written = write(g_stop_pipe[1], &byte, 1);
  }
  errno = saved_errno;
}

}  // namespace

StopRequestGuard::StopRequestGuard() {
  if (g_stop_pipe[0] >= 0 || pipe(g_stop_pipe) != 0) return;
  for (int fd : g_stop_pipe) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Blocking calls inside a client library go on after the handler; the
  // waits that must see the request watch the pipe.
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, &g_old_term);
  sigaction(SIGINT, &action, &g_old_int);
  installed_ = true;
  // A request that came before the guard counts as well.
  if (g_stop_signal != 0) OnStopSignal(g_stop_signal);
}

StopRequestGuard::~StopRequestGuard() {
  if (!installed_) return;
  sigaction(SIGTERM, &g_old_term, nullptr);
  sigaction(SIGINT, &g_old_int, nullptr);
  for (int& fd : g_stop_pipe) {
    close(fd);
    fd = -1;
  }
}

bool StopRequested() { return g_stop_signal != 0; }

int StopRequestDescriptor() { return g_stop_pipe[0]; }

#endif

}  // namespace dbrunner
