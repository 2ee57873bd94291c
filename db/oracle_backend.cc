// The Oracle backend: the Oracle Call Interface of an installed Oracle client,
// loaded only when a run connects to a net service name, with the negated ORA
// numbers as statuses.
#include "db/oracle_backend.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/status.h"
#include "db/backend.h"
#include "db/call_watch.h"
#include "db/client_library.h"
#include "db/dialect.h"
#include "db/oci_api.h"
#include "db/stop_request.h"

namespace dbrunner {
namespace {

using oci::OCI_ATTR_CALL_TIMEOUT;
using oci::OCI_ATTR_PASSWORD;
using oci::OCI_ATTR_ROW_COUNT;
using oci::OCI_ATTR_SERVER;
using oci::OCI_ATTR_SESSION;
using oci::OCI_ATTR_STMT_TYPE;
using oci::OCI_ATTR_USERNAME;
using oci::OCI_CRED_EXT;
using oci::OCI_CRED_RDBMS;
using oci::OCI_DEFAULT;
using oci::OCI_ERROR;
using oci::OCI_HTYPE_ENV;
using oci::OCI_HTYPE_ERROR;
using oci::OCI_HTYPE_SERVER;
using oci::OCI_HTYPE_SESSION;
using oci::OCI_HTYPE_STMT;
using oci::OCI_HTYPE_SVCCTX;
using oci::OCI_INVALID_HANDLE;
using oci::OCI_NO_DATA;
using oci::OCI_NTV_SYNTAX;
using oci::OCI_STMT_DELETE;
using oci::OCI_STMT_SELECT;
using oci::OCI_STMT_UPDATE;
using oci::OCI_SUCCESS;
using oci::OCI_SUCCESS_WITH_INFO;
using oci::OCI_THREADED;
using oci::OCIEnv;
using oci::OCIError;
using oci::OCIServer;
using oci::OCISession;
using oci::OCIStmt;
using oci::OCISvcCtx;
using oci::OraText;
using oci::sb4;
using oci::sword;
using oci::ub2;
using oci::ub4;

// Statuses: as the legacy client reported them, the negated number of the
// ORA error in the client's first error record; and three of the program's
// own:
//
//   status  meaning
//   ------  ---------------------------------------------------------------
//      -N   ORA-N, for example:
//    -942     ORA-00942 table or view does not exist (at the statement)
//    -911     ORA-00911 invalid character: a statement ending in ";" (the
//             text is handed over whole, as before, and Oracle refuses it)
//   -1017     ORA-01017 invalid user name or password (at connect)
//   -1435     ORA-01435 user does not exist: the schema switch failed
//  -12154     ORA-12154 net service name not resolved (at connect)
//  -12170     ORA-12170 connect timeout, where one is configured (see below)
//   -3136     ORA-03136 a call ran past its time limit (see below): rolled back
//   -8007     the commit ran past its time limit: whether it took is not
//             known (kStatusCommitUnknown, as on the other backends)
//   -1013     ORA-01013 user requested cancel: the run was stopped by SIGTERM
//             or SIGINT during the statement, which was broken off (OCIBreak)
//             and rolled back
//   -3113     ORA-03113 / ORA-03135 connection lost
//   -3114   an operation without an open session (ORA-03114, not connected);
//           the session's (kStatusOracleNotConnected) as well as the client's
//   -9998   the client failed without an error record: OCI_INVALID_HANDLE,
//           OCI_ERROR with no record, an unexpected return code, or a text
//           too long for the client's length arguments
//           (kStatusOracleClientFailure)
//   -9999   the client library cannot be loaded or lacks an entry point
//           (kStatusClientUnavailable, the session's); LastError names what
//           was missing
//
// OCI_SUCCESS_WITH_INFO (a warning such as ORA-28002, password expires soon)
// is success. An UPDATE or DELETE that processed no row (by the statement
// type and row count the client reports, or OCI_NO_DATA) gives +1403, as the
// legacy runtime did; it is no failure, and the commit follows.

// How long a dead host can hold a run. OCIServerAttach is not bounded by the
// client's call timeout: the connect itself is bounded only by the client's
// network configuration (sqlnet.ora SQLNET.OUTBOUND_CONNECT_TIMEOUT or
// TCP.CONNECT_TIMEOUT, CONNECT_TIMEOUT in a tnsnames description, or
// "?connect_timeout=" in an easy-connect text). The net service name is never
// rewritten to add one: an alias takes no suffix, and an easy-connect text may
// already carry parameters. Every later round trip is bounded by
// OCI_ATTR_CALL_TIMEOUT (clients from 18.1 on; older clients refuse it, and
// the run goes on unbounded as before, but for a statement limit, which a
// watch then enforces with OCIBreak): the session's limit for logon, schema
// switch, commit, rollback and logoff, and for the statement the run's
// statement limit, none by default. After a timeout the client may spend up
// to the same time again cleaning up the connection.
ub4 Milliseconds(std::chrono::seconds limit) { return static_cast<ub4>(limit.count() * 1000); }

// OCIErrorGet's message buffer: the longest message the client writes.
constexpr std::size_t kErrorMessageSize = 3072;

bool Succeeded(sword rc) { return rc == OCI_SUCCESS || rc == OCI_SUCCESS_WITH_INFO; }

// A handle from OCIEnvCreate or OCIHandleAlloc, freed with OCIHandleFree.
template <typename T, ub4 kType>
class OciHandle {
 public:
  OciHandle() = default;
  ~OciHandle() { reset(); }
  OciHandle(const OciHandle&) = delete;
  OciHandle& operator=(const OciHandle&) = delete;

