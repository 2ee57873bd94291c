// The transaction protocol over the backend's hooks.
#include "db/session.h"

#include <cstdint>
#include <string_view>
#include <utility>

#include "common/status.h"
#include "db/backend.h"

namespace dbrunner {

DbSession::DbSession(BackendFactory factory) : factory_(std::move(factory)) {}

DbSession::~DbSession() { End(); }

std::int32_t DbSession::Connect(std::string_view user, std::string_view password,
                                std::string_view db_name) {
  End();
  BackendChoice choice = factory_(db_name);
  backend_ = std::move(choice.backend);
  last_error_.clear();
  if (!backend_) return kStatusNoBackend;
  if (!backend_->LoadClient(&last_error_)) return kStatusClientUnavailable;
  const std::int32_t status = Checked(backend_->Connect(user, password, choice.target));
  // What a failed connect opened half is released at once; the message stays.
  if (status != 0) backend_->Disconnect();
  return status;
}

std::int32_t DbSession::SetSchema(std::string_view schema) {
  if (!IsConnected()) return NotConnected();
  return Checked(backend_->SetSchema(schema));
}

std::int32_t DbSession::Execute(std::string_view statement) {
  if (!IsConnected()) return NotConnected();
  const std::int32_t status = Checked(backend_->Execute(statement));
  if (status != 0 && failed_status_ == 0) failed_status_ = status;
  return status;
}

std::int32_t DbSession::Commit() {
  if (failed_status_ != 0) {
    // The client may have dropped the connection over the failure: then
    // there is nothing left to roll back. The message stays the Execute's.
    RollbackIfConnected();
    return std::exchange(failed_status_, 0);
  }
  if (!IsConnected()) return NotConnected();
  const std::int32_t status = Checked(backend_->Commit());
  // A commit refused at the end (a deferred constraint, a lock) may leave the
  // transaction open: end it here rather than leave it to the disconnect.
  if (status != 0) RollbackIfConnected();
  return status;
}

std::int32_t DbSession::Prepare(std::string_view statement) {
  if (!IsConnected()) return NotConnected();
  return Checked(backend_->Prepare(statement, kStatusClientUnavailable));
}

void DbSession::End() {
  if (!backend_) return;
  // Some clients commit open work when a session ends cleanly, and drivers
  // refuse to disconnect with a transaction open: roll back first.
  RollbackIfConnected();
  backend_->Disconnect();
  backend_.reset();
  failed_status_ = 0;
}

Dialect DbSession::Describe() {
  if (!IsConnected()) return DefaultDialect(SqlDialect::kSqlite);
  return backend_->Describe();
}

std::int32_t DbSession::NotConnected() {
  if (!backend_) return kStatusNoBackend;
  last_error_ = "not connected";
  return backend_->not_connected_;
}

std::int32_t DbSession::Checked(std::int32_t status) {
  if (status != 0) last_error_ = backend_->message_;
  return status;
}

void DbSession::RollbackIfConnected() {
  if (IsConnected()) backend_->Rollback();
}

}  // namespace dbrunner
