// The contract every backend keeps under the session, as one table with a
// column per backend: SQLite on a real file, PostgreSQL on the server of
// scripts/pg-test-server, ODBC through unixODBC with the PostgreSQL and the
// SQLite driver, and Oracle up to the stand-in client library, which answers
// each row as the row's script makes it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/status.h"
#include "db/backend.h"
#include "db/dbrunner_sql.h"
#include "db/odbc_backend.h"
#include "db/oracle_backend.h"
#include "db/postgres_backend.h"
#include "db/session.h"
#include "db/sqlhlp.h"
#include "db/sqlstate.h"
#include "tests/test_server.h"
#include "tests/test_util.h"

#ifdef FAKE_OCI_LIBRARY
#include "tests/fake_oci_client.h"
#endif

// psqlODBC 13.02 itself leaks 336 bytes when the server refuses a statement's
// syntax (a plain C program shows it too); the leak checker of the sanitizer
// build is not to count that against this program.
extern "C" const char* __lsan_default_suppressions() { return "leak:psqlodbcw.so\n"; }

namespace dbrunner {
namespace {

using testing::kInitialRows;
using testing::TestServer;

enum Column { kSqlite, kPostgres, kOdbcPostgres, kOdbcSqlite, kOracle, kColumns };
constexpr const char* kColumnNames[] = {"Sqlite", "Postgres", "OdbcPostgres", "OdbcSqlite",
                                        "Oracle"};
constexpr char kUpdatedRows[] = "1=x|2=b|17=q;1:1";

// One backend's part in the contract: how its session connects, and what the
// database shows of the session's work.
class Target {
 public:
  virtual ~Target() = default;
  virtual BackendFactory Factory() const { return ChooseBackend; }
  virtual std::string DbName() const = 0;
  virtual std::string User() const = 0;
  virtual std::string Password() const = 0;
  // The initial rows; `script` tells the stand-in how to answer.
  virtual void Reset(const char* script) = 0;
  // While the session lives: nothing of its work shows before the commit.
  virtual void ExpectUncommitted() = 0;
  // While the session lives, after the commit: it holds no work open, and
  // the rows are `rows` (committed as the statuses say).
  virtual void ExpectEnded(const char* rows, bool committed) = 0;
};

// A database whose rows another connection can read.
class DatabaseTarget : public Target {
 public:
  void ExpectUncommitted() override { EXPECT_EQ(Rows(), kInitialRows); }
  void ExpectEnded(const char* rows, bool /*committed*/) override {
    EXPECT_FALSE(HoldsWorkOpen());
    EXPECT_EQ(Rows(), rows);
  }

 protected:
  virtual std::string Rows() = 0;
  virtual bool HoldsWorkOpen() = 0;
};

class SqliteFileTarget : public DatabaseTarget {
 public:
  explicit SqliteFileTarget(std::string path) : path_(std::move(path)) {}
  std::string DbName() const override { return "sqlite:" + path_; }
  std::string User() const override { return "scott"; }  // not used
  std::string Password() const override { return "tiger"; }
  void Reset(const char* /*script*/) override { testing::ResetSqliteDb(path_); }

 protected:
  std::string Rows() override { return testing::SqliteRows(path_); }
  // Another connection, which never waits, cannot take the write lock.
  bool HoldsWorkOpen() override {
    return testing::SqliteSql(path_, "BEGIN IMMEDIATE; ROLLBACK") != "";
  }

  std::string path_;
};

// A base, so that the directory is made before the target names its file.
struct TempDirHolder {
  testing::ScopedTempDir dir;
};

class SqliteTarget final : private TempDirHolder, public SqliteFileTarget {
 public:
  SqliteTarget() : SqliteFileTarget(dir.File("k.db")) {}
};

class OdbcSqliteTarget final : public SqliteFileTarget {
 public:
  explicit OdbcSqliteTarget(const TestServer& server) : SqliteFileTarget(server.sqlite_db) {}
  std::string DbName() const override { return "odbc:dbr_sqlite"; }
  std::string User() const override { return ""; }
  std::string Password() const override { return ""; }
};

class ServerTarget final : public DatabaseTarget {
 public:
  ServerTarget(const TestServer& server, const char* db_name)
      : server_(server), db_name_(db_name) {}
  std::string DbName() const override { return db_name_; }
  // The service dbr_test names another user: the credential's user wins.
  std::string User() const override { return "dbr_user"; }
  std::string Password() const override { return server_.password; }
  void Reset(const char* /*script*/) override { testing::ResetPgRows(server_); }

