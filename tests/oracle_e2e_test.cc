// End to end with a net service name: the built program finds the stand-in
// client library (tests/fake_oci) through LD_LIBRARY_PATH, as it would find
// an installed Oracle client.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "credentials/credential_text.h"
#include "tests/test_util.h"

namespace dbrunner {
namespace {

using testing::ProcessResult;
using testing::ScopedTempDir;
using testing::WriteFile;

// Sets an environment variable for the programs this test starts, and puts
// the old value back.
class ScopedEnv {
 public:
  // Only the pointer to name is kept, so name must outlive the object; the string literals passed
  // in this file do. The old value is copied before setenv overwrites it.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    // A variable that was absent before is unset again rather than left set to an empty string.
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// dir_ is declared before the three ScopedEnv members, so it exists when their initializers call
// dir_.File. It is destroyed after the variables are restored.
class OracleEndToEnd : public ::testing::Test {
 protected:
  OracleEndToEnd()
      : library_path_("LD_LIBRARY_PATH", FAKE_OCI_DIR),
        script_("FAKE_OCI_SCRIPT", dir_.File("script")),
        log_("FAKE_OCI_LOG", dir_.File("log")) {
    // The password holds slash, at-sign, semicolon, both quote kinds and a space, which the
    // USERNAME/PASSWORD checks below expect verbatim.
    WriteCredentials("KORV11");
    // With arguments 17 and "new value", $parm01 becomes 17 and $parm02 becomes new value, and the
    // two lines join into " UPDATE T SET A = 'new value' WHERE ID = 17".
    WriteFile(dir_.File("DBRUNNER.ORA.INI"),
              "[S]\nSQL001=UPDATE T SET A = '$parm02'\nSQL002=WHERE ID = $parm01\n");
    WriteFile(dir_.File("script"), "");
  }

  void SetUp() override {
    // A Windows build under Wine would look for oci.dll, not this library.
    const char* windows_build = std::getenv("DBRUNNER_TEST_PROGRAM_DIR");
    if (windows_build != nullptr && *windows_build != '\0') {
      GTEST_SKIP() << "the stand-in client is a Linux library";
    }
  }

  void WriteCredentials(const std::string& net8) {
    WriteFile(dir_.File("kv.ini"), CredentialFileText({net8, "scott", "p/w@x;'\" y", "ORA"}));
  }

  // Relative names such as kv.ini resolve against dir_, where the fixture wrote them.
  ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), DBRUNNER_BINARY);
    return testing::RunProcess(args, dir_.path());
  }

  // Unlike the shared client helper, this keeps the "[loaded]" marker, which
  // RunsTheStatementAndCommits expects as the first line.
  std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    std::istringstream log(testing::ReadFile(dir_.File("log")));
    for (std::string line; std::getline(log, line);) calls.push_back(line);
    return calls;
  }
  // Matches whole log lines exactly, so quoting and spacing in the expected call must be
  // identical.
  bool Called(const std::string& call) {
    const std::vector<std::string> calls = Calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

  ScopedTempDir dir_;
  ScopedEnv library_path_;
  ScopedEnv script_;
  ScopedEnv log_;
};

