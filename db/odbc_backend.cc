// The ODBC backend: the driver manager, loaded when the backend connects; a
// data source name with user and password as values of their own; a schema
// switch chosen by the DBMS the driver reports; one statement per
// transaction with autocommit off.
#include "db/odbc_backend.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ascii.h"
#include "common/status.h"
#include "db/backend.h"
#include "db/call_watch.h"
#include "db/client_library.h"
#include "db/dialect.h"
#include "db/odbc_api.h"
#include "db/sqlstate.h"
#include "db/statement_kind.h"
#include "db/stop_request.h"

namespace dbrunner {
namespace {

// Statuses: a failure is minus the driver's native error where that is the
// DBMS's own error number, otherwise the SQLSTATE's status (SqlStateStatus:
// five digits give minus the number; with a letter, minus 100000 plus the
// code read in base 36). The first diagnostic record decides.
//
//   DBMS (SQL_DBMS_NAME)  status
//   --------------------  ------------------------------------------------------
//   Oracle                minus the ORA number: ORA-00942 -> -942; at connect,
//                         before the DBMS is known, a message naming ORA-n with
//                         native error n (ORA-01017 -> -1017, ORA-12154 -> -12154)
//   SQLite                minus SQLite's primary result code (-1, -5, -19 ...);
//                         the driver's own refusals (native error 0 or less) go
//                         by SQLSTATE
//   anything else         the SQLSTATE (psqlODBC's native errors are its own)
//
// The statuses seen most:
//
//     status  SQLSTATE  cause
//   --------  --------  ------------------------------------------------------
//      -9999  (none)    the driver manager cannot be loaded, or lacks an
//                       entry point
//  -31359522  IM002     no such data source (or "odbc:" with no name)
//      -8001  08001     no connection (psqlODBC: also a wrong password or an
//                       unknown database)
//     -28000  28000     wrong user or password (drivers that say so)
//  -30239776  HY000     general error; SQLite's refusal of two statements
//      -1000  01000     the driver's library cannot be loaded
//  -31359524  IM004     the driver cannot allocate its environment
//      -8003  08003     an operation without a connection
//   -5838688  3F000     schema switch failed (PostgreSQL: current_schema() is
//                       not the schema; any DBMS: the name is not a plain
//                       identifier)
//     -42000  42000     a text of two statements (refused and rolled back), or
//                       one holding a NUL byte
//  -30240100  HY090     a connection value or statement too long for ODBC
//
// PostgreSQL errors keep their SQLSTATE (42601, 23505, 23503 ...), as with the
// PostgreSQL backend.

using odbc::Api;

// After a time limit, a driver that does not enforce its query timeout gets
// this long before the watch cancels the call.
constexpr std::chrono::seconds kCancelGrace{3};
// Diagnostic records gathered into LastError.
constexpr odbc::SmallInt kMaxDiagRecords = 8;

enum class Dbms { kOracle, kPostgres, kSqlite, kOther };

Dbms DbmsOf(std::string_view name) {
  if (EqualsAsciiNoCase(name, "Oracle")) return Dbms::kOracle;
  if (EqualsAsciiNoCase(name, "PostgreSQL")) return Dbms::kPostgres;
  if (EqualsAsciiNoCase(name, "SQLite")) return Dbms::kSqlite;
  return Dbms::kOther;
}

// True when `message` names "ORA-" followed by the number `native` (Oracle
// writes it with leading zeros: ORA-01017).
bool NamesOraNumber(std::string_view message, std::int32_t native) {
  for (std::size_t at = message.find("ORA-"); at != std::string_view::npos;
       at = message.find("ORA-", at + 1)) {
    std::int64_t number = 0;
    std::size_t digits = 0;
    for (std::size_t i = at + 4; i < message.size() && digits < 9; ++i, ++digits) {
      if (!IsAsciiDigit(message[i])) break;
      number = number * 10 + (message[i] - '0');
    }
    if (digits > 0 && number == native) return true;
  }
  return false;
}

// An ODBC handle of one type, freed with the driver manager that made it.
class OdbcHandle {
 public:
  OdbcHandle() = default;
  OdbcHandle(const Api* api, odbc::SmallInt type, odbc::Handle handle)
      : api_(api), type_(type), handle_(handle) {}
  ~OdbcHandle() { Reset(); }
  OdbcHandle(OdbcHandle&& other) noexcept
      : api_(other.api_), type_(other.type_), handle_(std::exchange(other.handle_, nullptr)) {}
  OdbcHandle& operator=(OdbcHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      api_ = other.api_;
      type_ = other.type_;
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }

  odbc::Handle get() const { return handle_; }
  odbc::SmallInt type() const { return type_; }
  void Reset() {
    if (handle_ != nullptr) api_->SQLFreeHandle(type_, handle_);
    handle_ = nullptr;
  }

 private:
  const Api* api_ = nullptr;
  odbc::SmallInt type_ = 0;
  odbc::Handle handle_ = nullptr;
};

class OdbcBackend final : public Backend {
 public:
  explicit OdbcBackend(std::vector<std::string> driver_manager_names)
      : Backend(kStatusSqlNotConnected), api_(odbc::Load, std::move(driver_manager_names)) {}

 private:
  // `target` is a data source name, configured for the driver manager
  // (odbc.ini, or the ODBC Data Sources of Windows). User and password go to
  // SQLConnect as values of their own; drivers take the data source's own
  // where they are empty.
  std::int32_t Connect(std::string_view user, std::string_view password,
                       std::string_view target) override {
    // The driver manager would connect to the DEFAULT data source instead.
    if (target.empty())
      return Fail(SqlStateStatus("IM002"), "no data source named after \"odbc:\"");
    for (std::string_view value : {user, password, target}) {
      if (value.find('\0') != std::string_view::npos ||
          value.size() > static_cast<std::size_t>(std::numeric_limits<odbc::SmallInt>::max())) {
        return Fail(SqlStateStatus("HY090"), "a connection value is too long or holds a NUL byte");
      }
    }

    odbc::Handle raw = nullptr;
    if (!odbc::Succeeded(api_->SQLAllocHandle(odbc::kHandleEnv, nullptr, &raw))) {
      return Fail(SqlStateStatus("HY000"), "cannot allocate an ODBC environment");
    }
    env_ = OdbcHandle(api_.get(), odbc::kHandleEnv, raw);
    if (!odbc::Succeeded(api_->SQLSetEnvAttr(env_.get(), odbc::kAttrOdbcVersion,
                                             reinterpret_cast<void*>(odbc::kOdbcVersion3), 0))) {
      return FailDiag(env_, "ODBC 3");
    }
    raw = nullptr;
    if (!odbc::Succeeded(api_->SQLAllocHandle(odbc::kHandleDbc, env_.get(), &raw))) {
      return FailDiag(env_, "connection handle");
    }
    dbc_ = OdbcHandle(api_.get(), odbc::kHandleDbc, raw);
    // The session's limit for the login and, through the connection timeout,
    // for every request but a statement (commit and rollback among them),
    // where the driver honours them; one that does not still connects.
    const auto session_limit = static_cast<std::uintptr_t>(options().limits.session.count());
    for (const odbc::Integer attribute : {odbc::kAttrLoginTimeout, odbc::kAttrConnectionTimeout}) {
      static_cast<void>(api_->SQLSetConnectAttr(
          dbc_.get(), attribute, reinterpret_cast<void*>(session_limit), odbc::kIsUInteger));
    }

    std::string dsn(target);
    std::string user_text(user);
    std::string password_text(password);
    // Drivers cannot be asked to stop a connect: a stop leaves it behind
    // after kCancelGrace. The login timeout bounds it otherwise.
    std::function<void(CallWatch::Reason)> abandon;
    if (options().abandon) {
      abandon = [handler = options().abandon](CallWatch::Reason) {
        handler(kStatusStopped, false,
                "stopped by a signal during the connect; the driver did not end it, so the run "
                "ends");
      };
    }
    odbc::Return rc = odbc::kSuccess;
    {
      const CallWatch watch([] {}, std::nullopt, std::move(abandon),
                            std::chrono::duration_cast<std::chrono::milliseconds>(kCancelGrace));
      rc = api_->SQLConnect(dbc_.get(), Bytes(dsn), Length(dsn), Bytes(user_text),
                            Length(user_text), Bytes(password_text), Length(password_text));
    }
    if (!odbc::Succeeded(rc)) return FailDiag(dbc_, "connect");
    if (rc == odbc::kSuccessWithInfo) ReportInfo(dbc_);
    connected_ = true;
    dbms_ = DbmsName();
    noscan_ = ProbeNoscan();
    return 0;
  }