 private:
  std::string Rows() override { return testing::PgRows(server_); }
  bool HoldsWorkOpen() override {
    return testing::AdminSql(server_, "postgres",
                             "SELECT count(*) FROM pg_stat_activity WHERE usename = 'dbr_user' "
                             "AND state LIKE 'idle in transaction%'") != "0";
  }

  TestServer server_;
  std::string db_name_;
};

#ifdef FAKE_OCI_LIBRARY
// The stand-in holds no rows: its log shows how the transaction ended.
class OracleTarget final : public Target {
 public:
  BackendFactory Factory() const override {
    return [](std::string_view db_name) {
      return BackendChoice{NewOracleBackend({FAKE_OCI_LIBRARY}), std::string(db_name)};
    };
  }
  std::string DbName() const override { return "KORV11"; }
  std::string User() const override { return "scott"; }
  std::string Password() const override { return "tiger"; }
  void Reset(const char* script) override { client_.Script(script); }
  void ExpectUncommitted() override {
    EXPECT_EQ(client_.Events(), "ServerAttach SessionBegin StmtExecute StmtExecute");
  }
  void ExpectEnded(const char* /*rows*/, bool committed) override {
    // The transaction's last word, whatever ended the session after it.
    const std::string events = client_.Events();
    const std::size_t commit = events.rfind("TransCommit");
    const std::size_t rollback = events.rfind("TransRollback");
    const bool ended_committed =
        commit != std::string::npos && (rollback == std::string::npos || rollback < commit);
    EXPECT_EQ(ended_committed, committed) << events;
    if (!committed) {
      EXPECT_NE(rollback, std::string::npos) << events;
    }
  }