TEST_F(OracleEndToEnd, RunsTheStatementAndCommits) {
  ProcessResult r = Run({"S", "kv.ini", "17", "new value"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> calls = Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "[loaded]");
  EXPECT_TRUE(Called("OCIServerAttach(srv1, \"KORV11\", mode=0)"));
  EXPECT_TRUE(Called("OCIAttrSet(ses1, USERNAME, \"scott\")"));
  EXPECT_TRUE(Called("OCIAttrSet(ses1, PASSWORD, \"p/w@x;'\" y\")"));
  // The schema switch is prepared first and gets stm1, so the run's own statement is stm2.
  EXPECT_TRUE(Called(
      "OCIStmtPrepare2(svc1, \"ALTER SESSION SET CURRENT_SCHEMA=ZIZIVUZA\", syntax=1, mode=0) = "
      "stm1"));
  EXPECT_TRUE(Called(
      "OCIStmtPrepare2(svc1, \" UPDATE T SET A = 'new value' WHERE ID = 17\", syntax=1, mode=0) = "
      "stm2"));
  EXPECT_TRUE(Called("OCITransCommit(svc1, flags=0)"));
  EXPECT_FALSE(Called("OCITransRollback(svc1, flags=0)"));
  EXPECT_EQ(calls.back(), "OCIHandleFree(env1)");
}

TEST_F(OracleEndToEnd, OraErrorsBecomeStatuses) {
  struct Row {
    const char* name;
    const char* script;
    int exit_code;
    std::string out;
    bool rolled_back;
  };
  // The exit code is the status's low byte: -1017 + 1024 = 7, and -12154 + 12288 = 134. Connect
  // failures print dbConnect_Status and never reach a transaction, so only the failed execute
  // rolls back.
  const Row kRows[] = {
      // -942: only the low byte reaches the shell.
      {"table missing", "OCIStmtExecute 2 OCI_ERROR 942 ORA-00942: table or view does not exist",
       82, "", true},
      {"wrong password", "OCISessionBegin 1 OCI_ERROR 1017", 7, "dbConnect_Status: -1017\n", false},
      {"unknown net service name", "OCIServerAttach 1 OCI_ERROR 12154", 134,
       "dbConnect_Status: -12154\n", false},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    // Each row rewrites the script and empties the log, so Called sees only this run's calls.
    WriteFile(dir_.File("script"), row.script);
    WriteFile(dir_.File("log"), "");
    ProcessResult r = Run({"S", "kv.ini", "17", "x"});
    EXPECT_EQ(r.exit_code, row.exit_code);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(Called("OCITransCommit(svc1, flags=0)"));
    EXPECT_EQ(Called("OCITransRollback(svc1, flags=0)"), row.rolled_back);
    // Asserted first because back() on an empty vector is undefined.
    ASSERT_FALSE(Calls().empty());
    EXPECT_EQ(Calls().back(), "OCIHandleFree(env1)");
  }
}

// Values are judged by Oracle's reading of the text; the proof is the text
// that reached the client, or that none did.
TEST_F(OracleEndToEnd, ValuesFollowOraclesReading) {
  struct Row {
    std::string sql;
    std::string value;
    int exit_code;
    std::string prepared;  // the run's statement as prepared, empty when none was
  };
  const std::string kPlsql =
      "BEGIN UPDATE T SET A = '$parm01' WHERE ID = 1; UPDATE T SET B = 1 WHERE ID = 1; END;";
  // Rows expecting exit code 4 or 5 expect no stm2 prepare and no commit: the text never reaches
  // the client. Inside the PL/SQL block, O'Brien reaches the client with its quote doubled.
  const Row kRows[] = {
      {"UPDATE T SET A = q'[it's]' WHERE ID = $parm01", "17", 0,
       " UPDATE T SET A = q'[it's]' WHERE ID = 17"},
      {"UPDATE T SET A = q'[it's]' WHERE ID = $parm01", "ID", 4, ""},
      {"UPDATE T SET A = q'{$parm01}' WHERE ID = 1", "it's", 0,
       " UPDATE T SET A = q'{it's}' WHERE ID = 1"},
      {"UPDATE T SET A = q'{$parm01}' WHERE ID = 1", "x}', B = 'y", 4, ""},
      {"UPDATE T SET A = $parm01 WHERE ID = 1", "SYSDATE", 4, ""},
      {"UPDATE T SET A = $parm01 WHERE ID = 1", "USER", 4, ""},
      {kPlsql, "O'Brien", 0,
       " BEGIN UPDATE T SET A = 'O''Brien' WHERE ID = 1; UPDATE T SET B = 1 WHERE ID = 1; END;"},
      {"UPDATE T SET A = :x WHERE ID = $parm01", "1", 5, ""},
      {"UPDATE T SET A = '$parm01' WHERE ID = 1; DELETE FROM T", "x", 5, ""},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.sql + " <- " + row.value);
    WriteFile(dir_.File("DBRUNNER.ORA.INI"), "[S]\nSQL001=" + row.sql + "\n");
    WriteFile(dir_.File("log"), "");
    const ProcessResult r = Run({"S", "kv.ini", row.value});
    EXPECT_EQ(r.exit_code, row.exit_code) << r.out;
    // When no statement is expected, the check looks for stm2 with empty text and requires it to
    // be absent.
    const bool prepared = !row.prepared.empty();
    EXPECT_EQ(Called("OCIStmtPrepare2(svc1, \"" + row.prepared + "\", syntax=1, mode=0) = stm2"),
              prepared);
    EXPECT_EQ(Called("OCITransCommit(svc1, flags=0)"), prepared);
  }
}

// This inner ScopedEnv is destroyed before the fixture's, so LD_LIBRARY_PATH returns to
// FAKE_OCI_DIR and then to its value from before the test.
TEST_F(OracleEndToEnd, MissingClientLibrary) {
  ScopedTempDir empty;
  ScopedEnv no_client("LD_LIBRARY_PATH", empty.path().string());
  ProcessResult r = Run({"S", "kv.ini", "17", "x"});
  // -9999 + 10240 = 241, the low byte.
  EXPECT_EQ(r.exit_code, 241);  // -9999
  EXPECT_EQ(r.out, "dbConnect_Status: -9999\n");
  EXPECT_FALSE(std::filesystem::exists(dir_.File("log")));
}

// The client library is loaded only for a net service name; with it on the
// library path, runs on other backends still never map it.
TEST_F(OracleEndToEnd, OtherBackendsNeverLoadTheClient) {
  for (const char* net8 : {"sqlite:t.db", "pg:service", "odbc:dsn"}) {
    SCOPED_TRACE(net8);
    // Only kv.ini changes per backend. Since no earlier iteration creates the log, each check
    // covers every run so far.
    WriteCredentials(net8);
    ProcessResult r = Run({"S", "kv.ini", "17", "x"});
    EXPECT_NE(r.exit_code, 0);  // none of them has a database here
    EXPECT_FALSE(std::filesystem::exists(dir_.File("log")));
  }
}

}  // namespace
}  // namespace dbrunner
