// End to end on the server backends: the built program against the
// PostgreSQL server and the ODBC data sources of scripts/pg-test-server, and
// the client libraries that a run loads.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/status.h"
#include "credentials/credential_text.h"
#include "db/sqlstate.h"
#include "tests/test_server.h"
#include "tests/test_util.h"

namespace dbrunner {
namespace {

using testing::kInitialRows;
using testing::ProcessResult;
using testing::ScopedTempDir;
using testing::TestServer;
using testing::WriteFile;

// A run of the program in a directory of its own: credential file kv.ini and
// statement file DBRUNNER.SRV.INI with section S.
class ProgramRun {
 public:
  ProgramRun(const std::string& net8, const std::string& user, const std::string& password,
             const std::string& sql) {
    WriteFile(dir_.File("kv.ini"), CredentialFileText({net8, user, password, "SRV"}));
    WriteFile(dir_.File("DBRUNNER.SRV.INI"), "[S]\nSQL001=" + sql + "\n");
  }
  ProcessResult operator()(const std::string& param = "x") const {
    return testing::RunProcess({DBRUNNER_BINARY, "S", "kv.ini", param}, dir_.path());
  }
  const ScopedTempDir& dir() const { return dir_; }
  // Starts the run with `environment` added, and returns at once.
  std::unique_ptr<testing::ChildProcess> Start(std::vector<std::string> environment) const {
    testing::ProcessOptions options;
    options.environment = std::move(environment);
    options.timeout = std::chrono::seconds(60);
    return testing::StartProcess({DBRUNNER_BINARY, "S", "kv.ini", "x"}, dir_.path(), options);
  }

 private:
  ScopedTempDir dir_;
};

// One row per way to reach a database.
struct Target {
  const char* label;
  std::string net8;
  std::string user;
  bool sqlite;  // the dbr_sqlite data source, not the server
};

class ServerEndToEnd : public testing::ServerTest {
 protected:
  std::vector<Target> Targets() const {
    return {
        {"pg service", "pg:dbr_test", "dbr_user", false},
        {"pg URI", "postgresql://127.0.0.1:" + server_.port + "/dbr_test", "dbr_user", false},
        {"ODBC psqlODBC", "odbc:dbr_pg", "dbr_user", false},
        {"ODBC SQLite", "odbc:dbr_sqlite", "", true},
    };
  }
  std::string Rows(const Target& target) const {
    return target.sqlite ? testing::SqliteRows(server_.sqlite_db) : testing::PgRows(server_);
  }
};

// Every server login uses the password that holds what a connect text would
// have to quote; it must hold all of it, or the tests prove less.
TEST_F(ServerEndToEnd, PasswordNeedsQuotingEverywhere) {
  for (const char* c : {"/", "@", ";", "'", "\"", " ", "\\", "=", "{"}) {
    EXPECT_NE(server_.password.find(c), std::string::npos) << c;
  }
}

TEST_F(ServerEndToEnd, StatementsOnEveryBackend) {
  struct Case {
    const char* label;
    const char* sql;
    bool changes;
    // The status per target, in the order of Targets().
    std::int32_t status[4];
  };
  const std::int32_t kRefused = 5;
  const Case kCases[] = {
      {"update committed", "UPDATE T SET A = '$parm01' WHERE ID = 17", true, {0, 0, 0, 0}},
      {"no row matched",
       "UPDATE T SET A = '$parm01' WHERE ID = 99",
       false,
       {1403, 1403, 1403, 1403}},
      {"unique violation",
       "UPDATE T SET U = 'u1' WHERE ID = 2",
       false,
       {-23505, -23505, -23505, -19}},
      {"deferred foreign key fails at commit",
       "UPDATE CHILD SET P = 2",
       false,
       {-23503, -23503, -23503, -19}},
      {"only comments", "/* c */ -- x", false, {-42601, -42601, -42601, -42601}},
      {"only a semicolon", " ;", false, {-42601, -42601, -42601, -42601}},
      {"no row after a nested comment",
       "/* a /* nested */ b */ UPDATE T SET A = '$parm01' WHERE ID = 99",
       false,
       {1403, 1403, 1403, -1}},
      {"two statements refused",
       "UPDATE T SET A = 'x' WHERE ID = 1; UPDATE T SET A = 'y'",
       false,
       {kRefused, kRefused, kRefused, kRefused}},
  };
  const std::vector<Target> targets = Targets();
  for (std::size_t t = 0; t < targets.size(); ++t) {
    const Target& target = targets[t];
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(target.label) + ": " + c.label);
      ASSERT_NO_FATAL_FAILURE(testing::ResetPgRows(server_));
      ASSERT_NO_FATAL_FAILURE(testing::ResetSqliteDb(server_.sqlite_db));
      const ProcessResult r = ProgramRun(target.net8, target.user, server_.password, c.sql)("new");
      EXPECT_EQ(r.exit_code, ToExitCode(c.status[t]));
      EXPECT_EQ(r.out,
                c.status[t] == kRefused ? "Anweisung abgelehnt: mehr als eine Anweisung\n" : "");
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(Rows(target), c.changes ? "1=a|2=b|17=new;1:1" : kInitialRows);
    }
  }
}