  bool LoadClient(std::string* error) override { return api_.Load(error); }

  bool IsConnected() const override { return connected_; }

  // The schema switch by DBMS: see OdbcSchemaStatement. It runs before
  // autocommit is switched off, so it holds for the session whatever becomes
  // of the transaction.
  std::int32_t SetSchema(std::string_view schema) override {
    const Dbms dbms = DbmsOf(dbms_);
    if (dbms == Dbms::kSqlite) return 0;
    if (!IsPlainIdentifier(schema)) {
      return Fail(kStatusSchemaNotSet,
                  "schema name \"" + std::string(schema) + "\" is not a plain identifier");
    }
    OdbcHandle stmt;
    std::int32_t status = Run(OdbcSchemaStatement(dbms_, schema), &stmt, options().limits.session,
                              "the schema switch");
    if (status != 0 || dbms != Dbms::kPostgres) return status;

    // PostgreSQL accepts a search_path naming a schema that does not exist or
    // that the user may not use; current_schema() is then null.
    status = Run("SELECT current_schema()", &stmt, options().limits.session, "the schema switch");
    if (status != 0) return status;
    std::string current;
    if (!FetchText(stmt, &current) || current != FoldedIdentifier(schema)) {
      return Fail(kStatusSchemaNotSet, "schema \"" + FoldedIdentifier(schema) +
                                           "\" does not exist or the user may not use it");
    }
    return 0;
  }

  // The DBMS behind the driver decides how the text is read; NOSCAN, where
  // the driver keeps it, that escape clauses are not rewritten.
  // PostgreSQL's string settings are read from the session, as the
  // PostgreSQL backend reads them; one that cannot be read counts as the
  // strictest.
  Dialect Describe() override {
    Dialect dialect = DefaultDialect(SqlDialect::kOdbc, dbms_);
    dialect.noscan = noscan_;
    if (connected_ && DbmsOf(dbms_) == Dbms::kPostgres) {
      std::string value;
      dialect.standard_conforming_strings =
          Show("standard_conforming_strings", &value) && value == "on";
      dialect.client_encoding = Show("client_encoding", &value) ? value : "";
      dialect.backslash_quote = Show("backslash_quote", &value) ? value : "on";
      dialect.is_function_name = [this](std::string_view name) { return IsFunctionName(name); };
    }
    return dialect;
  }

  // PostgreSQL: whether the session knows `name`, as an unquoted name folds
  // or as a quoted one stands, as a function or a type, asked as the PostgreSQL backend asks (x.f
  // reads as f(x)). Without bind values the name goes into the query text, so only a plain
  // identifier is asked about; anything else, and a failed lookup, counts as known.
  bool IsFunctionName(std::string_view name) {
    if (!connected_ || !IsPlainIdentifier(name)) return true;
    const std::string folded = FoldedIdentifier(name);
    OdbcHandle stmt;
    std::string known;
    // Drivers spell booleans in ways of their own: the answer is text.
    const std::string names = "('" + folded + "', '" + std::string(name) + "')";
    if (Run("SELECT CASE WHEN EXISTS (SELECT 1 FROM pg_catalog.pg_proc WHERE proname IN " + names +
                ") OR EXISTS (SELECT 1 FROM pg_catalog.pg_type WHERE typname IN " + names +
                " AND typrelid = 0) THEN 'known' ELSE 'free' END",
            &stmt, options().limits.session, "a name lookup") != 0 ||
        !FetchText(stmt, &known)) {
      return true;
    }
    return known != "free";
  }

  // Whether the driver keeps SQL_ATTR_NOSCAN. Drivers may take the attribute,
  // report it set, and rewrite escape clauses all the same (psqlODBC does),
  // so it is tried: an escape clause runs without NOSCAN and fails with it
  // only where the driver really leaves the text alone.
  bool ProbeNoscan() {
    const std::string probe =
        std::string("SELECT {fn ABS(1)}") + (DbmsOf(dbms_) == Dbms::kOracle ? " FROM DUAL" : "");
    return RunsProbe(probe, false) && !RunsProbe(probe, true);
  }