 private:
  testing::FakeOciClient client_;
};
#endif

// What one backend answers to a row. The stand-in answers as `script` says.
struct Cell {
  std::int32_t execute;
  std::int32_t commit;
  const char* script = "";
};
using Cells = std::array<std::optional<Cell>, kColumns>;
constexpr std::nullopt_t kNotApplicable = std::nullopt;

struct Row {
  const char* label;
  std::string statement;
  const char* rows;  // afterwards, where the backend has rows to show
  Cells cells;       // by Column
};

std::vector<Row> ContractRows() {
  using namespace std::string_literals;
  const std::int32_t k42P01 = SqlStateStatus("42P01");
  const std::int32_t kHY000 = SqlStateStatus("HY000");
  const std::int32_t kP0001 = SqlStateStatus("P0001");
  return {
      {"update",
       "UPDATE T SET A = 'x' WHERE ID = 1",
       kUpdatedRows,
       {Cell{0, 0}, Cell{0, 0}, Cell{0, 0}, Cell{0, 0}, Cell{0, 0}}},
      // No row processed by an UPDATE or DELETE: +1403, and the commit follows.
      {"no row matched",
       "UPDATE T SET A = 'x' WHERE ID = 99",
       kInitialRows,
       {Cell{1403, 0}, Cell{1403, 0}, Cell{1403, 0}, Cell{1403, 0},
        Cell{1403, 0, "OCIStmtExecute 2 OCI_NO_DATA"}}},
      {"delete of no row",
       "DELETE FROM CHILD WHERE ID = 99",
       kInitialRows,
       {Cell{1403, 0}, Cell{1403, 0}, Cell{1403, 0}, Cell{1403, 0}, Cell{1403, 0, "ROWS 0"}}},
      {"update of no row after WITH",
       "WITH X(I) AS (SELECT 99) UPDATE T SET A = 'x' WHERE ID IN (SELECT I FROM X)",
       kInitialRows,
       {Cell{1403, 0}, Cell{1403, 0}, Cell{1403, 0}, Cell{1403, 0}, kNotApplicable}},
      // The SQLite ODBC driver counts no rows for it: SQLite is asked.
      {"update after WITH",
       "WITH X(I) AS (SELECT 1) UPDATE T SET A = 'x' WHERE ID IN (SELECT I FROM X)",
       kUpdatedRows,
       {Cell{0, 0}, Cell{0, 0}, Cell{0, 0}, Cell{0, 0}, kNotApplicable}},
      {"insert of no row",
       "INSERT INTO T SELECT * FROM T WHERE 1 = 0",
       kInitialRows,
       {Cell{0, 0}, Cell{0, 0}, Cell{0, 0}, Cell{0, 0}, Cell{0, 0, "ROWS 0"}}},
      {"merge of no row",
       "MERGE INTO T USING (SELECT 99 AS I) S ON T.ID = S.I WHEN MATCHED THEN UPDATE SET A = 'x'",
       kInitialRows,
       {kNotApplicable, Cell{0, 0}, Cell{0, 0}, kNotApplicable, Cell{0, 0, "ROWS 0"}}},
      {"block updating no row",
       "DO $$BEGIN UPDATE T SET A = 'x' WHERE ID = 99; END$$",
       kInitialRows,
       {kNotApplicable, Cell{0, 0}, kNotApplicable, kNotApplicable, kNotApplicable}},
      {"rows of a query are ignored",
       "SELECT * FROM T",
       kInitialRows,
       {Cell{0, 0}, Cell{0, 0}, Cell{0, 0}, kNotApplicable, kNotApplicable}},
      // Oracle refuses a trailing ";" (ORA-00911).
      {"trailing semicolon and comment",
       "UPDATE T SET A = 'x' WHERE ID = 1; -- done",
       kUpdatedRows,
       {Cell{0, 0}, Cell{0, 0}, kNotApplicable, kNotApplicable,
        Cell{-911, -911, "OCIStmtExecute 2 OCI_ERROR 911"}}},
      {"second statement refused",
       "UPDATE T SET A = 'x' WHERE ID = 1; UPDATE T SET A = 'y'",
       kInitialRows,
       {Cell{-1, -1}, Cell{-42601, -42601}, Cell{-42000, -42000}, Cell{kHY000, kHY000},
        kNotApplicable}},
      {"text behind a NUL refused",
       "UPDATE T SET A = 'x' WHERE ID = 1\0; DELETE FROM T"s,
       kInitialRows,
       {Cell{-1, -1}, Cell{-42601, -42601}, Cell{-42000, -42000}, Cell{-42000, -42000},
        kNotApplicable}},
      {"comment only",
       "-- nothing",
       kInitialRows,
       {Cell{-42601, -42601}, Cell{-42601, -42601}, Cell{-42601, -42601}, Cell{-42601, -42601},
        kNotApplicable}},
      {"syntax error",
       "UPDATE T SET",
       kInitialRows,
       {Cell{-1, -1}, Cell{-42601, -42601}, Cell{-42601, -42601}, kNotApplicable, kNotApplicable}},
      {"no such table",
       "UPDATE NOPE SET A = 'x'",
       kInitialRows,
       {Cell{-1, -1}, Cell{k42P01, k42P01}, kNotApplicable, kNotApplicable,
        Cell{-942, -942, "OCIStmtExecute 2 OCI_ERROR 942"}}},
      {"unique, after one row changed",
       "UPDATE T SET U = 'same'",
       kInitialRows,
       {Cell{-2067, -2067}, Cell{-23505, -23505}, Cell{-23505, -23505}, Cell{-19, -19},
        Cell{-1, -1, "OCIStmtExecute 2 OCI_ERROR 1"}}},
      {"not null",
       "UPDATE T SET A = NULL WHERE ID = 1",
       kInitialRows,
       {Cell{-1299, -1299}, Cell{-23502, -23502}, kNotApplicable, kNotApplicable,
        Cell{-1407, -1407, "OCIStmtExecute 2 OCI_ERROR 1407"}}},
      {"deferred foreign key fails at commit",
       "UPDATE CHILD SET P = 2",
       kInitialRows,
       {Cell{0, -787}, Cell{0, -23503}, Cell{0, -23503}, Cell{0, -19},
        Cell{0, -2091, "OCITransCommit 1 OCI_ERROR 2091"}}},
      // dbrunner binds nothing: a parameter must not run as NULL.
      {"bind parameter refused",
       "UPDATE T SET A = coalesce(?, 'x') WHERE ID = 1",
       kInitialRows,
       {Cell{-1, -1}, kNotApplicable, Cell{-7002, -7002}, Cell{kHY000, kHY000}, kNotApplicable}},
      {"positional parameter refused",
       "UPDATE T SET A = coalesce($1, 'x') WHERE ID = 1",
       kInitialRows,
       {Cell{-1, -1}, Cell{SqlStateStatus("08P01"), SqlStateStatus("08P01")}, kNotApplicable,
        kNotApplicable, kNotApplicable}},
      {"raised by PL/pgSQL",
       "DO $$BEGIN RAISE EXCEPTION 'no'; END$$",
       kInitialRows,
       {kNotApplicable, Cell{kP0001, kP0001}, kNotApplicable, kNotApplicable, kNotApplicable}},
  };
}

class BackendContract : public ::testing::TestWithParam<Column> {
 protected:
  void SetUp() override {
    if (GetParam() == kSqlite) {
      target_ = std::make_unique<SqliteTarget>();
      return;
    }
#ifdef FAKE_OCI_LIBRARY
    if (GetParam() == kOracle) {
      target_ = std::make_unique<OracleTarget>();
      return;
    }
#endif
    const std::optional<TestServer> server = testing::FindTestServer();
    if (!server) {
      const char* kWhy = "no test server: run eval \"$(scripts/pg-test-server start)\" first";
      if (testing::Env("CI") == "true") FAIL() << kWhy;
      GTEST_SKIP() << kWhy;
    }
    if (GetParam() == kPostgres) target_ = std::make_unique<ServerTarget>(*server, "pg:dbr_test");
    if (GetParam() == kOdbcPostgres) {
      target_ = std::make_unique<ServerTarget>(*server, "odbc:dbr_pg");
    }
    if (GetParam() == kOdbcSqlite) target_ = std::make_unique<OdbcSqliteTarget>(*server);
  }

