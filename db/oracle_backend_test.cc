// Tests of the Oracle backend against the stand-in client library
// (tests/fake_oci), which logs every OCI call and answers from a script.
#include "db/oracle_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "db/backend.h"
#include "db/dbrunner_sql.h"
#include "db/session.h"
#include "db/sqlhlp.h"
#include "tests/fake_oci_client.h"

namespace dbrunner {
namespace {

// Schema passed to every connect; it appears verbatim in the ALTER SESSION statement that the
// connect runs, so the first statement of each session (stm1) is always the schema switch.
constexpr char kSchema[] = "ZIZIVUZA";

class OracleBackendTest : public ::testing::Test {
 protected:
  // These forwarders reach the fake client: Script sets the answers for the next calls, Calls
  // returns the logged OCI calls with their arguments, and Events returns the server-facing calls
  // as one space-separated string.
  void Script(const std::string& rules) { client_.Script(rules); }
  std::vector<std::string> Calls() const { return client_.Calls(); }
  std::string Events() const { return client_.Events(); }
  void ExpectCleanEnd() const { client_.ExpectCleanEnd(); }

  // Declared before session_, so it is destroyed after it and still exists while the session's
  // backend is torn down.
  testing::FakeOciClient client_;
  // The factory gives DbSession an Oracle backend whose only library name is FAKE_OCI_LIBRARY, so
  // every OCI call reaches the fake client; the database name is passed through unchanged.
  DbSession session_{[](std::string_view db_name) {
    return BackendChoice{NewOracleBackend({FAKE_OCI_LIBRARY}), std::string(db_name)};
  }};
};

// Pins the whole order of one good run: environment and handles, attach, login, the schema switch
// as stm1, the statement as stm2 under its own call timeout, the commit, then end, detach and
// frees in reverse order of allocation.
TEST_F(OracleBackendTest, CallSequenceOfARun) {
  ASSERT_EQ(dbConnect(session_, "scott", "p/w@x", "KORV11", kSchema), 0);
  // Passed whole: the leading blank and the ";" reach the client.
  ASSERT_EQ(dbExecute(session_, " UPDATE T SET A = 1 WHERE ID = 17;"), 0);
  ASSERT_EQ(dbCommit(session_), 0);
  session_.End();

  // The CALL_TIMEOUT of 60000 set at connect is set again after the statement, so the commit runs
  // under it rather than under the statement's limit.
  const std::vector<std::string> expected = {
      "OCIEnvCreate(mode=1) = env1",
      "OCIHandleAlloc(env1, err) = err1",
      "OCIHandleAlloc(env1, err) = err2",
      "OCIHandleAlloc(env1, srv) = srv1",
      "OCIHandleAlloc(env1, svc) = svc1",
      "OCIHandleAlloc(env1, ses) = ses1",
      "OCIServerAttach(srv1, \"KORV11\", mode=0)",
      "OCIAttrSet(svc1, SERVER, srv1)",
      "OCIAttrSet(svc1, CALL_TIMEOUT, 60000)",
      "OCIAttrSet(ses1, USERNAME, \"scott\")",
      "OCIAttrSet(ses1, PASSWORD, \"p/w@x\")",
      "OCISessionBegin(svc1, ses1, RDBMS, mode=0)",
      "OCIAttrSet(svc1, SESSION, ses1)",
      "OCIStmtPrepare2(svc1, \"ALTER SESSION SET CURRENT_SCHEMA=ZIZIVUZA\", syntax=1, mode=0) = "
      "stm1",
      "OCIAttrGet(stm1, STMT_TYPE) = 7",
      "OCIStmtExecute(svc1, stm1, iters=1, rowoff=0, mode=0)",
      "OCIStmtRelease(stm1)",
      // No limit for the statement unless the run sets one.
      "OCIAttrSet(svc1, CALL_TIMEOUT, 0)",
      "OCIStmtPrepare2(svc1, \" UPDATE T SET A = 1 WHERE ID = 17;\", syntax=1, mode=0) = stm2",
      "OCIAttrGet(stm2, STMT_TYPE) = 2",
      "OCIStmtExecute(svc1, stm2, iters=1, rowoff=0, mode=0)",
      "OCIAttrGet(stm2, ROW_COUNT) = 1",
      "OCIStmtRelease(stm2)",
      "OCIAttrSet(svc1, CALL_TIMEOUT, 60000)",
      "OCITransCommit(svc1, flags=0)",
      "OCISessionEnd(svc1, ses1)",
      "OCIServerDetach(srv1)",
      "OCIHandleFree(ses1)",
      "OCIHandleFree(svc1)",
      "OCIHandleFree(srv1)",
      "OCIHandleFree(err2)",
      "OCIHandleFree(err1)",
      "OCIHandleFree(env1)",
  };
  EXPECT_EQ(Calls(), expected);
}

// Each row scripts the client's answers, then runs connect, execute and
// commit as the run sequence does (execute and commit only after a good
// connect) and ends the session.
TEST_F(OracleBackendTest, StatusesRollbacksAndCleanEnds) {
  // Execute and commit stay 0 when the connect fails, since the loop never calls them; events is
  // empty when the environment or a handle fails before any attach.
  struct Row {
    const char* name;
    const char* script;
    std::int32_t connect;
    std::int32_t execute;
    std::int32_t commit;
    const char* events;
    const char* last_error;  // null: not checked
  };
  // A script rule names a call, which occurrence of it (or * for every one), the answer and an
  // optional code and message. For example, "OCIStmtExecute 2 OCI_ERROR 942" fails the statement
  // itself, because execute 1 is the schema switch. An ORA code n becomes status -n; without a
  // message the error reads like "ORA-02091: scripted" for 2091. OCI_NO_DATA and ROWS 0 give
  // +1403; OCI_SUCCESS_WITH_INFO counts as success.
  const Row kRows[] = {
      {"unknown net service name", "OCIServerAttach 1 OCI_ERROR 12154", -12154, 0, 0,
       "ServerAttach", "ORA-12154: scripted"},
      {"wrong password",
       "OCISessionBegin 1 OCI_ERROR 1017 ORA-01017: invalid username/password; logon denied", -1017,
       0, 0, "ServerAttach SessionBegin ServerDetach",
       "ORA-01017: invalid username/password; logon denied"},
      {"password expires soon", "OCISessionBegin 1 OCI_SUCCESS_WITH_INFO 28002", 0, 0, 0,
       "ServerAttach SessionBegin StmtExecute StmtExecute TransCommit SessionEnd ServerDetach",
       nullptr},
      {"unknown schema", "OCIStmtExecute 1 OCI_ERROR 1435", -1435, 0, 0,
       "ServerAttach SessionBegin StmtExecute SessionEnd ServerDetach", nullptr},
      {"table missing", "OCIStmtExecute 2 OCI_ERROR 942 ORA-00942: table or view does not exist", 0,
       -942, -942,
       "ServerAttach SessionBegin StmtExecute StmtExecute TransRollback SessionEnd ServerDetach",
       "ORA-00942: table or view does not exist"},
      // No row processed: +1403, and the commit follows all the same.
      {"no rows matched", "OCIStmtExecute 2 OCI_NO_DATA", 0, 1403, 0,
       "ServerAttach SessionBegin StmtExecute StmtExecute TransCommit SessionEnd ServerDetach",
       "the UPDATE processed no row"},
      {"row count 0", "ROWS 0", 0, 1403, 0,
       "ServerAttach SessionBegin StmtExecute StmtExecute TransCommit SessionEnd ServerDetach",
       nullptr},
      {"statement timed out", "OCIStmtExecute 2 OCI_ERROR 3136", 0, -3136, -3136,
       "ServerAttach SessionBegin StmtExecute StmtExecute TransRollback SessionEnd ServerDetach",
       nullptr},
      {"commit fails", "OCITransCommit 1 OCI_ERROR 2091", 0, 0, -2091,
       "ServerAttach SessionBegin StmtExecute StmtExecute TransCommit TransRollback SessionEnd "
       "ServerDetach",
       "ORA-02091: scripted"},
      // The server may have committed before the call timed out.
      {"commit timed out", "OCITransCommit 1 OCI_ERROR 3136", 0, 0, kStatusCommitUnknown,
       "ServerAttach SessionBegin StmtExecute StmtExecute TransCommit TransRollback SessionEnd "
       "ServerDetach",
       nullptr},
      {"invalid handle", "OCIStmtExecute 2 OCI_INVALID_HANDLE", 0, -9998, -9998,
       "ServerAttach SessionBegin StmtExecute StmtExecute TransRollback SessionEnd ServerDetach",
       "OCI_INVALID_HANDLE"},
      {"error without record", "OCIStmtExecute 2 OCI_ERROR", 0, -9998, -9998,
       "ServerAttach SessionBegin StmtExecute StmtExecute TransRollback SessionEnd ServerDetach",
       "the client returned -1 without an error record"},
      {"environment fails", "OCIEnvCreate 1 OCI_ERROR 12705", -12705, 0, 0, "",
       "ORA-12705: scripted"},
      {"handle allocation fails", "OCIHandleAlloc 3 OCI_INVALID_HANDLE", -9998, 0, 0, "", nullptr},
      // Connection lost: the rollback fails too, so the session is not ended
      // cleanly over open work; the detach drops it.
      {"rollback fails", "OCIStmtExecute 2 OCI_ERROR 3113\nOCITransRollback * OCI_ERROR 3114", 0,
       -3113, -3113,
       "ServerAttach SessionBegin StmtExecute StmtExecute TransRollback TransRollback ServerDetach",
       nullptr},
  };
  // One session_ serves every row: each row rescripts the client, ends the session and checks a
  // clean end before the next row starts.
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    Script(row.script);
    std::int32_t execute = 0;
    std::int32_t commit = 0;
    const std::int32_t connect = dbConnect(session_, "scott", "tiger", "KORV11", kSchema);
    if (connect == 0) {
      execute = dbExecute(session_, " UPDATE T SET A = 1");
      commit = dbCommit(session_);
    }
    // The error is read before End, so it is the one that the failing step left.
    const std::string last_error = session_.LastError();
    session_.End();
    EXPECT_EQ(connect, row.connect);
    EXPECT_EQ(execute, row.execute);
    EXPECT_EQ(commit, row.commit);
    EXPECT_EQ(Events(), row.events);
    if (row.last_error != nullptr) {
      EXPECT_EQ(last_error, row.last_error);
    }
    ExpectCleanEnd();
  }
}

// The client's statement type decides: only an UPDATE or DELETE that
// processed no row gives +1403.
TEST_F(OracleBackendTest, NoRowStatusFollowsTheStatementType) {
  struct Row {
    const char* statement;
    std::int32_t status;
  };
  // The PL/SQL block holds an UPDATE that matches nothing, yet it gives 0: the statement text is
  // not scanned. INSERT…SELECT and MERGE give 0 even with zero rows.
  const Row kRows[] = {
      {" UPDATE T SET A = 1 WHERE ID = 99", 1403},
      {" DELETE FROM T WHERE ID = 99", 1403},
      {" INSERT INTO T SELECT * FROM U WHERE 1 = 0", 0},
      {" MERGE INTO T USING DUAL ON (1 = 0) WHEN NOT MATCHED THEN INSERT (A) VALUES (1)", 0},
      {" BEGIN UPDATE T SET A = 1 WHERE ID = 99; END;", 0},
      {" CREATE TABLE X (A NUMBER)", 0},
  };
  // Every execute, including the schema switch, reports zero rows; the connect still succeeds.
  Script("ROWS 0");
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.statement);
    ASSERT_EQ(dbConnect(session_, "scott", "tiger", "KORV11", kSchema), 0);
    EXPECT_EQ(dbExecute(session_, row.statement), row.status);
    EXPECT_EQ(dbCommit(session_), 0);
    session_.End();
  }
}