  bool RunsProbe(const std::string& sql, bool noscan) {
    odbc::Handle raw = nullptr;
    if (!odbc::Succeeded(api_->SQLAllocHandle(odbc::kHandleStmt, dbc_.get(), &raw))) return false;
    const OdbcHandle stmt(api_.get(), odbc::kHandleStmt, raw);
    if (noscan && !SetNoscan(stmt)) return true;  // not kept: the driver rewrites
    std::string text = sql;
    return odbc::Succeeded(api_->SQLPrepare(stmt.get(), Bytes(text),
                                            static_cast<odbc::Integer>(text.size()))) &&
           odbc::Succeeded(api_->SQLExecute(stmt.get()));
  }

  bool Show(const char* setting, std::string* value) {
    OdbcHandle stmt;
    return Run(std::string("SHOW ") + setting, &stmt, options().limits.session,
               "reading a setting") == 0 &&
           FetchText(stmt, value);
  }

  bool SetNoscan(const OdbcHandle& stmt) {
    return odbc::Succeeded(api_->SQLSetStmtAttr(stmt.get(), odbc::kAttrNoscan,
                                                reinterpret_cast<void*>(odbc::kNoscanOn),
                                                odbc::kIsUInteger));
  }

  // Opens the transaction a statement runs or is checked in, autocommit off,
  // and refuses a text the driver would read only up to a NUL.
  std::int32_t BeginStatement(std::string_view statement) {
    if (!manual_commit_) {
      if (!odbc::Succeeded(api_->SQLSetConnectAttr(dbc_.get(), odbc::kAttrAutocommit,
                                                   reinterpret_cast<void*>(odbc::kAutocommitOff),
                                                   odbc::kIsUInteger))) {
        return FailDiag(dbc_, "autocommit off");
      }
      manual_commit_ = true;
    }
    in_transaction_ = true;
    if (statement.find('\0') != std::string_view::npos) {
      // The driver would read the text only up to the NUL.
      return Fail(SqlStateStatus("42000"), "the statement holds a NUL byte");
    }
    return 0;
  }

  // Runs `statement` inside a transaction that only Commit ends. Exactly one
  // statement: where the driver runs a text of two (psqlODBC does), the second
  // result gives it away, and the text is refused (-42000). An UPDATE or
  // DELETE that processed no row gives kStatusNoRow.
  std::int32_t Execute(std::string_view statement) override {
    if (const std::int32_t status = BeginStatement(statement); status != 0) return status;
    OdbcHandle stmt;
    bool no_row = false;
    const std::int32_t status =
        Run(std::string(statement), &stmt, options().limits.statement, "the statement", &no_row);
    if (status != 0) return status;
    const odbc::Return more = api_->SQLMoreResults(stmt.get());
    if (more == odbc::kNoData) {
      // The driver counts rows but does not tell the statement's kind.
      Dialect dialect = DefaultDialect(SqlDialect::kOdbc, dbms_);
      dialect.noscan = noscan_;
      const StatementKind kind = KindOfStatement(dialect, statement);
      if (!no_row || kind == StatementKind::kOther || ChangedRowsAfterAll()) return 0;
      return Fail(kStatusNoRow, kind == StatementKind::kUpdate ? "the UPDATE processed no row"
                                                               : "the DELETE processed no row");
    }
    if (!odbc::Succeeded(more)) return FailDiag(stmt, "execute");
    return Fail(SqlStateStatus("42000"),
                "the text holds more than one statement, which the driver ran whole: refused, "
                "and all of it is rolled back");
  }

  std::int32_t Commit() override {
    if (!in_transaction_) return 0;
    if (!odbc::Succeeded(EndTran(odbc::kCommit, "the commit"))) return FailDiag(dbc_, "commit");
    in_transaction_ = false;
    return 0;
  }

  // Errors of the rollback itself are not reported: disconnecting discards
  // the transaction at the latest.
  void Rollback() override {
    if (in_transaction_) {
      static_cast<void>(EndTran(odbc::kRollback, "the rollback"));
    }
    in_transaction_ = false;
  }

