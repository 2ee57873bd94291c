// The PostgreSQL backend: libpq, loaded when the backend connects; the schema
// switch through search_path, checked; one statement per transaction, sent
// through the extended protocol; statuses from the SQLSTATE.
#include "db/postgres_backend.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>

#include <cerrno>
#endif

#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <future>
#include <thread>
#endif

#include "common/status.h"
#include "db/backend.h"
#include "db/client_library.h"
#include "db/dialect.h"
#include "db/dynamic_library.h"
#include "db/libpq_api.h"
#include "db/sqlstate.h"
#include "db/stop_request.h"

namespace dbrunner {
namespace {

// Statuses: every failure the server reports is its SQLSTATE, made a status
// by SqlStateStatus (five digits: minus the number; with a letter: minus
// 100000 plus the code read in base 36). Those seen most, and the ones this
// backend reports itself:
//
//     status  SQLSTATE  cause
//   --------  --------  ------------------------------------------------------
//      -9999  (none)    libpq cannot be loaded, or lacks an entry point
//      -8001  08001     no connection: refused, no such host, socket missing,
//                       30 s without an answer, a service or URI that libpq
//                       rejects (unknown service, bad URI), "pg:" with no name
//   -3864881  28P01     wrong password, or no such user
//   -5745376  3D000     no such database
//   -5838688  3F000     schema switch failed: no such schema, no USAGE on it,
//                       or a schema name that is not a plain identifier
//      -8003  08003     an operation without a connection
//      -8006  08006     the connection broke during an operation
//  -30277360  HYT00     a time limit was reached: the work was cancelled on
//                       the server and rolled back, or, where the server did
//                       not answer the cancel, the connection was closed
//     -57014  57014     stopped by SIGTERM or SIGINT, cancelled and rolled back
//                       (also a statement cancelled by someone else)
//   -6944177  42P01     no such table
//     -42601  42601     syntax error; also a text of two statements, an empty
//                       one, or one holding a NUL byte (nothing is executed)
//     -42501  42501     permission denied
//     -42703  42703     no such column
//     -23505  23505     unique or primary key violation
//     -23503  23503     foreign key violation (deferred ones fail at commit)
//     -23502  23502     NOT NULL violation
//     -23514  23514     CHECK violation
//     -22012  22012     division by zero
//   -3584946  22P02     invalid input for a type ('abc' for an integer)
//     -40000  40000     COMMIT answered ROLLBACK: the transaction had failed
//     -40001  40001     serialization failure
//   -6850865  40P01     deadlock
//    -566560  0A000     COPY from or to the client (not supported)
//  -42090401  P0001     an exception raised by PL/pgSQL
//  -57066976  XX000     internal error; also a failure without a SQLSTATE

using libpq::Api;

// After a time limit or a stop, the server gets this long to answer the
// cancel and the rollback; then the connection is closed, which rolls back as
// well once the server reads again.
constexpr std::chrono::seconds kCancelGrace{3};

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;

// The deadline of a step with `limit`; none for a zero limit.
Deadline DeadlineAfter(std::chrono::seconds limit) {
  if (limit.count() <= 0) return std::nullopt;
  return Clock::now() + limit;
}

// How a wait on the server ended.
enum class WaitEnd { kReady, kTimedOut, kStopped };

struct ConnFinisher {
  const Api* api;
  void operator()(libpq::Conn* conn) const noexcept { api->PQfinish(conn); }
};
struct ResultClearer {
  const Api* api;
  void operator()(libpq::Result* result) const noexcept { api->PQclear(result); }
};
using ConnHandle = std::unique_ptr<libpq::Conn, ConnFinisher>;
using ResultHandle = std::unique_ptr<libpq::Result, ResultClearer>;

// Waits on libpq's socket while it connects.
class SocketWaiter {
 public:
  // False, with the reason in `*error`, when waiting is not possible.
  bool Load(std::string* error) {
#ifdef _WIN32
    // Windows sockets come from ws2_32.dll, which libpq has loaded already;
    // so the program itself imports no DLL beyond the system's core ones.
    if (select_ != nullptr) return true;
    ws2_ = DynamicLibrary::Open("ws2_32.dll", error);
    return ws2_ && ws2_->Resolve("select", &select_);
#else
    static_cast<void>(error);
    return true;
#endif
  }