// The statement limit becomes the statement's call timeout; a client that
// does not answer within it fails the statement with -3136, rolled back.
TEST_F(OracleBackendTest, StatementLimitIsTheCallTimeout) {
  // HANG leaves the second execute unanswered, that is, the statement after the schema switch.
  Script("OCIStmtExecute 2 HANG");
  SessionOptions options;
  // The limit is given in seconds and reaches the client in milliseconds: 1 s becomes CALL_TIMEOUT
  // 1000, which the test checks below.
  options.limits.statement = std::chrono::seconds(1);
  DbSession session(
      [](std::string_view db_name) {
        return BackendChoice{NewOracleBackend({FAKE_OCI_LIBRARY}), std::string(db_name)};
      },
      options);
  ASSERT_EQ(dbConnect(session, "scott", "tiger", "KORV11", kSchema), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dbExecute(session, " UPDATE T SET A = 1"), -3136);
  // The 15 s bound only checks that the call comes back instead of waiting on the hung client.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  EXPECT_TRUE(session.TimeLimitReached());
  // The commit repeats the statement's -3136 and rolls back instead of committing, as the events
  // show.
  EXPECT_EQ(dbCommit(session), -3136);
  session.End();
  const std::vector<std::string> calls = Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "OCIAttrSet(svc1, CALL_TIMEOUT, 1000)"),
            calls.end());
  EXPECT_EQ(
      Events(),
      "ServerAttach SessionBegin StmtExecute StmtExecute TransRollback SessionEnd ServerDetach");
  ExpectCleanEnd();
}

