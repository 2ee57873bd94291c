// What a backend does for the session: the small set of hooks through which
// DbSession (db/session.h) drives one database client, and the choice of
// backend by the form of DbName.
#ifndef DBRUNNER_DB_BACKEND_H_
#define DBRUNNER_DB_BACKEND_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "db/dialect.h"

namespace dbrunner {

class DbSession;

// One client's translation of the session's calls. A backend holds no rule of
// the transaction protocol: DbSession decides when each hook runs (never
// before a good Connect, Rollback after a failed Execute or Commit and before
// the end, Disconnect last), keeps the first failure and the last message.
// Hooks return a status (0 success, negative for the client's errors) and
// leave the client's text of a failure through Fail.
class Backend {
 public:
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;
  virtual ~Backend() = default;

 protected:
  // `not_connected` is the status this client reports for an operation
  // without an open connection.
  explicit Backend(std::int32_t not_connected) : not_connected_(not_connected) {}

  // Keeps `message` as the client's text of this failure; returns `status`.
  std::int32_t Fail(std::int32_t status, std::string message) {
    message_ = std::move(message);
    return status;
  }

 private:
  friend class DbSession;

  // Loads the client library of a backend that loads it at run time; false,
  // with the reason in `*error`, when it cannot be loaded or lacks an entry
  // point. A client compiled in has nothing to load.
  virtual bool LoadClient(std::string* /*error*/) { return true; }
  // `target` is DbName without the backend's prefix; user and password are
  // handed to the client as separate values, never spliced into a text. What
  // a connect that fails opened half is released by the Disconnect after it.
  virtual std::int32_t Connect(std::string_view user, std::string_view password,
                               std::string_view target) = 0;
  // True while the connection is open (a client may lose it on the way).
  virtual bool IsConnected() const = 0;
  virtual std::int32_t SetSchema(std::string_view schema) = 0;
  // Runs exactly one statement in the open transaction, or begins one.
  virtual std::int32_t Execute(std::string_view statement) = 0;
  // Commits the open transaction; 0 when there is none.
  virtual std::int32_t Commit() = 0;
  // Rolls back what is open. Its errors are not reported: ending the
  // connection discards the transaction all the same.
  virtual void Rollback() = 0;
  // Has the database check one statement without executing it: parsed,
  // its names resolved, nothing run and nothing written; what the check
  // opens is rolled back like a statement's work. A client without such a
  // check answers `unavailable`.
  virtual std::int32_t Prepare(std::string_view /*statement*/, std::int32_t unavailable) {
    return Fail(unavailable, "this client cannot check a statement without running it");
  }
  // Whether Prepare has the database itself check the statement; false
  // where the client only keeps it for a later execute.
  virtual bool PrepareChecks() const { return true; }
  // Ends the connection and frees the client's handles; nothing when none is
  // open. Called after Rollback, and again harmlessly.
  virtual void Disconnect() = 0;
  // How the connected session reads statement text: its dialect and the
  // settings that change the reading, taken from the session itself, with
  // the client's own escaping where it has one. Valid while the connection is.
  virtual Dialect Describe() { return DefaultDialect(SqlDialect::kSqlite); }

  const std::int32_t not_connected_;
  std::string message_;
};

// A backend chosen for a DbName, with the text it connects to.
struct BackendChoice {
  std::unique_ptr<Backend> backend;  // null when no backend claims the DbName
  std::string target;
};

// Chooses by form: "sqlite:PATH" selects SQLite on PATH; "pg:SERVICE" and
// "postgresql://..." or "postgres://..." PostgreSQL (the target is SERVICE, or
// the whole URI); "odbc:DSN" ODBC; any other non-empty text is an Oracle net
// service name; an empty DbName selects nothing.
BackendChoice ChooseBackend(std::string_view db_name);

// How the session obtains its backend; tests substitute their own.
using BackendFactory = std::function<BackendChoice(std::string_view db_name)>;

// The backends, one per .cc. The server backends load their client library
// only when they connect, so a SQLite run never maps it.
std::unique_ptr<Backend> NewSqliteBackend();
std::unique_ptr<Backend> NewPostgresBackend();
std::unique_ptr<Backend> NewOdbcBackend();
std::unique_ptr<Backend> NewOracleBackend();

}  // namespace dbrunner

#endif  // DBRUNNER_DB_BACKEND_H_
