// A stop requested by SIGTERM or SIGINT, what a scheduler sends when it gives
// up on a job. While a server session is open, these signals do not end the
// process at once: the waits of the server backends see the request, cancel
// the work running on the server and roll it back, so no orphaned server
// session keeps a connection slot and its locks. This is the one piece of
// process-wide state of the database access, as a signal handler needs one.
#ifndef DBRUNNER_DB_STOP_REQUEST_H_
#define DBRUNNER_DB_STOP_REQUEST_H_

namespace dbrunner {

// Catches SIGTERM and SIGINT while it lives, and puts the earlier handling
// back when it goes (a stop requested meanwhile stays requested). Only one
// lives at a time; on Windows it does nothing.
class StopRequestGuard {
 public:
  StopRequestGuard();
  ~StopRequestGuard();
  StopRequestGuard(const StopRequestGuard&) = delete;
  StopRequestGuard& operator=(const StopRequestGuard&) = delete;

 private:
  bool installed_ = false;
};

// True once a stop was requested while a guard lived.
bool StopRequested();

// A descriptor that becomes readable when a stop is requested, for a wait on
// a socket to include; -1 when no guard lives.
int StopRequestDescriptor();

}  // namespace dbrunner

#endif  // DBRUNNER_DB_STOP_REQUEST_H_
