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
  return CredentialFileText({net8, "scott", "ti/g@r", db_sys});
}

class RunSequenceTest : public ::testing::Test {
 protected:
  RunSequenceTest() : cwd_(dir_.path()) {
    testing::WriteFile(dir_.File("cred.ini"), CredentialFile("fake:db"));
    testing::WriteFile(dir_.File("DBRUNNER.TST.INI"),
                       "[UPD]\r\nSQL001=UPDATE T\r\nSQL002=SET A = '$parm01'\r\n");
  }

  // Runs with the arguments after the program name; returns the status.
  // With `messages`, the run's explanations go to messages_.
  std::int32_t Run(std::vector<const char*> args, bool messages = false) {
    args.insert(args.begin(), "dbrunner");
    std::int32_t status = 0;
    messages_ = testing::CaptureOutput([&](std::FILE* messages_file) {
      out_ = testing::CaptureOutput([&](std::FILE* out) {
        RunOptions options;
        options.messages = messages ? messages_file : nullptr;
        status = RunSequence(static_cast<int>(args.size()), args.data(), out, FakeFactory(script_),
                             options);
      });
    });
    return status;
  }

  const std::vector<std::string>& log() const { return *script_.log; }

  testing::ScopedTempDir dir_;
  testing::ScopedWorkingDir cwd_;
  FakeScript script_;
  std::string out_;
  std::string messages_;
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
  EXPECT_EQ(log(), (std::vector<std::string>{"Connect(scott,ti/g@r,db)", "SetSchema(ZIZIVUZA)",
                                             "Execute( UPDATE T SET A = 'X')", "Commit", "Close"}));
}

TEST_F(RunSequenceTest, QuietRunPrintsNothing) {
  EXPECT_EQ(Run({"UPD", "cred.ini", "X"}), 0);
  EXPECT_EQ(out_, "");
}

TEST_F(RunSequenceTest, FailedConnectPrintsOneLineAndExitsWithItsStatus) {
  script_.connect = -1017;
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
  EXPECT_EQ(Run({"UPD", "missing.ini", "X"}), kStatusNoBackend);
  EXPECT_EQ(out_, "dbConnect_Status: -12154\n");
  EXPECT_TRUE(log().empty());
}

TEST_F(RunSequenceTest, NoStatementEndsWithThreeBeforeExecute) {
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
  script_.execute = -1;
  EXPECT_EQ(Run({"UPD", "cred.ini", "X"}), -1);
}

TEST_F(RunSequenceTest, FailedCommitAfterGoodExecuteGetsADiagnosticLineOfItsOwn) {
  script_.commit = -2091;
  EXPECT_EQ(Run({"UPD", "cred.ini", "X", "/D"}), -2091);
  EXPECT_TRUE(out_.ends_with("\n SQL-Fehler : 0\n\n COMMIT-Fehler : -2091\n")) << out_;
  // After a failed execute the commit only rolls back: the execute's line says it all.
  script_.execute = -942;
  EXPECT_EQ(Run({"UPD", "cred.ini", "X", "/D"}), -942);
  EXPECT_TRUE(out_.ends_with("\n SQL-Fehler : -942\n")) << out_;
}

// Each way a run can fail, with and without DBRUNNER_MESSAGES: standard
// output stays byte for byte the same, and the explanation is one line.
TEST_F(RunSequenceTest, FailingRunExplainsItselfOnlyOnRequest) {
  struct Row {
    const char* label;
    std::vector<const char*> args;
    FakeScript script;
    std::int32_t status;
    std::string line;
  };
  const std::vector<Row> rows = {
      {"command line", {"UPD", "cred.ini"}, {}, 1, "dbrunner: command line: status 1: fewer than"},
      {"no credential file",
       {"UPD", "missing.ini", "X"},
       {},
       kStatusNoBackend,
       "dbrunner: credential file: status -12154: cannot read missing.ini\n"},
      {"no NET8 record",
       {"UPD", "nonet8.ini", "X"},
       {},
       kStatusNoBackend,
       "dbrunner: credential file: status -12154: no record of nonet8.ini answers NET8\n"},
      {"connect",
       {"UPD", "cred.ini", "X"},
       {.connect = -1017, .message = "ORA-01017: invalid\nusername/password\n"},
       -1017,
       "dbrunner: connection: status -1017: ORA-01017: invalid username/password\n"},
      {"schema switch",
       {"UPD", "cred.ini", "X"},
       {.set_schema = -1435, .message = "ORA-01435: user does not exist"},
       -1435,
       "dbrunner: schema switch: status -1435: ORA-01435: user does not exist\n"},
      {"statement file",
       {"NOSUCH", "cred.ini", "X"},
       {},
       3,
       "dbrunner: statement file: status 3: section [NOSUCH] of "},
      {"parameter",
       {"UPD", "cred.ini", "X", "1; DROP TABLE T", "/D"},
       {},
       4,
       "dbrunner: parameter: status 4: the value for $parm02 was refused"},
      {"execute",
       {"UPD", "cred.ini", "X", "1"},
       {.execute = -942, .message = "ORA-00942: table or view does not exist"},
       -942,
       "dbrunner: execute: status -942: ORA-00942: table or view does not exist\n"},
      {"statement refused", {"UPD", "cred.ini", "X"}, {}, 5, "dbrunner: execute: status 5: "},
      {"commit",
       {"UPD", "cred.ini", "X", "1", "/D"},
       {.commit = -2091, .message = "ORA-02091: transaction rolled back"},
       -2091,
       "dbrunner: commit: status -2091: ORA-02091: transaction rolled back\n"},
  };
  testing::WriteFile(dir_.File("nonet8.ini"), "x;DB;y\n1;LOGIN;" + EncryptHexString("u") + "\n");
  testing::WriteFile(dir_.File("DBRUNNER.TST.INI"),
                     "[UPD]\r\nSQL001=UPDATE T\r\nSQL002=SET A = '$parm01' WHERE B = $parm02\r\n");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    script_ = row.script;
    EXPECT_EQ(Run(row.args), row.status);
    EXPECT_EQ(messages_, "");
    const std::string quiet_out = out_;
    script_ = row.script;
    EXPECT_EQ(Run(row.args, true), row.status);
    EXPECT_EQ(out_, quiet_out);
    EXPECT_TRUE(messages_.starts_with(row.line)) << messages_;
    EXPECT_EQ(messages_.find('\n'), messages_.size() - 1) << messages_;
  }
  // A run that succeeds says nothing.
  script_ = {};
  EXPECT_EQ(Run({"UPD", "cred.ini", "X", "1"}, true), 0);
  EXPECT_EQ(messages_, "");
}