// A client before 18.1 refuses the call timeout: tried once, then the run
// goes on without it.
TEST_F(OracleBackendTest, ClientWithoutCallTimeoutStillRuns) {
  // With *, every attempt to set CALL_TIMEOUT fails with 24315. A count of one shows that after
  // the first refusal at connect, neither the statement's limit nor the restore before the commit
  // is tried.
  Script("OCIAttrSet.CALL_TIMEOUT * OCI_ERROR 24315");
  ASSERT_EQ(dbConnect(session_, "scott", "tiger", "KORV11", kSchema), 0);
  EXPECT_EQ(dbExecute(session_, " UPDATE T SET A = 1"), 0);
  EXPECT_EQ(dbCommit(session_), 0);
  session_.End();
  int timeouts = 0;
  for (const std::string& call : Calls()) {
    if (call.find("CALL_TIMEOUT") != std::string::npos) ++timeouts;
  }
  EXPECT_EQ(timeouts, 1);
  EXPECT_EQ(
      Events(),
      "ServerAttach SessionBegin StmtExecute StmtExecute TransCommit SessionEnd ServerDetach");
  ExpectCleanEnd();
}

// An executed statement that is never committed is rolled back by End before SessionEnd.
TEST_F(OracleBackendTest, SessionEndedWithoutCommitIsRolledBack) {
  ASSERT_EQ(dbConnect(session_, "scott", "tiger", "KORV11", kSchema), 0);
  ASSERT_EQ(dbExecute(session_, " DELETE FROM T"), 0);
  session_.End();
  EXPECT_EQ(
      Events(),
      "ServerAttach SessionBegin StmtExecute StmtExecute TransRollback SessionEnd ServerDetach");
  ExpectCleanEnd();
}

