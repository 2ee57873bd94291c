/*
 * Drives RunSequence end to end in a temporary working directory that holds a credential file and
 * the statement file DBRUNNER.TST.INI, with a fake backend that logs every call it receives. Each
 * test passes the legacy arguments (section, credential file, parameter, optionally /D), then
 * compares the returned status, the captured output and the backend's call log. The fixture writes
 * both files before each test, and tests overwrite them to vary the input.
 */
#include "driver/run_sequence.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "credentials/credential_text.h"
#include "tests/fake_backend.h"
#include "tests/run_in_dir.h"
#include "tests/test_util.h"

namespace dbrunner {
namespace {

using testing::FakeFactory;
using testing::FakeScript;

// One record per value, answering only its own key.
std::string CredentialFile(const std::string& net8, const std::string& db_sys = "TST") {
  // The login and password appear verbatim in the fake's Connect log entry, and db_sys picks the
  // statement file name, so TST selects DBRUNNER.TST.INI.
  return CredentialFileText({net8, "scott", "ti/g@r", db_sys});
}

class RunSequenceTest : public ::testing::Test {
 protected:
  // dir_ is declared before cwd_, so the directory exists before the working directory moves into
  // it; the files are then written by their full paths.
  RunSequenceTest() : cwd_(dir_.path()) {
    testing::WriteFile(dir_.File("cred.ini"), CredentialFile("fake:db"));
    // Each piece gets a leading blank when joined, giving " UPDATE T SET A = '$parm01'" as the
    // diagnostic output shows; CRLF line endings are used deliberately here.
    testing::WriteFile(dir_.File("DBRUNNER.TST.INI"),
                       "[UPD]\r\nSQL001=UPDATE T\r\nSQL002=SET A = '$parm01'\r\n");
  }

  // Runs with the arguments after the program name; returns the status.
  std::int32_t Run(std::vector<const char*> args) {
    // RunSequence reads argv as a whole, so the program name must come first.
    args.insert(args.begin(), "dbrunner");
    std::int32_t status = 0;
    // CaptureOutput yields only the text, so the status leaves the lambda through the reference
    // capture.
    out_ = testing::CaptureOutput([&](std::FILE* out) {
      status = RunSequence(static_cast<int>(args.size()), args.data(), out, FakeFactory(script_));
    });
    return status;
  }

  const std::vector<std::string>& log() const { return *script_.log; }