  // Frees the handle held, then adopts `handle`, to be freed through `api`.
  void reset(const oci::Api* api = nullptr, T* handle = nullptr) {
    if (handle_ != nullptr) static_cast<void>(api_->OCIHandleFree(handle_, kType));
    api_ = api;
    handle_ = handle;
  }
  T* get() const { return handle_; }

 private:
  const oci::Api* api_ = nullptr;
  T* handle_ = nullptr;
};

// A statement from OCIStmtPrepare2, given back with OCIStmtRelease.
class PreparedStatement {
 public:
  PreparedStatement(const oci::Api& api, OCIError* error) : api_(api), error_(error) {}
  ~PreparedStatement() {
    if (stmt_ != nullptr)
      static_cast<void>(api_.OCIStmtRelease(stmt_, error_, nullptr, 0, OCI_DEFAULT));
  }
  PreparedStatement(const PreparedStatement&) = delete;
  PreparedStatement& operator=(const PreparedStatement&) = delete;

  OCIStmt** out() { return &stmt_; }
  OCIStmt* get() const { return stmt_; }

 private:
  const oci::Api& api_;
  OCIError* error_;
  OCIStmt* stmt_ = nullptr;
};

// Texts go to the client with their length; it never reads a terminator.
const OraText* TextOf(std::string_view text) {
  return reinterpret_cast<const OraText*>(text.empty() ? "" : text.data());
}

bool FitsLength(std::string_view text) {
  return text.size() <= static_cast<std::size_t>(std::numeric_limits<sb4>::max());
}

class OracleBackend final : public Backend {
 public:
  explicit OracleBackend(std::vector<std::string> client_library_names)
      : Backend(kStatusOracleNotConnected), api_(oci::Load, std::move(client_library_names)) {}

 private:
  // `target` is the net service name: a tnsnames alias or an easy-connect
  // text, handed to OCIServerAttach as it is. User and password go to the
  // session as attributes, so "/" and "@" in them are plain characters. Both
  // empty selects external authentication, as the connect text "/@name" did
  // for the legacy tool (operating-system user or wallet).
  std::int32_t Connect(std::string_view user, std::string_view password,
                       std::string_view target) override {
    return Open(user, password, target);
  }

  bool LoadClient(std::string* error) override { return api_.Load(error); }