  // Waits until `socket` can be read (`reading`) or written (`writing`), or
  // `deadline` passes, or, when `interruptible`, a stop is requested. A
  // socket in error counts as ready: the next libpq call reports the error.
  WaitEnd Wait(int socket, bool reading, bool writing, const Deadline& deadline,
               bool interruptible) const {
    for (;;) {
      long long left_ms = -1;  // no limit
      if (deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
        left_ms = left.count() > 0 ? (left.count() < INT_MAX ? left.count() : INT_MAX) : 0;
      }
#ifdef _WIN32
      static_cast<void>(interruptible);
      fd_set read_set;
      fd_set write_set;
      fd_set failed;
      FD_ZERO(&read_set);
      FD_ZERO(&write_set);
      FD_ZERO(&failed);
      if (reading) FD_SET(static_cast<SOCKET>(socket), &read_set);
      if (writing) FD_SET(static_cast<SOCKET>(socket), &write_set);
      // Windows reports a failed connect in the exception set only.
      FD_SET(static_cast<SOCKET>(socket), &failed);
      const timeval timeout{static_cast<long>(left_ms / 1000),
                            static_cast<long>(left_ms % 1000 * 1000)};
      const int rc = select_(0, &read_set, &write_set, &failed, left_ms < 0 ? nullptr : &timeout);
      if (rc > 0) return WaitEnd::kReady;
      if (rc == 0) return WaitEnd::kTimedOut;
      return WaitEnd::kReady;
#else
      const int stop = interruptible ? StopRequestDescriptor() : -1;
      if (interruptible && StopRequested()) return WaitEnd::kStopped;
      pollfd entries[2] = {
          {socket, static_cast<short>((reading ? POLLIN : 0) | (writing ? POLLOUT : 0)), 0},
          {stop, POLLIN, 0}};
      const int rc = poll(entries, stop >= 0 ? 2 : 1, static_cast<int>(left_ms));
      if (rc < 0 && errno == EINTR) continue;
      if (rc < 0) return WaitEnd::kReady;
      if (rc == 0) return WaitEnd::kTimedOut;
      if (stop >= 0 && entries[1].revents != 0) return WaitEnd::kStopped;
      return WaitEnd::kReady;
#endif
    }
  }

#ifdef _WIN32
 private:
  std::unique_ptr<DynamicLibrary> ws2_;
  int(WSAAPI* select_)(int, fd_set*, fd_set*, fd_set*, const timeval*) = nullptr;
#endif
};

class PostgresBackend final : public Backend {
 public:
  explicit PostgresBackend(std::vector<std::string> client_library_names)
      : Backend(kStatusSqlNotConnected), api_(libpq::Load, std::move(client_library_names)) {}

