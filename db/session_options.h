// What a run asks of its database session beyond the connection values: time
// limits for the round trips to a server, and where notices go.
#ifndef DBRUNNER_DB_SESSION_OPTIONS_H_
#define DBRUNNER_DB_SESSION_OPTIONS_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

namespace dbrunner {

// The longest a time limit may be: its milliseconds fit every client's type.
inline constexpr std::chrono::seconds kMaxTimeLimit{2147483};

// Limits on the round trips to a server backend; SQLite, which has no server,
// ignores them. A limit reached cancels the work on the server where the
// client can, rolls it back and fails the step.
struct TimeLimits {
  // Each round trip of connect, logon, schema switch, commit and rollback.
  std::chrono::seconds session{60};
  // The run's statement. Zero: no limit, as the legacy client had none, so a
  // batch UPDATE that legitimately runs for half an hour still runs.
  std::chrono::seconds statement{0};
};

// Receives each notice of the server or the driver (a WARNING, a NOTICE, an
// informational diagnostic record), as the client words it.
using NoticeSink = std::function<void(std::string_view text)>;

// The last resort where a client stays blocked in a call to a server that
// answers nothing, not even the cancel that a limit or a stop sent: says
// what the run must say for `status` (`time_limit` tells whether a limit or a
// stop ended it) and ends the process at once, closing the connection, so
// the server rolls the work back. It does not return.
using AbandonHandler =
    std::function<void(std::int32_t status, bool time_limit, std::string_view message)>;

struct SessionOptions {
  TimeLimits limits;
  // Null: notices are dropped, as the legacy tool wrote none.
  NoticeSink notices;
  // Null: a blocked client is waited for.
  AbandonHandler abandon;
};

}  // namespace dbrunner

#endif  // DBRUNNER_DB_SESSION_OPTIONS_H_