  bool IsConnected() const override { return session_begun_; }

  // The schema name is joined as the legacy tool joined it: it is the
  // program's own constant, never a value from outside.
  std::int32_t SetSchema(std::string_view schema) override {
    return Limited(Run(SchemaSwitchSql(DefaultDialect(SqlDialect::kOracle), schema)));
  }

  // The text goes to the server whole, with its length: leading blank,
  // trailing ";" and all. Oracle itself refuses what is not one statement.
  // A stop (SIGTERM, SIGINT) breaks the call off from a watch thread.
  std::int32_t Execute(std::string_view statement) override {
    if (StopRequested()) {
      return Fail(kStatusOracleStopped, "stopped by a signal before the statement");
    }
    // Work may now be open until Commit, or until the rollback before the end.
    transaction_open_ = true;
    const std::chrono::seconds limit = options().limits.statement;
    SetCallTimeout(Milliseconds(limit));
    std::int32_t status = 0;
    CallWatch::Reason watched = CallWatch::Reason::kNone;
    {
      // A client without call timeouts gets the statement limit from the watch.
      std::optional<std::chrono::steady_clock::time_point> deadline;
      if (!call_timeout_supported_ && limit.count() > 0) {
        deadline = std::chrono::steady_clock::now() + limit;
      }
      // Where even the break does not end the call, the run's last resort.
      std::function<void(CallWatch::Reason)> abandon;
      if (options().abandon) {
        abandon = [handler = options().abandon, limit](CallWatch::Reason reason) {
          const std::string outcome =
              "; the client did not end it when broken off, so the run ends and closes the "
              "connection, and the server rolls back";
          if (reason == CallWatch::Reason::kTimedOut) {
            handler(kStatusOracleTimeLimit, true,
                    "the statement ran past its time limit of " + std::to_string(limit.count()) +
                        " s" + outcome);
          } else {
            handler(kStatusOracleStopped, false,
                    "stopped by a signal during the statement" + outcome);
          }
        };
      }
      CallWatch watch(
          [this] { static_cast<void>(api_->OCIBreak(service_.get(), break_error_.get())); },
          deadline, std::move(abandon));
      status = Run(statement, true);
      watched = watch.reason();
    }
    SetCallTimeout(Milliseconds(options().limits.session));
    if (watched == CallWatch::Reason::kStopped && status != 0) {
      return Fail(kStatusOracleStopped,
                  "stopped by a signal during the statement: " + LastMessage());
    }
    if (status == kStatusOracleTimeLimit || watched == CallWatch::Reason::kTimedOut) {
      return FailTimeLimit(kStatusOracleTimeLimit, "the statement ran past its time limit of " +
                                                       std::to_string(limit.count()) +
                                                       " s: " + LastMessage());
    }
    return status;
  }

  // A commit that ran past its call timeout may have completed on the server
  // all the same: reporting the timeout's -3136 would say "rolled back".
  std::int32_t Commit() override {
    const std::int32_t status =
        CheckError(api_->OCITransCommit(service_.get(), error_.get(), OCI_DEFAULT));
    if (status == kStatusOracleTimeLimit) {
      return FailTimeLimit(
          kStatusCommitUnknown,
          "the commit ran past its time limit of " +
              std::to_string(options().limits.session.count()) + " s: " + LastMessage() +
              "; whether the server completed it is not known: check the database before "
              "retrying");
    }
    if (status == 0) transaction_open_ = false;
    return status;
  }