  std::unique_ptr<Target> target_;
};

// Each row in a session of its own: connect with the schema switch, execute,
// commit, and the database's view while the session still lives.
TEST_P(BackendContract, ExecuteAndCommit) {
  for (const Row& row : ContractRows()) {
    const std::optional<Cell>& cell = row.cells[GetParam()];
    if (!cell) continue;
    SCOPED_TRACE(row.label);
    ASSERT_NO_FATAL_FAILURE(target_->Reset(cell->script));
    DbSession session(target_->Factory());
    ASSERT_EQ(
        dbConnect(session, target_->User(), target_->Password(), target_->DbName(), "ZIZIVUZA"), 0)
        << session.LastError();
    EXPECT_EQ(dbExecute(session, row.statement), cell->execute) << session.LastError();
    if (cell->execute == 0) target_->ExpectUncommitted();
    EXPECT_EQ(dbCommit(session), cell->commit) << session.LastError();
    // The message of a failure, or of no row processed.
    EXPECT_EQ(session.LastError().empty(), cell->commit == 0 && cell->execute == 0)
        << session.LastError();
    target_->ExpectEnded(row.rows, cell->commit == 0);
  }
}

// A session that ends without its commit leaves nothing behind.
TEST_P(BackendContract, EndWithoutCommitRollsBack) {
  ASSERT_NO_FATAL_FAILURE(target_->Reset(""));
  {
    DbSession session(target_->Factory());
    ASSERT_EQ(
        dbConnect(session, target_->User(), target_->Password(), target_->DbName(), "ZIZIVUZA"), 0)
        << session.LastError();
    ASSERT_EQ(dbExecute(session, "UPDATE T SET A = 'x' WHERE ID = 1"), 0) << session.LastError();
    target_->ExpectUncommitted();
  }
  target_->ExpectEnded(kInitialRows, false);
}

// With nothing executed there is nothing to commit, and that is no failure.
TEST_P(BackendContract, CommitWithNothingExecuted) {
  ASSERT_NO_FATAL_FAILURE(target_->Reset(""));
  DbSession session(target_->Factory());
  ASSERT_EQ(dbConnect(session, target_->User(), target_->Password(), target_->DbName(), "ZIZIVUZA"),
            0)
      << session.LastError();
  EXPECT_EQ(dbCommit(session), 0) << session.LastError();
  target_->ExpectEnded(kInitialRows, true);
}

std::string ColumnName(const ::testing::TestParamInfo<Column>& info) {
  return kColumnNames[info.param];
}

#ifdef _WIN32
// Under Wine there is neither the test server nor the stand-in client.
INSTANTIATE_TEST_SUITE_P(Backends, BackendContract, ::testing::Values(kSqlite), ColumnName);
#else
INSTANTIATE_TEST_SUITE_P(Backends, BackendContract,
                         ::testing::Values(kSqlite, kPostgres, kOdbcPostgres, kOdbcSqlite, kOracle),
                         ColumnName);

// The server clients are loaded when a session connects. One that does not
// load, or lacks an entry point, is unavailable; nothing else reaches it, and
// each backend reports its own "not connected".
TEST(ClientLibrary, ThatDoesNotLoadIsUnavailable) {
  using Make = std::unique_ptr<Backend> (*)(std::vector<std::string>);
  struct Case {
    const char* label;
    Make make;
    const char* library;
    const char* message;
    std::int32_t not_connected;
  };
  const Case kCases[] = {
      {"PostgreSQL, missing", NewPostgresBackend, "libdbrunner-no-such-client.so.5",
       "libdbrunner-no-such-client.so.5", kStatusSqlNotConnected},
      {"PostgreSQL, not libpq", NewPostgresBackend, "libc.so.6",
       "libc.so.6 lacks PQconnectStartParams, PQconnectPoll", kStatusSqlNotConnected},
      {"ODBC, missing", NewOdbcBackend, "libdbrunner-no-such-odbc.so.2",
       "libdbrunner-no-such-odbc.so.2", kStatusSqlNotConnected},
      {"ODBC, not a driver manager", NewOdbcBackend, "libc.so.6",
       "libc.so.6 lacks SQLAllocHandle, SQLFreeHandle", kStatusSqlNotConnected},
      {"Oracle, missing", NewOracleBackend, "/nonexistent/libclntsh.so",
       "/nonexistent/libclntsh.so", kStatusOracleNotConnected},
      {"Oracle, not a client", NewOracleBackend, "libm.so.6",
       "libm.so.6 lacks OCIEnvCreate, OCIHandleAlloc, OCIHandleFree, OCIErrorGet, OCIAttrSet, "
       "OCIAttrGet, OCIServerAttach, OCIServerDetach, OCISessionBegin, OCISessionEnd, "
       "OCIStmtPrepare2, OCIStmtRelease, OCIStmtExecute, OCITransCommit, OCITransRollback, "
       "OCIBreak",
       kStatusOracleNotConnected},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    DbSession session([&c](std::string_view db_name) {
      return BackendChoice{c.make({c.library}), std::string(db_name)};
    });
    EXPECT_EQ(session.Connect("u", "p", "target"), kStatusClientUnavailable);
    EXPECT_NE(session.LastError().find(c.message), std::string::npos) << session.LastError();
    EXPECT_EQ(session.SetSchema("ZIZIVUZA"), c.not_connected);
    EXPECT_EQ(session.Execute("UPDATE T SET A = 1"), c.not_connected);
    EXPECT_EQ(session.Commit(), c.not_connected);
  }
}
#endif

}  // namespace
}  // namespace dbrunner