  // Members are destroyed in reverse order, so the working directory is released before the
  // temporary directory goes.
  testing::ScopedTempDir dir_;
  testing::ScopedWorkingDir cwd_;
  FakeScript script_;
  std::string out_;
};

TEST_F(RunSequenceTest, DiagnosticLinesComeInStageOrder) {
  EXPECT_EQ(Run({"UPD", "cred.ini", "X", "/D"}), 0);
  EXPECT_EQ(out_,
            " Parm = 'X'\n"
            "\n DB-Informationen:\n"
            "  DbSys    = 'TST'\n"
            "  DbName   = 'fake:db'\n"
            "  Benutzer = 'scott'\n"
            "  Passwort = 'ti/g@r'\n"
            "\nStr GetIniValues\n"
            "\nSQL-Statement :\n"
            "' UPDATE T SET A = '$parm01''\n\n"
            "\nSQL-Statement modifiziert:\n"
            "' UPDATE T SET A = 'X''\n\n"
            "\n SQL-Fehler : 0\n");
  // Commit follows a good Execute, and Close comes last.
  EXPECT_EQ(log(), (std::vector<std::string>{"Connect(scott,ti/g@r,db)", "SetSchema(ZIZIVUZA)",
                                             "Execute( UPDATE T SET A = 'X')", "Commit", "Close"}));
}

TEST_F(RunSequenceTest, QuietRunPrintsNothing) {
  EXPECT_EQ(Run({"UPD", "cred.ini", "X"}), 0);
  EXPECT_EQ(out_, "");
}

TEST_F(RunSequenceTest, FailedConnectPrintsOneLineAndExitsWithItsStatus) {
  script_.connect = -1017;
  // The connect status becomes the run's status unchanged.
  EXPECT_EQ(Run({"UPD", "cred.ini", "X"}), -1017);
  EXPECT_EQ(out_, "dbConnect_Status: -1017\n");
  EXPECT_EQ(log(), (std::vector<std::string>{"Connect(scott,ti/g@r,db)", "Close"}));
}

TEST_F(RunSequenceTest, FailedSchemaSwitchIsAFailedConnect) {
  script_.set_schema = -2003;
  EXPECT_EQ(Run({"UPD", "cred.ini", "X"}), -2003);
  EXPECT_EQ(out_, "dbConnect_Status: -2003\n");
}

TEST_F(RunSequenceTest, UnreadableCredentialFileConnectsWithEmptyValues) {
  // No readable credentials means no backend is made, so the log stays empty, even though the
  // printed connect status differs from the returned one.
  EXPECT_EQ(Run({"UPD", "missing.ini", "X"}), kStatusNoBackend);
  EXPECT_EQ(out_, "dbConnect_Status: -12154\n");
  EXPECT_TRUE(log().empty());
}

TEST_F(RunSequenceTest, NoStatementEndsWithThreeBeforeExecute) {
  // A missing section ends with 3 after the schema switch and before any statement output.
  EXPECT_EQ(Run({"NOSUCH", "cred.ini", "X", "/D"}), 3);
  EXPECT_NE(out_.find("\nStr GetIniValues\n"), std::string::npos);
  EXPECT_EQ(out_.find("SQL-Statement"), std::string::npos);
  EXPECT_EQ(log(),
            (std::vector<std::string>{"Connect(scott,ti/g@r,db)", "SetSchema(ZIZIVUZA)", "Close"}));
}

TEST_F(RunSequenceTest, FailedExecuteIsRolledBackByTheCommit) {
  script_.execute = -942;
  EXPECT_EQ(Run({"UPD", "cred.ini", "X"}), -942);
  EXPECT_EQ(log(),
            (std::vector<std::string>{"Connect(scott,ti/g@r,db)", "SetSchema(ZIZIVUZA)",
                                      "Execute( UPDATE T SET A = 'X')", "Rollback", "Close"}));
}

TEST_F(RunSequenceTest, FailedCommitAfterGoodExecuteIsTheResult) {
  script_.commit = -2091;
  EXPECT_EQ(Run({"UPD", "cred.ini", "X"}), -2091);
  // When Execute fails, its status is the result rather than the commit's: -1, not -2091.
  script_.execute = -1;
  EXPECT_EQ(Run({"UPD", "cred.ini", "X"}), -1);
}

TEST_F(RunSequenceTest, RefusedParameterStopsBeforeExecute) {
  testing::WriteFile(dir_.File("DBRUNNER.TST.INI"), "[UPD]\nSQL001=UPDATE T SET A = $parm01\n");
  // An unquoted placeholder refuses a value carrying a semicolon, with status 4.
  EXPECT_EQ(Run({"UPD", "cred.ini", "1; DELETE FROM T"}), 4);
  EXPECT_EQ(out_, "Unzulaessiger Wert fuer Platzhalter $parm01\n");
  EXPECT_EQ(log(),
            (std::vector<std::string>{"Connect(scott,ti/g@r,db)", "SetSchema(ZIZIVUZA)", "Close"}));
}

TEST_F(RunSequenceTest, RefusedStatementStopsBeforeExecute) {
  testing::WriteFile(dir_.File("DBRUNNER.TST.INI"),
                     "[UPD]\nSQL001=UPDATE T SET A = '$parm01' WHERE ID = $parm02\n");
  // Only $parm01 has a value, so the leftover $parm02 refuses the statement with 5.
  EXPECT_EQ(Run({"UPD", "cred.ini", "x"}), 5);
  EXPECT_EQ(out_, "Anweisung abgelehnt: Platzhalter $parm02 ohne Wert\n");
  EXPECT_EQ(log(),
            (std::vector<std::string>{"Connect(scott,ti/g@r,db)", "SetSchema(ZIZIVUZA)", "Close"}));
}

TEST_F(RunSequenceTest, DeclaredNamePlaceholderTakesAName) {
  testing::WriteFile(dir_.File("DBRUNNER.TST.INI"),
                     "[UPD]\nSQL001=UPDATE T SET $parm01 = 1\nNAMEPARMS=01\n[OTHER]\nSQL001=x\n");
  // NAMEPARMS=01 marks $parm01 as a name, so STATE lands unquoted.
  EXPECT_EQ(Run({"UPD", "cred.ini", "STATE"}), 0);
  EXPECT_EQ(log().at(2), "Execute( UPDATE T SET STATE = 1)");
}

TEST_F(RunSequenceTest, DbNameOfFortyCharactersIsUsedAndLongerIsLeftEmpty) {
  // 5 + 35 gives 40 characters, which is used; 41 and 42 are left empty, so no backend is made.
  const std::string forty = "fake:" + std::string(35, 'n');
  for (const auto& [net8, used] :
       {std::pair<std::string, bool>{forty, true}, {forty + "n", false}, {forty + "nn", false}}) {
    SCOPED_TRACE(net8.size());
    testing::WriteFile(dir_.File("cred.ini"), CredentialFile(net8));
    // The fixture's log persists across loop iterations, so each round clears it first.
    script_.log->clear();
    EXPECT_EQ(Run({"UPD", "cred.ini", "X"}), used ? 0 : kStatusNoBackend);
    EXPECT_EQ(log().empty(), !used);
  }
}

}  // namespace
}  // namespace dbrunner