  // The server checks the statement without running it: a query is
  // described, any other statement parsed, each in the execute mode the
  // client documents for it (with the iteration count the client demands
  // of the statement type; the mode keeps it from running). Oracle runs a
  // DDL statement (CREATE, DROP, ALTER, TRUNCATE, GRANT ...) when it parses
  // it, and commits, so only queries, DML and PL/SQL are sent to be parsed.
  std::int32_t Prepare(std::string_view statement, std::int32_t unavailable) override {
    if (!FitsLength(statement)) {
      return Fail(kStatusOracleClientFailure, "statement too long for the client");
    }
    PreparedStatement stmt(*api_, error_.get());
    std::int32_t status = CheckError(api_->OCIStmtPrepare2(
        service_.get(), stmt.out(), error_.get(), TextOf(statement),
        static_cast<ub4>(statement.size()), nullptr, 0, OCI_NTV_SYNTAX, OCI_DEFAULT));
    if (status != 0) return status;
    ub2 type = 0;
    status = CheckError(api_->OCIAttrGet(stmt.get(), OCI_HTYPE_STMT, &type, nullptr,
                                         OCI_ATTR_STMT_TYPE, error_.get()));
    if (status != 0) return status;
    switch (type) {
      case OCI_STMT_SELECT:
      case oci::OCI_STMT_UPDATE:
      case oci::OCI_STMT_DELETE:
      case oci::OCI_STMT_INSERT:
      case oci::OCI_STMT_MERGE:
      case oci::OCI_STMT_BEGIN:
      case oci::OCI_STMT_DECLARE:
      case oci::OCI_STMT_CALL:
        break;
      default:
        return Fail(unavailable,
                    "Oracle runs and commits this kind of statement when it parses "
                    "it: it is not checked");
    }
    // Nothing is meant to run; the session still ends with a rollback.
    transaction_open_ = true;
    const bool query = type == OCI_STMT_SELECT;
    return CheckError(api_->OCIStmtExecute(service_.get(), stmt.get(), error_.get(), query ? 0 : 1,
                                           0, nullptr, nullptr,
                                           query ? oci::OCI_DESCRIBE_ONLY : oci::OCI_PARSE_ONLY));
  }

  // A call of the session's steps that ran past its call timeout counts as a
  // time limit reached.
  std::int32_t Limited(std::int32_t status) {
    if (status != kStatusOracleTimeLimit) return status;
    return FailTimeLimit(status, LastMessage());
  }

  Dialect Describe() override { return DefaultDialect(SqlDialect::kOracle); }

  // A failed rollback leaves the work marked open, so that the session is not
  // ended cleanly over it.
  void Rollback() override {
    if (transaction_open_ &&
        Succeeded(api_->OCITransRollback(service_.get(), error_.get(), OCI_DEFAULT))) {
      transaction_open_ = false;
    }
  }

  // The connect proper. Server handle and session are set up one by one
  // (rather than with OCILogon2) so that the call timeout is on the service
  // context before the logon's round trips, and so that the session can be
  // rolled back and ended apart from the detach.
  std::int32_t Open(std::string_view user, std::string_view password, std::string_view target) {
    if (!FitsLength(user) || !FitsLength(password) || !FitsLength(target)) {
      return Fail(kStatusOracleClientFailure, "connection value too long for the client");
    }
    OCIEnv* env = nullptr;
    // Threaded: OCIBreak comes from the watch's thread.
    const sword env_rc =
        api_->OCIEnvCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    // A failed create may still return an environment, which holds the error.
    env_.reset(api_.get(), env);
    if (!Succeeded(env_rc)) return Check(env_rc, env, OCI_HTYPE_ENV);

    std::int32_t status = Allocate(error_);
    if (status == 0) status = Allocate(break_error_);
    if (status == 0) status = Allocate(server_);
    if (status == 0) status = Allocate(service_);
    if (status == 0) status = Allocate(session_);
    if (status != 0) return status;

    status = CheckError(api_->OCIServerAttach(server_.get(), error_.get(), TextOf(target),
                                              static_cast<sb4>(target.size()), OCI_DEFAULT));
    if (status != 0) return status;
    attached_ = true;
    status = CheckError(api_->OCIAttrSet(service_.get(), OCI_HTYPE_SVCCTX, server_.get(), 0,
                                         OCI_ATTR_SERVER, error_.get()));
    if (status != 0) return status;
    SetCallTimeout(Milliseconds(options().limits.session));

    const bool external = user.empty() && password.empty();
    if (!external) {
      status = SetText(session_.get(), OCI_HTYPE_SESSION, user, OCI_ATTR_USERNAME);
      if (status == 0)
        status = SetText(session_.get(), OCI_HTYPE_SESSION, password, OCI_ATTR_PASSWORD);
      if (status != 0) return status;
    }
    status = Limited(
        CheckError(api_->OCISessionBegin(service_.get(), error_.get(), session_.get(),
                                         external ? OCI_CRED_EXT : OCI_CRED_RDBMS, OCI_DEFAULT)));
    if (status != 0) return status;
    session_begun_ = true;
    return CheckError(api_->OCIAttrSet(service_.get(), OCI_HTYPE_SVCCTX, session_.get(), 0,
                                       OCI_ATTR_SESSION, error_.get()));
  }