 private:
  // `target` is a service name (from "pg:SERVICE"), looked up in the service
  // file, or a whole "postgresql://" or "postgres://" URI. User and password
  // go to libpq as values of their own; when not empty they override a user
  // or password that the service or URI names.
  std::int32_t Connect(std::string_view user, std::string_view password,
                       std::string_view target) override {
    // libpq reads C strings: a NUL would silently cut a value.
    for (std::string_view value : {user, password, target}) {
      if (value.find('\0') != std::string_view::npos) {
        return Fail(kStatusConnectFailed, "a connection value holds a NUL byte");
      }
    }
    // libpq ignores an empty value, and would connect to its defaults.
    if (target.empty()) return Fail(kStatusConnectFailed, "no service named after \"pg:\"");

    const bool uri = target.starts_with("postgresql://") || target.starts_with("postgres://");
    const std::string target_text(target);
    const std::string user_text(user);
    const std::string password_text(password);
    const std::chrono::seconds limit = options().limits.session;
    const std::string timeout_text = std::to_string(limit.count());
    // Later keywords override what the expanded URI or the service sets.
    // Keepalives end a run on a dead host or a broken network even while a
    // statement without a time limit runs: about a minute after the last
    // sign of life (30 s idle, then 3 probes 10 s apart), where the system's
    // default would wait two hours.
    std::vector<const char*> keywords = {
        uri ? "dbname" : "service", "connect_timeout",     "keepalives",
        "keepalives_idle",          "keepalives_interval", "keepalives_count"};
    std::vector<const char*> values = {
        target_text.c_str(), timeout_text.c_str(), "1", "30", "10", "3"};
    if (!user.empty()) {
      keywords.push_back("user");
      values.push_back(user_text.c_str());
    }
    if (!password.empty()) {
      keywords.push_back("password");
      values.push_back(password_text.c_str());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);

    // Connecting step by step, rather than with PQconnectdbParams, lets the
    // verbosity be set before the server answers: only a verbose message
    // carries the SQLSTATE of a refused login. The wait is ours to bound.
    ConnHandle conn(api_->PQconnectStartParams(keywords.data(), values.data(), uri ? 1 : 0),
                    ConnFinisher{api_.get()});
    if (!conn) return Fail(kStatusConnectFailed, "out of memory");
    if (api_->PQstatus(conn.get()) == libpq::kConnectionBad) return FailConnect(conn.get());
    api_->PQsetErrorVerbosity(conn.get(), libpq::kErrorsVerbose);
    // Notices go to the run's sink, or nowhere: libpq's default printer
    // would write them, with their LOCATION lines, to standard error.
    api_->PQsetNoticeReceiver(conn.get(), &PostgresBackend::ReceiveNotice, this);

    const Deadline deadline = DeadlineAfter(limit);
    int step = libpq::kPollingWriting;  // where libpq's protocol starts
    while (step != libpq::kPollingOk) {
      if (step == libpq::kPollingFailed) return FailConnect(conn.get());
      const WaitEnd end = waiter_.Wait(api_->PQsocket(conn.get()), step == libpq::kPollingReading,
                                       step != libpq::kPollingReading, deadline, true);
      if (end == WaitEnd::kStopped) return Fail(kStatusStopped, StoppedMessage("the connect"));
      if (end == WaitEnd::kTimedOut) {
        return FailTimeLimit(kStatusConnectFailed,
                             "no connection within the time limit of " + timeout_text + " s");
      }
      step = api_->PQconnectPoll(conn.get());
    }
    // Every round trip from here on waits in this backend, bounded.
    if (api_->PQsetnonblocking(conn.get(), 1) != 0) return FailConnect(conn.get());
    conn_ = std::move(conn);
    return 0;
  }

  bool LoadClient(std::string* error) override { return api_.Load(error) && waiter_.Load(error); }

  bool IsConnected() const override { return conn_ != nullptr; }

  // Sets search_path to the schema, unquoted so that it folds to lower case
  // like every unquoted name in the statement. PostgreSQL accepts a schema
  // that does not exist, or that the user may not use, and current_schema()
  // is then null: so the switch counts only when current_schema() names it.
  std::int32_t SetSchema(std::string_view schema) override {
    if (!IsPlainIdentifier(schema)) {
      return Fail(kStatusSchemaNotSet,
                  "schema name \"" + std::string(schema) + "\" is not a plain identifier");
    }
    // Both statements are ours, so they travel in one round trip; the result
    // is the SELECT's, or the first failure's.
    const std::string sql = SchemaSwitchSql(DefaultDialect(SqlDialect::kPostgres), schema) +
                            "; SELECT current_schema()";
    std::int32_t status = 0;
    ResultHandle result = Query(sql, options().limits.session, "the schema switch", &status);
    if (!result) return status;
    if (Status(result.get()) != libpq::kTuplesOk) return FailResult(result.get());
    const std::string expected = FoldedIdentifier(schema);
    const bool is_null =
        api_->PQntuples(result.get()) != 1 || api_->PQgetisnull(result.get(), 0, 0) != 0;
    if (is_null || expected != api_->PQgetvalue(result.get(), 0, 0)) {
      return Fail(kStatusSchemaNotSet,
                  "schema \"" + expected + "\" does not exist or the user may not use it");
    }
    return 0;
  }