// "/@name" logged the legacy tool on by operating system or wallet.
TEST_F(OracleBackendTest, EmptyUserAndPasswordAuthenticateExternally) {
  // With empty user and password, neither attribute is set at all, and the session begins with EXT
  // credentials instead of RDBMS.
  ASSERT_EQ(dbConnect(session_, "", "", "KORV11", kSchema), 0);
  session_.End();
  for (const std::string& call : Calls()) {
    EXPECT_EQ(call.find("USERNAME"), std::string::npos);
    EXPECT_EQ(call.find("PASSWORD"), std::string::npos);
  }
  const std::vector<std::string> calls = Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "OCISessionBegin(svc1, ses1, EXT, mode=0)"),
            calls.end());
  ExpectCleanEnd();
}

// The stand-in refuses a query executed with iters other than 0 and any other
// statement executed with iters 0, as the client does.
TEST_F(OracleBackendTest, QueriesRunWithoutFetchingOthersOnce) {
  struct Row {
    const char* statement;
    const char* execute;
  };
  // Queries, including one that opens with WITH, execute with iters=0 and fetch nothing; MERGE and
  // a PL/SQL block execute with iters=1. In each row the statement is stm2, after the schema
  // switch.
  const Row kRows[] = {
      {" SELECT A FROM T FOR UPDATE", "OCIStmtExecute(svc1, stm2, iters=0, rowoff=0, mode=0)"},
      {" WITH x AS (SELECT 1 FROM DUAL) SELECT * FROM x",
       "OCIStmtExecute(svc1, stm2, iters=0, rowoff=0, mode=0)"},
      {" MERGE INTO T USING DUAL ON (1 = 0) WHEN NOT MATCHED THEN INSERT (A) VALUES (1)",
       "OCIStmtExecute(svc1, stm2, iters=1, rowoff=0, mode=0)"},
      {" BEGIN NULL; END;", "OCIStmtExecute(svc1, stm2, iters=1, rowoff=0, mode=0)"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.statement);
    // An empty script clears the previous row's rules, so every call succeeds.
    Script("");
    ASSERT_EQ(dbConnect(session_, "scott", "tiger", "KORV11", kSchema), 0);
    EXPECT_EQ(dbExecute(session_, row.statement), 0);
    EXPECT_EQ(dbCommit(session_), 0);
    session_.End();
    const std::vector<std::string> calls = Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), row.execute), calls.end());
    ExpectCleanEnd();
  }
}