  template <typename T, ub4 kType>
  std::int32_t Allocate(OciHandle<T, kType>& handle) {
    void* raw = nullptr;
    const sword rc = api_->OCIHandleAlloc(env_.get(), &raw, kType, 0, nullptr);
    if (!Succeeded(rc)) return Check(rc, env_.get(), OCI_HTYPE_ENV);
    handle.reset(api_.get(), static_cast<T*>(raw));
    return 0;
  }

  std::int32_t SetText(void* handle, ub4 handle_type, std::string_view text, ub4 attribute) {
    // The client copies the text and does not write to it.
    void* value = const_cast<OraText*>(TextOf(text));
    return CheckError(api_->OCIAttrSet(handle, handle_type, value, static_cast<ub4>(text.size()),
                                       attribute, error_.get()));
  }

  // Sets the call timeout where the client knows it. A client before 18.1
  // refuses the attribute; from then on the session is simply not bounded.
  void SetCallTimeout(ub4 milliseconds) {
    if (!call_timeout_supported_) return;
    ub4 value = milliseconds;
    const sword rc = api_->OCIAttrSet(service_.get(), OCI_HTYPE_SVCCTX, &value, sizeof value,
                                      OCI_ATTR_CALL_TIMEOUT, error_.get());
    if (!Succeeded(rc)) call_timeout_supported_ = false;
  }

  // Prepares and executes one text on the session; its status. With
  // `count_rows`, an UPDATE or DELETE that processed no row gives
  // kStatusNoRow.
  std::int32_t Run(std::string_view text, bool count_rows = false) {
    if (!FitsLength(text))
      return Fail(kStatusOracleClientFailure, "statement too long for the client");
    PreparedStatement stmt(*api_, error_.get());
    std::int32_t status = CheckError(api_->OCIStmtPrepare2(
        service_.get(), stmt.out(), error_.get(), TextOf(text), static_cast<ub4>(text.size()),
        nullptr, 0, OCI_NTV_SYNTAX, OCI_DEFAULT));
    if (status != 0) return status;
    ub2 type = 0;
    status = CheckError(api_->OCIAttrGet(stmt.get(), OCI_HTYPE_STMT, &type, nullptr,
                                         OCI_ATTR_STMT_TYPE, error_.get()));
    if (status != 0) return status;
    // A query runs with no rows fetched (nothing is defined to take them); any
    // other statement runs once. OCI_DEFAULT: never OCI_COMMIT_ON_SUCCESS.
    const ub4 iters = type == OCI_STMT_SELECT ? 0 : 1;
    const sword rc = api_->OCIStmtExecute(service_.get(), stmt.get(), error_.get(), iters, 0,
                                          nullptr, nullptr, OCI_DEFAULT);
    // An UPDATE or DELETE that matched no rows did what it was asked.
    status = CheckError(rc == OCI_NO_DATA ? OCI_SUCCESS : rc);
    if (status != 0 || !count_rows || (type != OCI_STMT_UPDATE && type != OCI_STMT_DELETE)) {
      return status;
    }
    ub4 rows = 0;
    if (rc != OCI_NO_DATA) {
      status = CheckError(api_->OCIAttrGet(stmt.get(), OCI_HTYPE_STMT, &rows, nullptr,
                                           OCI_ATTR_ROW_COUNT, error_.get()));
      if (status != 0 || rows != 0) return status;
    }
    return Fail(kStatusNoRow, type == OCI_STMT_UPDATE ? "the UPDATE processed no row"
                                                      : "the DELETE processed no row");
  }