  // The settings that change how the server reads a literal, from the
  // session: libpq keeps the first two as the server reports them; the third
  // needs a query. A setting that cannot be read is taken at its strictest.
  Dialect Describe() override {
    Dialect dialect = DefaultDialect(SqlDialect::kPostgres);
    if (!conn_) return dialect;
    const Api* api = api_.get();
    libpq::Conn* conn = conn_.get();
    const char* scs = api->PQparameterStatus(conn, "standard_conforming_strings");
    dialect.standard_conforming_strings = scs != nullptr && std::string_view(scs) == "on";
    const char* encoding = api->PQparameterStatus(conn, "client_encoding");
    dialect.client_encoding = encoding != nullptr ? encoding : "";
    std::int32_t ignored = 0;
    ResultHandle result =
        Query("SHOW backslash_quote", options().limits.session, "reading a setting", &ignored);
    dialect.backslash_quote =
        result && Status(result.get()) == libpq::kTuplesOk && api->PQntuples(result.get()) == 1
            ? api->PQgetvalue(result.get(), 0, 0)
            : "on";
    dialect.escape_literal = [api, conn](std::string_view value, std::string* escaped) {
      // At most two bytes per byte, and the terminator.
      std::string buffer(value.size() * 2 + 1, '\0');
      int error = 0;
      const std::size_t length =
          api->PQescapeStringConn(conn, buffer.data(), value.data(), value.size(), &error);
      if (error != 0) return false;
      buffer.resize(length);
      *escaped = std::move(buffer);
      return true;
    };
    dialect.is_function_name = [this](std::string_view name) { return IsFunctionName(name); };
    return dialect;
  }

  // Whether the session knows `name` as a function or a type (x.f reads as
  // f(x), x.text as a cast), spelled as an unquoted name folds or as a quoted
  // one stands ("RowText" calls a function of that exact name); the row
  // types of tables do not count, so a table can be named. A failed lookup
  // counts as known.
  bool IsFunctionName(std::string_view name) {
    if (!conn_) return true;
    const std::string folded = FoldedIdentifier(name);
    const std::string exact(name);
    const char* values[] = {folded.c_str(), exact.c_str()};
    std::int32_t ignored = 0;
    ResultHandle result = RoundTrip(
        [&] {
          return api_->PQsendQueryParams(
              conn_.get(),
              "SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_proc WHERE proname IN ($1, $2))"
              " OR EXISTS (SELECT 1 FROM pg_catalog.pg_type"
              " WHERE typname IN ($1, $2) AND typrelid = 0)",
              2, nullptr, values, nullptr, nullptr, 0);
        },
        options().limits.session, "a name lookup", true, &ignored);
    if (Status(result.get()) != libpq::kTuplesOk || api_->PQntuples(result.get()) != 1) {
      return true;
    }
    return std::string_view(api_->PQgetvalue(result.get(), 0, 0)) != "f";
  }

  // Runs `statement` inside a transaction that only Commit ends. The extended
  // protocol takes exactly one statement: PostgreSQL refuses a text of two
  // (42601), and nothing of it runs. An UPDATE or DELETE that processed no row
  // gives kStatusNoRow.
  std::int32_t Execute(std::string_view statement) override {
    if (statement.find('\0') != std::string_view::npos) {
      // libpq would send the text only up to the NUL.
      return Fail(SqlStateStatus("42601"), "the statement holds a NUL byte");
    }
    std::int32_t status = 0;
    if (api_->PQtransactionStatus(conn_.get()) == libpq::kTransIdle) {
      ResultHandle begin = Query("BEGIN", options().limits.session, "the BEGIN", &status);
      if (!begin) return status;
      if (Status(begin.get()) != libpq::kCommandOk) return FailResult(begin.get());
    }
    const std::string text(statement);
    ResultHandle result = RoundTrip(
        [&] {
          return api_->PQsendQueryParams(conn_.get(), text.c_str(), 0, nullptr, nullptr, nullptr,
                                         nullptr, 0);
        },
        options().limits.statement, "the statement", true, &status);
    if (!result) return status;
    switch (Status(result.get())) {
      case libpq::kCommandOk:
      case libpq::kTuplesOk:  // rows of a query are not used
        return NoRowStatus(api_->PQcmdStatus(result.get()));
      case libpq::kEmptyQuery:
        return Fail(SqlStateStatus("42601"), "no statement to execute");
      case libpq::kCopyIn:
      case libpq::kCopyOut:
      case libpq::kCopyBoth:
        // The connection now waits for copy data that will never come;
        // closing it discards the transaction.
        conn_.reset();
        return Fail(SqlStateStatus("0A000"), "COPY from or to the client is not supported");
      default:
        return FailResult(result.get());
    }
  }