  // SQLPrepare; with psqlODBC then SQLNumResultCols, which has the server
  // parse and describe the statement. Other drivers are not asked to
  // describe: some run a statement to describe it, and Oracle runs DDL when
  // it parses it. Nothing is executed; all of it happens with autocommit
  // off, in a transaction rolled back at the end.
  std::int32_t Prepare(std::string_view statement, std::int32_t /*unavailable*/) override {
    if (const std::int32_t status = BeginStatement(statement); status != 0) return status;
    if (statement.size() > static_cast<std::size_t>(std::numeric_limits<odbc::Integer>::max())) {
      return Fail(SqlStateStatus("HY090"), "statement text too long");
    }
    odbc::Handle raw = nullptr;
    if (!odbc::Succeeded(api_->SQLAllocHandle(odbc::kHandleStmt, dbc_.get(), &raw))) {
      return FailDiag(dbc_, "statement handle");
    }
    OdbcHandle stmt(api_.get(), odbc::kHandleStmt, raw);
    std::string text(statement);
    if (!odbc::Succeeded(
            api_->SQLPrepare(stmt.get(), Bytes(text), static_cast<odbc::Integer>(text.size())))) {
      return FailDiag(stmt, "prepare");
    }
    odbc::SmallInt columns = 0;
    if (DbmsOf(dbms_) == Dbms::kPostgres &&
        !odbc::Succeeded(api_->SQLNumResultCols(stmt.get(), &columns))) {
      return FailDiag(stmt, "describe");
    }
    return 0;
  }

  // psqlODBC has the server check what it describes; the SQLite driver
  // compiles a statement only when it runs, and other drivers may keep it
  // for the execute too.
  bool PrepareChecks() const override { return DbmsOf(dbms_) == Dbms::kPostgres; }

  void Disconnect() override {
    if (connected_) static_cast<void>(api_->SQLDisconnect(dbc_.get()));
    connected_ = false;
    noscan_ = false;
    dbc_.Reset();
    env_.Reset();
  }

  // Prepares and executes `sql` on a new statement handle left in `*stmt`,
  // within `limit` (zero: none) and until a stop. SQL_NO_DATA (an UPDATE or
  // DELETE that matched no row) is a success; with `no_row`, tells whether
  // the driver reported no row processed (SQL_NO_DATA, or a row count of 0).
  std::int32_t Run(const std::string& sql, OdbcHandle* stmt, std::chrono::seconds limit,
                   std::string_view what, bool* no_row = nullptr) {
    if (StopRequested())
      return Fail(kStatusStopped, "stopped by a signal before " + std::string(what));
    if (sql.size() > static_cast<std::size_t>(std::numeric_limits<odbc::Integer>::max())) {
      return Fail(SqlStateStatus("HY090"), "statement text too long");
    }
    odbc::Handle raw = nullptr;
    if (!odbc::Succeeded(api_->SQLAllocHandle(odbc::kHandleStmt, dbc_.get(), &raw))) {
      return FailDiag(dbc_, "statement handle");
    }
    *stmt = OdbcHandle(api_.get(), odbc::kHandleStmt, raw);
    if (noscan_ && !SetNoscan(*stmt)) return FailDiag(*stmt, "NOSCAN");
    std::string text = sql;
    if (!odbc::Succeeded(
            api_->SQLPrepare(stmt->get(), Bytes(text), static_cast<odbc::Integer>(text.size())))) {
      return FailDiag(*stmt, "prepare");
    }
    // The driver's own limit where it has one; the watch cancels the call
    // where the driver does not end it, and on a stop.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (limit.count() > 0) {
      static_cast<void>(api_->SQLSetStmtAttr(
          stmt->get(), odbc::kAttrQueryTimeout,
          reinterpret_cast<void*>(static_cast<std::uintptr_t>(limit.count())), odbc::kIsUInteger));
      deadline = std::chrono::steady_clock::now() + limit + kCancelGrace;
    }
    odbc::Return rc = odbc::kSuccess;
    CallWatch::Reason watched = CallWatch::Reason::kNone;
    {
      const Api* api = api_.get();
      odbc::Handle handle = stmt->get();
      CallWatch watch([api, handle] { static_cast<void>(api->SQLCancel(handle)); }, deadline,
                      Abandon(limit, what));
      rc = api_->SQLExecute(stmt->get());
      watched = watch.reason();
    }
    if (rc != odbc::kNoData && !odbc::Succeeded(rc)) {
      const std::int32_t status = FailDiag(*stmt, "execute");
      if (watched == CallWatch::Reason::kStopped) {
        return Fail(kStatusStopped,
                    "stopped by a signal during " + std::string(what) + ": " + LastMessage());
      }
      // A driver's query timeout reads as HYT00, or as the server's cancel.
      if (watched == CallWatch::Reason::kTimedOut ||
          (limit.count() > 0 && (status == kStatusTimeLimit || status == kStatusStopped))) {
        return FailTimeLimit(kStatusTimeLimit, std::string(what) + " ran past its time limit of " +
                                                   std::to_string(limit.count()) +
                                                   " s: " + LastMessage());
      }
      return status;
    }
    if (rc == odbc::kSuccessWithInfo) ReportInfo(*stmt);
    if (no_row != nullptr) {
      odbc::Len rows = -1;
      *no_row = rc == odbc::kNoData ||
                (odbc::Succeeded(api_->SQLRowCount(stmt->get(), &rows)) && rows == 0);
    }
    return 0;
  }