TEST(ReadRunOptions, ReadsTheVariablesAndRefusesAnUnusableLimit) {
  struct Row {
    const char* messages;
    const char* timeout;
    bool messages_on;
    long long statement_seconds;
    bool invalid;
  };
  static const Row kRows[] = {
      {nullptr, nullptr, false, 0, false},    {"1", "", true, 0, false},
      {"yes", "0", false, 0, false},          {"0", "30", false, 30, false},
      {"", "2147483", false, 2147483, false}, {nullptr, "2147484", false, 0, true},
      {nullptr, "-5", false, 0, true},        {nullptr, "1.5", false, 0, true},
      {nullptr, "30s", false, 0, true},       {nullptr, "99999999999999999999", false, 0, true},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.timeout != nullptr ? row.timeout : "(unset)");
    const RunOptions options = ReadRunOptions([&row](const char* name) -> const char* {
      if (std::string_view(name) == "DBRUNNER_MESSAGES") return row.messages;
      if (std::string_view(name) == "DBRUNNER_STATEMENT_TIMEOUT") return row.timeout;
      return nullptr;
    });
    EXPECT_EQ(options.messages != nullptr, row.messages_on);
    EXPECT_EQ(options.limits.statement.count(), row.statement_seconds);
    EXPECT_EQ(options.limits.session.count(), 60);
    EXPECT_EQ(!options.invalid.empty(), row.invalid) << options.invalid;
  }
}

TEST_F(RunSequenceTest, RefusedParameterStopsBeforeExecute) {
  testing::WriteFile(dir_.File("DBRUNNER.TST.INI"), "[UPD]\nSQL001=UPDATE T SET A = $parm01\n");
  EXPECT_EQ(Run({"UPD", "cred.ini", "1; DELETE FROM T"}), 4);
  EXPECT_EQ(out_, "Unzulaessiger Wert fuer Platzhalter $parm01\n");
  EXPECT_EQ(log(),
            (std::vector<std::string>{"Connect(scott,ti/g@r,db)", "SetSchema(ZIZIVUZA)", "Close"}));
}

TEST_F(RunSequenceTest, RefusedStatementStopsBeforeExecute) {
  testing::WriteFile(dir_.File("DBRUNNER.TST.INI"),
                     "[UPD]\nSQL001=UPDATE T SET A = '$parm01' WHERE ID = $parm02\n");
  EXPECT_EQ(Run({"UPD", "cred.ini", "x"}), 5);
  EXPECT_EQ(out_, "Anweisung abgelehnt: Platzhalter $parm02 ohne Wert\n");
  EXPECT_EQ(log(),
            (std::vector<std::string>{"Connect(scott,ti/g@r,db)", "SetSchema(ZIZIVUZA)", "Close"}));
}

TEST_F(RunSequenceTest, DeclaredNamePlaceholderTakesAName) {
  testing::WriteFile(dir_.File("DBRUNNER.TST.INI"),
                     "[UPD]\nSQL001=UPDATE T SET $parm01 = 1\nNAMEPARMS=01\n[OTHER]\nSQL001=x\n");
  EXPECT_EQ(Run({"UPD", "cred.ini", "STATE"}), 0);
  EXPECT_EQ(log().at(2), "Execute( UPDATE T SET STATE = 1)");
}

TEST_F(RunSequenceTest, DbNameOfFortyCharactersIsUsedAndLongerIsLeftEmpty) {
  const std::string forty = "fake:" + std::string(35, 'n');
  for (const auto& [net8, used] :
       {std::pair<std::string, bool>{forty, true}, {forty + "n", false}, {forty + "nn", false}}) {
    SCOPED_TRACE(net8.size());
    testing::WriteFile(dir_.File("cred.ini"), CredentialFile(net8));
    script_.log->clear();
    EXPECT_EQ(Run({"UPD", "cred.ini", "X"}), used ? 0 : kStatusNoBackend);
    EXPECT_EQ(log().empty(), !used);
  }
}

}  // namespace
}  // namespace dbrunner