  // A COMMIT must answer with the tag COMMIT: PostgreSQL answers a COMMIT of a
  // failed transaction with ROLLBACK and no error, and that is a failed commit
  // (-40000). A deferred constraint fails here (23503); the server has then
  // ended the transaction.
  std::int32_t Commit() override {
    if (api_->PQtransactionStatus(conn_.get()) == libpq::kTransIdle) return 0;
    std::int32_t status = 0;
    // Never cancelled: a COMMIT under way may already hold. A stop gives it
    // kCancelGrace more to answer.
    ResultHandle result = RoundTrip([&] { return api_->PQsendQuery(conn_.get(), "COMMIT"); },
                                    options().limits.session, "the commit", false, &status);
    if (!result) return status;
    if (Status(result.get()) != libpq::kCommandOk) return FailResult(result.get());
    const std::string_view tag = api_->PQcmdStatus(result.get());
    if (tag != "COMMIT") {
      return Fail(SqlStateStatus("40000"),
                  "COMMIT answered " + std::string(tag) + ": nothing was committed");
    }
    return 0;
  }

  // Errors of the rollback itself are not reported: closing the connection
  // discards the transaction all the same. A stop does not cut it short.
  void Rollback() override {
    if (api_->PQtransactionStatus(conn_.get()) != libpq::kTransIdle) {
      std::int32_t ignored = 0;
      static_cast<void>(RoundTrip([&] { return api_->PQsendQuery(conn_.get(), "ROLLBACK"); },
                                  options().limits.session, "the rollback", false, &ignored));
    }
  }

  void Disconnect() override { conn_.reset(); }

  // kStatusNoRow for the command tag of an UPDATE or DELETE that processed no
  // row ("UPDATE 0", "DELETE 0", also with WITH or RETURNING), otherwise 0.
  std::int32_t NoRowStatus(std::string_view tag) {
    if (tag != "UPDATE 0" && tag != "DELETE 0") return 0;
    return Fail(kStatusNoRow, "the " + std::string(tag.substr(0, 6)) + " processed no row");
  }

  // A round trip of one of this backend's own texts (simple protocol, so the
  // schema switch's two statements travel together).
  ResultHandle Query(const std::string& sql, std::chrono::seconds limit, std::string_view what,
                     std::int32_t* status) {
    return RoundTrip([&] { return api_->PQsendQuery(conn_.get(), sql.c_str()); }, limit, what, true,
                     status);
  }