  // The SQLite driver counts no rows for a statement that begins with WITH,
  // though its UPDATE or DELETE changed some: SQLite itself is asked before
  // a run reports that nothing changed.
  bool ChangedRowsAfterAll() {
    if (DbmsOf(dbms_) != Dbms::kSqlite) return false;
    OdbcHandle stmt;
    std::string changes;
    return Run("SELECT changes()", &stmt, options().limits.session, "a row count") == 0 &&
           FetchText(stmt, &changes) && changes != "0";
  }

  // The first column of the next row as text; false when there is no row or
  // the value is null.
  bool FetchText(const OdbcHandle& stmt, std::string* text) {
    if (!odbc::Succeeded(api_->SQLFetch(stmt.get()))) return false;
    char buffer[256] = {};
    odbc::Len indicator = 0;
    if (!odbc::Succeeded(
            api_->SQLGetData(stmt.get(), 1, odbc::kCChar, buffer, sizeof buffer, &indicator)) ||
        indicator == odbc::kNullData) {
      return false;
    }
    *text = buffer;
    return true;
  }

  std::string DbmsName() {
    char name[256] = {};
    odbc::SmallInt length = 0;
    if (!odbc::Succeeded(api_->SQLGetInfo(dbc_.get(), odbc::kInfoDbmsName, name,
                                          static_cast<odbc::SmallInt>(sizeof name), &length))) {
      return {};
    }
    return name;
  }

  // The watch's last resort for a call the driver does not end even when
  // cancelled; none without the run's handler.
  std::function<void(CallWatch::Reason)> Abandon(std::chrono::seconds limit,
                                                 std::string_view what) const {
    if (!options().abandon) return nullptr;
    return
        [handler = options().abandon, limit, what = std::string(what)](CallWatch::Reason reason) {
          const std::string outcome =
              "; the driver did not end it when cancelled, so the run ends and closes the "
              "connection, and the server rolls back";
          if (reason == CallWatch::Reason::kTimedOut) {
            handler(kStatusTimeLimit, true,
                    what + " ran past its time limit of " + std::to_string(limit.count()) + " s" +
                        outcome);
          } else {
            handler(kStatusStopped, false, "stopped by a signal during " + what + outcome);
          }
        };
  }

  // Ends the transaction within the session's limit. Nothing cancels it, as
  // a commit under way may already hold; a driver still blocked when the
  // limit passes, or kCancelGrace after a stop, is left behind by ending the
  // run, which closes the connection without knowing whether the commit took.
  odbc::Return EndTran(odbc::SmallInt completion, std::string_view what) {
    const std::chrono::seconds limit = options().limits.session;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (limit.count() > 0) deadline = std::chrono::steady_clock::now() + limit;
    std::function<void(CallWatch::Reason)> abandon;
    if (options().abandon) {
      abandon = [handler = options().abandon, limit,
                 what = std::string(what)](CallWatch::Reason reason) {
        const std::string outcome =
            "; the driver did not answer, so the run ends and closes the connection: whether the "
            "server completed it is not known, check the database before retrying";
        if (reason == CallWatch::Reason::kTimedOut) {
          handler(kStatusCommitUnknown, true,
                  what + " ran past its time limit of " + std::to_string(limit.count()) + " s" +
                      outcome);
        } else {
          handler(kStatusCommitUnknown, false, "stopped by a signal during " + what + outcome);
        }
      };
    }
    const CallWatch watch([] {}, deadline, std::move(abandon),
                          std::chrono::duration_cast<std::chrono::milliseconds>(kCancelGrace));
    return api_->SQLEndTran(odbc::kHandleDbc, dbc_.get(), completion);
  }

