// The database session: the transaction protocol, kept once for every
// backend.
#ifndef DBRUNNER_DB_SESSION_H_
#define DBRUNNER_DB_SESSION_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "db/backend.h"

namespace dbrunner {

// The run's one connection. Every step returns a status (0 success); the
// statement stays uncommitted until Commit, and a session that ends without a
// successful Commit leaves nothing behind.
//
// The session owns its backend and drives it through the hooks of Backend,
// rather than being a base class with non-virtual public methods that each
// backend derives from: the protocol's last rule, roll back before the
// connection ends, has to run when the session is destroyed, and a base
// class's destructor runs after the derived client is gone. Each hook is
// called from one step here, so whatever a step adds around its client call
// (a time limit, a cancel, a message) has one place to go.
class DbSession {
 public:
  explicit DbSession(BackendFactory factory = ChooseBackend);
  ~DbSession();
  DbSession(const DbSession&) = delete;
  DbSession& operator=(const DbSession&) = delete;

  // Ends an earlier connection, chooses the backend for `db_name` and
  // connects; kStatusNoBackend when no backend claims the name.
  [[nodiscard]] std::int32_t Connect(std::string_view user, std::string_view password,
                                     std::string_view db_name);
  [[nodiscard]] std::int32_t SetSchema(std::string_view schema);
  // Executes exactly one statement. The first failure decides the
  // transaction: Commit will roll it back.
  [[nodiscard]] std::int32_t Execute(std::string_view statement);
  // Commits the work since the last Commit; 0 when committed or when nothing
  // is open. After a failed Execute it rolls back instead and returns that
  // Execute's status; a commit that fails is rolled back too.
  [[nodiscard]] std::int32_t Commit();
  // Has the database check one statement without executing it (a prepare
  // and, where the client needs one, a describe); nothing runs, and what the
  // check opened is rolled back at the end like any work. A failure decides
  // nothing about a later Commit.
  [[nodiscard]] std::int32_t Prepare(std::string_view statement);
  // Whether Prepare has the database itself check the statement, rather
  // than the client keeping it for an execute that never comes.
  bool PrepareChecks() const { return backend_ && backend_->PrepareChecks(); }
  // Rolls back what is open and closes the connection; the destructor does
  // the same.
  void End();

  // How the connected database reads statement text (see Backend::Describe);
  // the description of an unchanged SQLite session when none is connected.
  Dialect Describe();

  // The client's message for the last failure, for tests and diagnostics.
  const std::string& LastError() const { return last_error_; }

 private:
  bool IsConnected() const { return backend_ && backend_->IsConnected(); }
  // The status of a step that finds no connection to run on.
  std::int32_t NotConnected();
  // Keeps the backend's message of a failed hook; returns `status`.
  std::int32_t Checked(std::int32_t status);
  void RollbackIfConnected();

  BackendFactory factory_;
  std::unique_ptr<Backend> backend_;
  std::int32_t failed_status_ = 0;  // first failed Execute since the last Commit
  std::string last_error_;
};

}  // namespace dbrunner

#endif  // DBRUNNER_DB_SESSION_H_