  // Sends with `send` and waits for every result of it, each wait bounded by
  // `limit` (zero: none) and, when `interruptible`, by a stop request. The
  // result to judge is the first failed one, else the last. When the round
  // trip does not complete (the connection broke, the limit passed, a stop),
  // returns null with the failure's status in `*status`; after a limit or a
  // stop the work is cancelled and rolled back, or the connection closed.
  // A round trip that is not `interruptible` (a commit, a rollback) is not
  // cut short by a stop at once: it gets kCancelGrace more to answer, so that
  // a scheduler's stop still ends the run within seconds.
  ResultHandle RoundTrip(const std::function<int()>& send, std::chrono::seconds limit,
                         std::string_view what, bool interruptible, std::int32_t* status) {
    if (interruptible && StopRequested()) {
      *status = Fail(kStatusStopped, StoppedMessage(what));
      return ResultHandle(nullptr, ResultClearer{api_.get()});
    }
    Deadline deadline = DeadlineAfter(limit);
    bool stop_noticed = false;
    // True when `end` is a stop that only shortens the wait.
    const auto shortens = [&](WaitEnd end) {
      if (interruptible || end != WaitEnd::kStopped) return false;
      stop_noticed = true;
      const Deadline grace = DeadlineAfter(kCancelGrace);
      if (!deadline || *grace < *deadline) deadline = grace;
      return true;
    };
    ResultHandle kept(nullptr, ResultClearer{api_.get()});
    WaitEnd end = WaitEnd::kReady;
    if (send() != 1) {
      *status = FailLost();
      return kept;
    }
    // Sending a long text may take several waits.
    for (int flushed = api_->PQflush(conn_.get()); flushed != 0;
         flushed = api_->PQflush(conn_.get())) {
      if (flushed < 0) {
        *status = FailLost();
        return kept;
      }
      end = waiter_.Wait(api_->PQsocket(conn_.get()), true, true, deadline,
                         interruptible || !stop_noticed);
      if (shortens(end)) end = WaitEnd::kReady;
      if (end != WaitEnd::kReady) break;
      if (api_->PQconsumeInput(conn_.get()) == 0) {
        *status = FailLost();
        return kept;
      }
    }
    while (end == WaitEnd::kReady) {
      end = AwaitResult(deadline, interruptible || !stop_noticed);
      if (shortens(end)) {
        end = WaitEnd::kReady;
        continue;
      }
      if (end != WaitEnd::kReady) break;
      if (!conn_) {
        *status = FailLost();
        return kept;
      }
      ResultHandle next(api_->PQgetResult(conn_.get()), ResultClearer{api_.get()});
      if (!next) break;
      const int next_status = Status(next.get());
      const bool copy = next_status == libpq::kCopyIn || next_status == libpq::kCopyOut ||
                        next_status == libpq::kCopyBoth;
      // A COPY result stays until the copy ends, which never comes.
      if (copy) return next;
      // The first failure stays; otherwise the last result is the answer.
      if (!kept || !IsFailed(kept.get())) kept = std::move(next);
    }
    if (end == WaitEnd::kReady) {
      if (!kept) *status = FailLost();
      return kept;
    }
    *status = interruptible ? Interrupt(end, limit, what) : GiveUp(limit, what, stop_noticed);
    return ResultHandle(nullptr, ResultClearer{api_.get()});
  }

  // Waits until libpq holds a whole result; a broken connection counts as
  // ready, with conn_ closed.
  WaitEnd AwaitResult(const Deadline& deadline, bool interruptible) {
    while (api_->PQisBusy(conn_.get()) != 0) {
      const WaitEnd end =
          waiter_.Wait(api_->PQsocket(conn_.get()), true, false, deadline, interruptible);
      if (end != WaitEnd::kReady) return end;
      if (api_->PQconsumeInput(conn_.get()) == 0) {
        lost_message_ = api_->PQerrorMessage(conn_.get());
        conn_.reset();
        break;
      }
    }
    return WaitEnd::kReady;
  }

  // A commit or a rollback that did not answer: it is not cancelled, since a
  // COMMIT under way may already hold, and the connection is closed. Whether
  // a commit took is then not known.
  std::int32_t GiveUp(std::chrono::seconds limit, std::string_view what, bool stopped) {
    conn_.reset();
    const std::string outcome =
        "; the connection was closed, so whether the server completed it is not known: check the "
        "database before retrying";
    if (stopped) {
      return Fail(kStatusCommitUnknown, StoppedMessage(what) + outcome);
    }
    return FailTimeLimit(kStatusCommitUnknown, std::string(what) + " ran past its time limit of " +
                                                   std::to_string(limit.count()) + " s" + outcome);
  }