  // The driver's informational records on `handle`, one notice each.
  void ReportInfo(const OdbcHandle& handle) {
    if (!options().notices) return;
    for (odbc::SmallInt record = 1; record <= kMaxDiagRecords; ++record) {
      odbc::Char sqlstate[6] = {};
      odbc::Integer native = 0;
      odbc::Char text[1024] = {};
      odbc::SmallInt length = 0;
      if (!odbc::Succeeded(
              api_->SQLGetDiagRec(handle.type(), handle.get(), record, sqlstate, &native, text,
                                  static_cast<odbc::SmallInt>(sizeof text), &length))) {
        break;
      }
      options().notices(std::string(reinterpret_cast<const char*>(sqlstate)) + " (" +
                        std::to_string(native) + ") " + reinterpret_cast<const char*>(text));
    }
  }

  // The status and messages of the diagnostic records on `handle`.
  std::int32_t FailDiag(const OdbcHandle& handle, std::string_view what) {
    std::int32_t status = 0;
    std::string messages;
    for (odbc::SmallInt record = 1; record <= kMaxDiagRecords; ++record) {
      odbc::Char sqlstate[6] = {};
      odbc::Integer native = 0;
      odbc::Char text[1024] = {};
      odbc::SmallInt length = 0;
      if (!odbc::Succeeded(
              api_->SQLGetDiagRec(handle.type(), handle.get(), record, sqlstate, &native, text,
                                  static_cast<odbc::SmallInt>(sizeof text), &length))) {
        break;
      }
      const std::string_view state(reinterpret_cast<const char*>(sqlstate));
      const std::string_view message(reinterpret_cast<const char*>(text));
      if (record == 1) status = OdbcStatus(dbms_, state, native, message);
      if (!messages.empty()) messages += "; ";
      messages += std::string(state) + " (" + std::to_string(native) + ") " + std::string(message);
    }
    if (status == 0) {
      status = SqlStateStatus("HY000");
      messages = "no diagnostic record";
    }
    return Fail(status, std::string(what) + " failed: " + messages);
  }

  static odbc::Char* Bytes(std::string& text) { return reinterpret_cast<odbc::Char*>(text.data()); }
  static odbc::SmallInt Length(const std::string& text) {
    return static_cast<odbc::SmallInt>(text.size());
  }

  ClientApi<Api> api_;  // declared before the handles: outlives them
  OdbcHandle env_;
  OdbcHandle dbc_;
  bool connected_ = false;
  bool manual_commit_ = false;   // autocommit switched off
  bool in_transaction_ = false;  // Execute ran since the last commit or rollback
  std::string dbms_;             // SQL_DBMS_NAME of the connected DBMS
  bool noscan_ = false;          // the driver keeps SQL_ATTR_NOSCAN
};

}  // namespace

std::int32_t OdbcStatus(std::string_view dbms_name, std::string_view sqlstate, std::int32_t native,
                        std::string_view message) {
  if (native > 0) {
    const Dbms dbms = DbmsOf(dbms_name);
    if (dbms == Dbms::kOracle || dbms == Dbms::kSqlite) return -native;
    if (dbms_name.empty() && NamesOraNumber(message, native)) return -native;
  }
  return SqlStateStatus(sqlstate);
}

std::string OdbcSchemaStatement(std::string_view dbms_name, std::string_view schema) {
  return SchemaSwitchSql(DefaultDialect(SqlDialect::kOdbc, dbms_name), schema);
}

std::unique_ptr<Backend> NewOdbcBackend(std::vector<std::string> client_library_names) {
  return std::make_unique<OdbcBackend>(std::move(client_library_names));
}

std::unique_ptr<Backend> NewOdbcBackend() {
  return NewOdbcBackend(DefaultLibraryNames(Client::kOdbc));
}

}  // namespace dbrunner