// A check of statements runs none: a query is described, anything else
// parsed, and the session ends with a rollback, never a commit.
TEST_F(OracleBackendTest, PrepareParsesOrDescribesAndRunsNothing) {
  // The third execute is the check of UPDATE NOPE: stm1 is the schema switch and stm2 the first
  // check.
  Script("OCIStmtExecute 3 OCI_ERROR 942 ORA-00942: table or view does not exist");
  ASSERT_EQ(dbConnect(session_, "scott", "tiger", "KORV11", kSchema), 0);
  EXPECT_EQ(session_.Prepare(" UPDATE T SET A = 1"), 0);
  EXPECT_EQ(session_.Prepare(" UPDATE NOPE SET A = 1"), -942);
  EXPECT_EQ(session_.LastError(), "ORA-00942: table or view does not exist");
  EXPECT_EQ(session_.Prepare(" SELECT A FROM T"), 0);
  // DDL runs, and commits, when Oracle parses it: not sent at all.
  EXPECT_EQ(session_.Prepare(" CREATE TABLE X (A INT)"), kStatusClientUnavailable);
  EXPECT_NE(session_.LastError().find("not checked"), std::string::npos);
  EXPECT_TRUE(session_.PrepareChecks());
  session_.End();
  std::vector<std::string> executes;
  for (const std::string& call : Calls()) {
    // Each execute call is kept only up to its first ')'.
    if (call.rfind("OCIStmtExecute(", 0) == 0)
      executes.push_back(call.substr(0, call.find(')') + 1));
  }
  // Four executes for four checks plus the switch: the CREATE TABLE adds none. The non-query
  // checks use mode=256 with iters=1, and the SELECT uses mode=16 with iters=0.
  EXPECT_EQ(executes,
            (std::vector<std::string>{"OCIStmtExecute(svc1, stm1, iters=1, rowoff=0, mode=0)",
                                      "OCIStmtExecute(svc1, stm2, iters=1, rowoff=0, mode=256)",
                                      "OCIStmtExecute(svc1, stm3, iters=1, rowoff=0, mode=256)",
                                      "OCIStmtExecute(svc1, stm4, iters=0, rowoff=0, mode=16)"}));
  // Nothing was committed: the session ends with TransRollback.
  EXPECT_EQ(Events(),
            "ServerAttach SessionBegin StmtExecute StmtExecute StmtExecute StmtExecute "
            "TransRollback SessionEnd ServerDetach");
  ExpectCleanEnd();
}

}  // namespace
}  // namespace dbrunner