  // After a limit or a stop: cancels the work on the server and rolls it
  // back; where the server does not answer within kCancelGrace, closes the
  // connection, which the server reads as a rollback. Returns the status.
  std::int32_t Interrupt(WaitEnd end, std::chrono::seconds limit, std::string_view what) {
    const Deadline grace = DeadlineAfter(kCancelGrace);
    const bool cancelled = RequestCancel();
    // Answered: every result of the round trip is in, within the grace;
    // PQgetResult would block where libpq still waits for one.
    bool answered = false;
    while (cancelled && conn_ && AwaitResult(grace, false) == WaitEnd::kReady && conn_) {
      if (!ResultHandle(api_->PQgetResult(conn_.get()), ResultClearer{api_.get()})) {
        answered = true;
        break;
      }
    }
    // An answered cancel leaves the connection for the session's rollback.
    std::string outcome = answered ? "; cancelled on the server and rolled back"
                                   : "; the server did not answer the cancel in time, so the "
                                     "connection was closed and the server rolls back";
    if (!answered) conn_.reset();
    if (end == WaitEnd::kStopped) return Fail(kStatusStopped, StoppedMessage(what) + outcome);
    return FailTimeLimit(kStatusTimeLimit, std::string(what) + " ran past its time limit of " +
                                               std::to_string(limit.count()) + " s" + outcome);
  }

  // Asks the server to cancel what runs on the connection. libpq's cancel
  // opens a connection of its own and may block on a dead host, so on POSIX
  // it runs on a thread of its own, given up after kCancelGrace; the libpq
  // entry points stay loaded until the process ends.
  bool RequestCancel() {
    libpq::Cancel* cancel = api_->PQgetCancel(conn_.get());
    if (cancel == nullptr) return false;
    auto* do_cancel = api_->PQcancel;
    auto* free_cancel = api_->PQfreeCancel;
    auto run = [cancel, do_cancel, free_cancel] {
      char error[256] = {};
      const bool sent = do_cancel(cancel, error, sizeof error) == 1;
      free_cancel(cancel);
      return sent;
    };
#ifdef _WIN32
    return run();
#else
    std::packaged_task<bool()> task(run);
    std::future<bool> sent = task.get_future();
    std::thread thread(std::move(task));
    if (sent.wait_for(kCancelGrace) == std::future_status::ready) {
      thread.join();
      return sent.get();
    }
    // Still connecting to a host that does not answer: the process ends
    // with the thread.
    thread.detach();
    return false;
#endif
  }

  std::string StoppedMessage(std::string_view what) const {
    return "stopped by a signal during " + std::string(what);
  }

  static void ReceiveNotice(void* arg, const libpq::Result* result) {
    auto* self = static_cast<PostgresBackend*>(arg);
    if (self->options().notices) self->options().notices(self->ResultMessage(result));
  }

  // A server message on one line: "SEVERITY:  SQLSTATE: message", with the
  // detail after it; the verbose text's position and LOCATION lines left out.
  std::string ResultMessage(const libpq::Result* result) const {
    const char* severity = api_->PQresultErrorField(result, libpq::kDiagSeverity);
    const char* sqlstate = api_->PQresultErrorField(result, libpq::kDiagSqlState);
    const char* primary = api_->PQresultErrorField(result, libpq::kDiagMessagePrimary);
    const char* detail = api_->PQresultErrorField(result, libpq::kDiagMessageDetail);
    if (primary == nullptr) return api_->PQresultErrorMessage(result);
    std::string message = std::string(severity != nullptr ? severity : "ERROR") + ":  ";
    if (sqlstate != nullptr) message += std::string(sqlstate) + ": ";
    message += primary;
    if (detail != nullptr) message += std::string(" DETAIL: ") + detail;
    return message;
  }

  // The result's status; a missing result (out of memory, connection gone)
  // counts as a failure.
  int Status(const libpq::Result* result) const {
    return result != nullptr ? api_->PQresultStatus(result) : -1;
  }
  bool IsFailed(const libpq::Result* result) const {
    const int status = Status(result);
    return status == libpq::kFatalError || status == libpq::kBadResponse;
  }

  // The server's SQLSTATE of a failed result. Failures libpq finds itself
  // carry none: a broken connection (08006) or anything else (XX000).
  std::int32_t FailResult(const libpq::Result* result) {
    const char* sqlstate =
        result != nullptr ? api_->PQresultErrorField(result, libpq::kDiagSqlState) : nullptr;
    std::string message = result != nullptr ? ResultMessage(result) : "";
    if (message.empty() && conn_) message = api_->PQerrorMessage(conn_.get());
    if (sqlstate != nullptr && IsFailureSqlState(sqlstate)) {
      return Fail(SqlStateStatus(sqlstate), std::move(message));
    }
    const bool lost = !conn_ || api_->PQstatus(conn_.get()) == libpq::kConnectionBad;
    return Fail(lost ? kStatusConnectionLost : SqlStateStatus("XX000"), std::move(message));
  }