// Each failure prints its status and ends the run with it; nothing changes.
TEST_F(ServerEndToEnd, ConnectionFailuresPrintTheirStatus) {
  struct Case {
    const char* label;
    std::string net8;
    std::string user;
    std::string password;
    std::int32_t status;
  };
  const std::string kUri = "postgresql://127.0.0.1:";
  const std::int32_t kConnectFailed = SqlStateStatus("08001");
  const std::int32_t kSchema = SqlStateStatus("3F000");
  const std::string& pw = server_.password;
  const Case kCases[] = {
      {"pg: wrong password", "pg:dbr_test", "dbr_user", "wrong", SqlStateStatus("28P01")},
      {"pg: unknown service", "pg:dbr_nosuch", "dbr_user", pw, kConnectFailed},
      {"pg: no service name", "pg:", "dbr_user", pw, kConnectFailed},
      {"pg: unknown database", "pg:dbr_nodb", "dbr_user", pw, SqlStateStatus("3D000")},
      {"pg: unknown database in a URI", kUri + server_.port + "/dbr_nodb", "dbr_user", pw,
       SqlStateStatus("3D000")},
      {"pg: server down", "pg:dbr_down", "dbr_user", pw, kConnectFailed},
      {"pg: server down, URI", kUri + server_.dead_port + "/dbr_test", "dbr_user", pw,
       kConnectFailed},
      {"pg: unknown schema", "pg:dbr_noschema", "dbr_user", pw, kSchema},
      {"pg: schema not usable", "pg:dbr_test", "dbr_nousage", pw, kSchema},
      {"odbc: wrong password", "odbc:dbr_pg", "dbr_user", "wrong", kConnectFailed},
      {"odbc: unknown data source", "odbc:dbr_nosuch", "dbr_user", pw, SqlStateStatus("IM002")},
      {"odbc: unknown database", "odbc:dbr_pg_nodb", "dbr_user", pw, kConnectFailed},
      {"odbc: server down", "odbc:dbr_pg_down", "dbr_user", pw, kConnectFailed},
      {"odbc: unknown schema", "odbc:dbr_pg_noschema", "dbr_user", pw, kSchema},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    const ProcessResult r = ProgramRun(c.net8, c.user, c.password, "UPDATE T SET A = 'x'")();
    EXPECT_EQ(r.out, "dbConnect_Status: " + std::to_string(c.status) + "\n");
    EXPECT_EQ(r.exit_code, ToExitCode(c.status));
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(testing::PgRows(server_), kInitialRows);
}

// A run with the dynamic loader's report of every library it loads on
// standard error.
ProcessResult RunReportingLibraries(const std::string& net8) {
  ProgramRun run(net8, "u", "p", "UPDATE T SET A = 'x'");
  testing::SqliteSql(run.dir().File("t.db"), "CREATE TABLE T (A TEXT); INSERT INTO T VALUES ('a')");
  setenv("LD_DEBUG", "libs", 1);
  const ProcessResult r = run();
  unsetenv("LD_DEBUG");
  return r;
}

// A SQLite run pays nothing for the server clients: neither libpq nor the
// ODBC driver manager is loaded. The server runs show that the check sees them.
TEST(ClientLibraries, OnlyTheChosenBackendLoadsItsClient) {
  struct Case {
    const char* net8;
    bool libpq;
    bool libodbc;
  };
  const Case kCases[] = {
      {"sqlite:t.db", false, false},
      {"pg:dbr_nosuch", true, false},
      {"odbc:dbr_nosuch", false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.net8);
    const ProcessResult r = RunReportingLibraries(c.net8);
    const std::string& loaded = r.err;
    ASSERT_NE(loaded.find("calling init"), std::string::npos) << "no loader report";
    // The SQLite run did its work; the others fail to connect, after loading.
    EXPECT_EQ(r.exit_code == 0, !c.libpq && !c.libodbc) << r.out;
    EXPECT_EQ(loaded.find("libpq") != std::string::npos, c.libpq);
    EXPECT_EQ(loaded.find("libodbc") != std::string::npos, c.libodbc);
  }
}

// Server notices stay silent by default, where libpq would print them with
// their LOCATION lines; DBRUNNER_MESSAGES gives one line each, and a failing
// run one line naming its stage. Standard output is the same either way.
TEST_F(ServerEndToEnd, NoticesAndFailuresOnlyOnRequest) {
  struct Case {
    const char* label;
    std::string net8;
    std::string sql;
    int exit_code;
    std::string err;
  };
  const Case kCases[] = {
      {"notice", "pg:dbr_test", "DO $$BEGIN RAISE WARNING 'careful'; END$$", 0,
       "dbrunner: notice: WARNING:  01000: careful\n"},
      {"driver message", "odbc:dbr_pg", "DO $$BEGIN RAISE WARNING 'careful'; END$$", 0,
       "dbrunner: notice: 01000 (-1) WARNING: careful\n"},
      {"execute", "pg:dbr_test", "UPDATE NOPE SET A = '$parm01'", ToExitCode(-6944177),
       "dbrunner: execute: status -6944177: ERROR:  42P01: relation \"nope\" does not exist\n"},
      {"schema switch", "pg:dbr_noschema", "UPDATE T SET A = '$parm01'", ToExitCode(-5838688),
       "dbrunner: schema switch: status -5838688: schema \"zizivuza\" does not exist or the user "
       "may not use it\n"},
      {"connection", "pg:dbr_nodb", "UPDATE T SET A = '$parm01'", ToExitCode(-5745376),
       "dbrunner: connection: status -5745376: "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    ProgramRun run(c.net8, "dbr_user", server_.password, c.sql);
    const ProcessResult quiet = run.Start({})->Wait();
    const ProcessResult told = run.Start({"DBRUNNER_MESSAGES=1"})->Wait();
    EXPECT_EQ(quiet.exit_code, c.exit_code);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(told.exit_code, c.exit_code);
    EXPECT_EQ(told.out, quiet.out);
    EXPECT_TRUE(told.err.starts_with(c.err)) << told.err;
    EXPECT_EQ(told.err.find('\n'), told.err.size() - 1) << told.err;
  }
}

// The statement that holds the server long enough to be stopped or limited.
constexpr char kSlowUpdate[] =
    "UPDATE T SET A = '$parm01' FROM (SELECT pg_sleep(20)) AS S WHERE ID = 17";

// The pid of the server process running the slow statement for dbr_user; 0
// when none shows within 10 s.
int SlowStatementBackend(const TestServer& server) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string pid = testing::AdminSql(
        server, "postgres",
        "SELECT pid FROM pg_stat_activity WHERE usename = 'dbr_user' AND state = 'active' "
        "AND query LIKE '%pg_sleep%'");
    if (!pid.empty() && pid.find("ERROR") == std::string::npos) return std::stoi(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

// Waits up to 20 s until no session of dbr_user is left on the server.
bool SessionsGone(const TestServer& server) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (testing::AdminSql(server, "postgres",
                          "SELECT count(*) FROM pg_stat_activity WHERE usename = 'dbr_user'") ==
        "0") {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A server process stopped with SIGSTOP, resumed when the object goes,
// whatever the test's outcome: a stopped process is never left behind.
class StoppedProcess {
 public:
  explicit StoppedProcess(int pid) : pid_(pid) {
    if (pid_ > 0) kill(pid_, SIGSTOP);
  }
  ~StoppedProcess() { Resume(); }
  StoppedProcess(const StoppedProcess&) = delete;
  StoppedProcess& operator=(const StoppedProcess&) = delete;
  void Resume() {
    if (pid_ > 0) kill(pid_, SIGCONT);
    pid_ = 0;
  }

 private:
  int pid_;
};

using Seconds = std::chrono::duration<double>;

// DBRUNNER_STATEMENT_TIMEOUT bounds the statement even when the server
// process serving the connection stops answering entirely: libpq's run gives
// up at the limit plus the 3 s it grants the cancel; psqlODBC's, whose driver
// stays blocked even when cancelled, 3 s after that, by ending the process.
// Nothing is committed either way.
TEST_F(ServerEndToEnd, StatementLimitHoldsWhenTheServerStopsAnswering) {
  for (const char* net8 : {"pg:dbr_test", "odbc:dbr_pg"}) {
    SCOPED_TRACE(net8);
    ProgramRun run(net8, "dbr_user", server_.password, kSlowUpdate);
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<testing::ChildProcess> child =
        run.Start({"DBRUNNER_STATEMENT_TIMEOUT=2", "DBRUNNER_MESSAGES=1"});
    const int backend = SlowStatementBackend(server_);
    ASSERT_NE(backend, 0) << "the statement never showed on the server";
    StoppedProcess stopped(backend);
    const ProcessResult r = child->Wait();
    const Seconds took = std::chrono::steady_clock::now() - start;
    stopped.Resume();

    EXPECT_EQ(r.exit_code, ToExitCode(kStatusTimeLimit));
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(
        r.err.starts_with("dbrunner: time limit: status -30277360: the statement ran "
                          "past its time limit of 2 s; "))
        << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    // 2 s limit and up to 6 s of grace; the rest is margin for a busy machine.
    EXPECT_LT(took.count(), 20.0);
    ASSERT_TRUE(SessionsGone(server_));
    EXPECT_EQ(testing::PgRows(server_), kInitialRows);
  }
}

// When the server answers, the limit cancels the statement there and rolls
// it back; the session ends cleanly. Through ODBC the driver's query timeout
// does the same.
TEST_F(ServerEndToEnd, StatementLimitCancelsOnTheServer) {
  for (const char* net8 : {"pg:dbr_test", "odbc:dbr_pg"}) {
    SCOPED_TRACE(net8);
    ProgramRun run(net8, "dbr_user", server_.password, kSlowUpdate);
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult r =
        run.Start({"DBRUNNER_STATEMENT_TIMEOUT=1", "DBRUNNER_MESSAGES=1"})->Wait();
    const Seconds took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.exit_code, ToExitCode(kStatusTimeLimit));
    EXPECT_TRUE(
        r.err.starts_with("dbrunner: time limit: status -30277360: the statement ran "
                          "past its time limit of 1 s"))
        << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_LT(took.count(), 10.0);
    ASSERT_TRUE(SessionsGone(server_));
    EXPECT_EQ(testing::PgRows(server_), kInitialRows);
  }
}

// SIGTERM, what a scheduler sends when it gives up on a job, cancels the
// running statement on the server, rolls back and ends the run nonzero at
// once, so no server session is left holding its locks.
TEST_F(ServerEndToEnd, SigtermCancelsTheRunningStatement) {
  if (!testing::Env("DBRUNNER_TEST_PROGRAM_DIR").empty()) {
    GTEST_SKIP() << "a signal would reach Wine, not the program";
  }
  for (const char* net8 : {"pg:dbr_test", "odbc:dbr_pg"}) {
    SCOPED_TRACE(net8);
    ProgramRun run(net8, "dbr_user", server_.password, kSlowUpdate);
    std::unique_ptr<testing::ChildProcess> child = run.Start({"DBRUNNER_MESSAGES=1"});
    ASSERT_NE(SlowStatementBackend(server_), 0) << "the statement never showed on the server";
    const auto signalled = std::chrono::steady_clock::now();
    child->Signal(SIGTERM);
    const ProcessResult r = child->Wait();
    const Seconds took = std::chrono::steady_clock::now() - signalled;
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, ToExitCode(kStatusStopped)) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_LT(took.count(), 10.0);
    ASSERT_TRUE(SessionsGone(server_));
    EXPECT_EQ(testing::PgRows(server_), kInitialRows);
  }
}

// A stop during the COMMIT does not cancel it, since it may already hold;
// the run ends within seconds all the same, with the status that tells a job
// to check before it retries. The deferred trigger keeps the COMMIT busy.
TEST_F(ServerEndToEnd, SigtermDuringCommitEndsWithOutcomeUnknown) {
  if (!testing::Env("DBRUNNER_TEST_PROGRAM_DIR").empty()) {
    GTEST_SKIP() << "a signal would reach Wine, not the program";
  }
  testing::AdminSql(server_, "dbr_test",
                    "SET ROLE dbr_user;"
                    "CREATE TABLE IF NOT EXISTS zizivuza.slow_commit (id int);"
                    "CREATE OR REPLACE FUNCTION zizivuza.slow() RETURNS trigger LANGUAGE plpgsql "
                    "AS $$BEGIN PERFORM pg_sleep(20); RETURN NULL; END$$;"
                    "DROP TRIGGER IF EXISTS slow ON zizivuza.slow_commit;"
                    "CREATE CONSTRAINT TRIGGER slow AFTER INSERT ON zizivuza.slow_commit "
                    "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION zizivuza.slow()");
  for (const char* net8 : {"pg:dbr_test", "odbc:dbr_pg"}) {
    SCOPED_TRACE(net8);
    ProgramRun run(net8, "dbr_user", server_.password, "INSERT INTO SLOW_COMMIT VALUES (1)");
    std::unique_ptr<testing::ChildProcess> child = run.Start({"DBRUNNER_MESSAGES=1"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool committing = false;
    while (!committing && std::chrono::steady_clock::now() < deadline) {
      committing = testing::AdminSql(server_, "postgres",
                                     "SELECT count(*) FROM pg_stat_activity WHERE usename = "
                                     "'dbr_user' AND state = 'active' AND query = 'COMMIT'") == "1";
      if (!committing) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto signalled = std::chrono::steady_clock::now();
    child->Signal(SIGTERM);
    const ProcessResult r = child->Wait();
    const Seconds took = std::chrono::steady_clock::now() - signalled;
    testing::AdminSql(server_, "postgres",
                      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                      "WHERE usename = 'dbr_user'");
    ASSERT_TRUE(committing) << "the COMMIT never showed on the server";
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, ToExitCode(kStatusCommitUnknown)) << r.err;
    EXPECT_NE(r.err.find("status -8007: stopped by a signal during the commit"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("not known"), std::string::npos) << r.err;
    EXPECT_LT(took.count(), 10.0);
    ASSERT_TRUE(SessionsGone(server_));
  }
}

// A stop ends a connect that the server does not answer within seconds, on
// libpq and on psqlODBC, whose connect cannot be interrupted.
TEST_F(ServerEndToEnd, SigtermDuringConnectEndsTheRun) {
  if (!testing::Env("DBRUNNER_TEST_PROGRAM_DIR").empty()) {
    GTEST_SKIP() << "a signal would reach Wine, not the program";
  }
  std::ifstream pid_file(server_.dir + "/data/postmaster.pid");
  int postmaster = 0;
  ASSERT_TRUE(pid_file >> postmaster);
  for (const char* net8 : {"pg:dbr_test", "odbc:dbr_pg"}) {
    SCOPED_TRACE(net8);
    ProgramRun run(net8, "dbr_user", server_.password, kSlowUpdate);
    StoppedProcess stopped(postmaster);
    std::unique_ptr<testing::ChildProcess> child = run.Start({"DBRUNNER_MESSAGES=1"});
    // Whether the stop comes before the connect or during it, the run ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto signalled = std::chrono::steady_clock::now();
    child->Signal(SIGTERM);
    const ProcessResult r = child->Wait();
    const Seconds took = std::chrono::steady_clock::now() - signalled;
    stopped.Resume();
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, ToExitCode(kStatusStopped)) << r.err;
    EXPECT_EQ(r.out, "dbConnect_Status: -57014\n");
    EXPECT_TRUE(r.err.starts_with("dbrunner: connection: status -57014: stopped by a signal"))
        << r.err;
    EXPECT_LT(took.count(), 10.0);
  }
  ASSERT_TRUE(SessionsGone(server_));
}

}  // namespace
}  // namespace dbrunner