  void Disconnect() override {
    // A clean end of the session may commit work left open; when the rollback
    // before it failed, the session is not ended at all: the detach drops it,
    // and the server rolls back what a dropped session held.
    if (session_begun_ && !transaction_open_) {
      static_cast<void>(
          api_->OCISessionEnd(service_.get(), error_.get(), session_.get(), OCI_DEFAULT));
    }
    if (attached_) {
      static_cast<void>(api_->OCIServerDetach(server_.get(), error_.get(), OCI_DEFAULT));
    }
    // Every handle before the environment they were allocated from.
    session_.reset();
    service_.reset();
    server_.reset();
    break_error_.reset();
    error_.reset();
    env_.reset();
    attached_ = false;
    session_begun_ = false;
    transaction_open_ = false;
    call_timeout_supported_ = true;
  }

  std::int32_t CheckError(sword rc) { return Check(rc, error_.get(), OCI_HTYPE_ERROR); }

  // The status of a call that returned `rc`, with the ORA number and message
  // of the first error record on `handle` (of type `handle_type`).
  std::int32_t Check(sword rc, void* handle, ub4 handle_type) {
    if (rc == OCI_SUCCESS_WITH_INFO && handle != nullptr && options().notices) {
      // A warning (ORA-28002, password expires soon) is a notice.
      sb4 code = 0;
      OraText message[kErrorMessageSize] = {};
      if (api_->OCIErrorGet(handle, 1, nullptr, &code, message, sizeof message, handle_type) ==
              OCI_SUCCESS &&
          code > 0) {
        options().notices(reinterpret_cast<const char*>(message));
      }
    }
    if (Succeeded(rc)) return 0;
    if (rc == OCI_INVALID_HANDLE) return Fail(kStatusOracleClientFailure, "OCI_INVALID_HANDLE");
    if (rc == OCI_ERROR && handle != nullptr) {
      sb4 code = 0;
      OraText message[kErrorMessageSize] = {};
      if (api_->OCIErrorGet(handle, 1, nullptr, &code, message, sizeof message, handle_type) ==
              OCI_SUCCESS &&
          code > 0) {
        std::string text(reinterpret_cast<const char*>(message));
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return Fail(-code, std::move(text));
      }
    }
    return Fail(kStatusOracleClientFailure,
                "the client returned " + std::to_string(rc) + " without an error record");
  }

  // Declared before the handles: the entry points outlive every handle.
  ClientApi<oci::Api> api_;
  OciHandle<OCIEnv, OCI_HTYPE_ENV> env_;
  OciHandle<OCIError, OCI_HTYPE_ERROR> error_;
  // OCIBreak's own: it runs on the watch's thread while the call uses error_.
  OciHandle<OCIError, OCI_HTYPE_ERROR> break_error_;
  OciHandle<OCIServer, OCI_HTYPE_SERVER> server_;
  OciHandle<OCISvcCtx, OCI_HTYPE_SVCCTX> service_;
  OciHandle<OCISession, OCI_HTYPE_SESSION> session_;
  bool attached_ = false;
  bool session_begun_ = false;
  bool transaction_open_ = false;
  bool call_timeout_supported_ = true;
};

}  // namespace

std::unique_ptr<Backend> NewOracleBackend(std::vector<std::string> client_library_names) {
  return std::make_unique<OracleBackend>(std::move(client_library_names));
}

std::unique_ptr<Backend> NewOracleBackend() {
  return NewOracleBackend(DefaultLibraryNames(Client::kOci));
}

}  // namespace dbrunner