  // A round trip that broke off: the connection is gone, or libpq refused.
  std::int32_t FailLost() {
    std::string message = conn_ ? std::string(api_->PQerrorMessage(conn_.get())) : lost_message_;
    if (!conn_ || api_->PQstatus(conn_.get()) == libpq::kConnectionBad) {
      conn_.reset();
      return Fail(kStatusConnectionLost, std::move(message));
    }
    return Fail(SqlStateStatus("XX000"), std::move(message));
  }

  // A refused login carries the server's SQLSTATE in the verbose message; a
  // connection that never reached a server carries none.
  std::int32_t FailConnect(const libpq::Conn* conn) {
    std::string message = api_->PQerrorMessage(conn);
    const std::string_view sqlstate = SqlStateInMessage(message);
    const std::int32_t status = sqlstate.empty() ? kStatusConnectFailed : SqlStateStatus(sqlstate);
    return Fail(status, std::move(message));
  }

  // The server parses and plans the statement as the unnamed prepared
  // statement; nothing runs. It happens in a read-only transaction that only
  // the rollback at the end leaves, and a statement the server rejects is
  // rolled back to a savepoint so that the next one is checked alike. Each
  // round trip has the session's limit, as every other one.
  std::int32_t Prepare(std::string_view statement, std::int32_t /*unavailable*/) override {
    if (statement.find('\0') != std::string_view::npos) {
      return Fail(SqlStateStatus("42601"), "the statement holds a NUL byte");
    }
    const std::chrono::seconds limit = options().limits.session;
    std::int32_t status = 0;
    if (api_->PQtransactionStatus(conn_.get()) == libpq::kTransIdle) {
      ResultHandle begin = Query("BEGIN READ ONLY", limit, "the BEGIN", &status);
      if (!begin) return status;
      if (Status(begin.get()) != libpq::kCommandOk) return FailResult(begin.get());
    }
    ResultHandle savepoint = Query("SAVEPOINT dbrunner_prepare", limit, "the savepoint", &status);
    if (!savepoint) return status;
    if (Status(savepoint.get()) != libpq::kCommandOk) return FailResult(savepoint.get());
    const std::string text(statement);
    ResultHandle result =
        RoundTrip([&] { return api_->PQsendPrepare(conn_.get(), "", text.c_str(), 0, nullptr); },
                  limit, "the prepare", true, &status);
    if (!result) return status;
    if (Status(result.get()) == libpq::kCommandOk) return 0;
    status = FailResult(result.get());
    std::int32_t ignored = 0;
    static_cast<void>(
        Query("ROLLBACK TO SAVEPOINT dbrunner_prepare", limit, "the rollback", &ignored));
    return status;
  }

  SocketWaiter waiter_;
  ClientApi<Api> api_;  // declared before conn_: outlives it
  ConnHandle conn_{nullptr, ConnFinisher{nullptr}};
  std::string lost_message_;  // libpq's message when it closed a broken connection
};

}  // namespace

std::string_view SqlStateInMessage(std::string_view message) {
  // A verbose server error reads "SEVERITY:  SQLSTATE: text"; the severity
  // may be translated, the code never is.
  std::string_view found;
  for (std::size_t at = message.find(":  "); at != std::string_view::npos;
       at = message.find(":  ", at + 1)) {
    if (at + 8 >= message.size()) break;
    const std::string_view code = message.substr(at + 3, 5);
    if (IsFailureSqlState(code) && message[at + 8] == ':') found = code;
  }
  return found;
}

std::unique_ptr<Backend> NewPostgresBackend(std::vector<std::string> client_library_names) {
  return std::make_unique<PostgresBackend>(std::move(client_library_names));
}

std::unique_ptr<Backend> NewPostgresBackend() {
  return NewPostgresBackend(DefaultLibraryNames(Client::kLibpq));
}

}  // namespace dbrunner
