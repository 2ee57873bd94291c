// The commands of dbrunner-statements: what each prints and how it ends.
#include "statements/statements_cli.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "statements/statements_cli_run.h"
#include "tests/test_util.h"

namespace dbrunner {
namespace {

using testing::ScopedTempDir;
using testing::WriteFile;

using Result = testing::CliResult;

// Each view points into `args`, which outlives the call, so the views stay valid while the command
// runs.
Result RunCli(const std::vector<std::string>& args) {
  return testing::RunStatementsCli(std::vector<std::string_view>(args.begin(), args.end()));
}

class StatementsCli : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(file_,
              "[GETTERM]\r\nSQL001=UPDATE TERMS\r\nSQL002=   SET STATE = '$parm01'\r\n"
              "SQL003= WHERE ID = $parm02\r\n[EMPTY]\r\n[getterm]\r\nSQL001=never\r\n"
              "[" +
                  std::string(32, 'L') + "]\r\nSQL001=never\r\n");
  }
  ScopedTempDir dir_;
  // This member must be declared after dir_, since members are initialised in declaration order
  // and this initialiser calls dir_.File.
  std::string file_ = dir_.File("DBRUNNER.X.INI");
};

TEST_F(StatementsCli, ListShowsTheSectionsDbrunnerFinds) {
  const Result r = RunCli({"list", file_});
  EXPECT_EQ(r.status, 0);
  // Only the two sections dbrunner can reach are listed, so the lowercase duplicate and the
  // 32-character name do not appear; the expected line shows the three pieces joined with single
  // spaces.
  EXPECT_EQ(r.out,
            "[GETTERM] UPDATE TERMS SET STATE = '$parm01' WHERE ID = $parm02\n"
            "[EMPTY]\n");
}

TEST_F(StatementsCli, ShowPrintsTheStatementAsDbrunnerHandsItOver) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  // The expected statuses are 0 on success, 3 when there is no statement, 4 for a refused value, 5
  // for a placeholder left without a value, and 2 for usage or read errors. For example, "O'Brien"
  // comes out as 'O''Brien' because the quote is doubled inside the literal.
  const Case cases[] = {
      {{"show", file_, "getterm", "O'Brien", "17"},
       0,
       " UPDATE TERMS SET STATE = 'O''Brien' WHERE ID = 17\n"},
      // dbrunner's switch is no parameter; after "--" everything is one.
      {{"show", file_, "GETTERM", "/D", "a", "/d", "2"},
       0,
       " UPDATE TERMS SET STATE = 'a' WHERE ID = 2\n"},
      {{"show", "--dialect", "postgresql", file_, "GETTERM", "--", "--x", "3"},
       0,
       " UPDATE TERMS SET STATE = '--x' WHERE ID = 3\n"},
      // dbrunner runs no statement with a placeholder left in code.
      {{"show", file_, "GETTERM", "x"}, 5, "Anweisung abgelehnt: Platzhalter $parm02 ohne Wert\n"},
      {{"show", file_, "GETTERM", "x", "1 OR 1=1"},
       4,
       "Unzulaessiger Wert fuer Platzhalter $parm02\n"},
      {{"show", file_, "EMPTY"}, 3, ""},
      {{"show", file_, std::string(32, 'L')}, 3, ""},
      {{"show", file_, "GETTERM", "--dialect", "mysql"}, 2, ""},
      {{"show", file_, "GETTERM", "--set", "standard_conforming_strings=off"}, 2, ""},
      {{"show", file_, "GETTERM", "--dialect", "postgresql", "--set",
        "standard_conforming_strings=of"},
       2,
       ""},
      {{"show", file_}, 2, ""},
      {{"show", dir_.File("missing.ini"), "GETTERM"}, 2, ""},
  };
  for (const Case& c : cases) {
    const Result r = RunCli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[2] << " " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[2];
  }
  // Options may come before the file, and --dialect=value works like the two-word form. The
  // standard_conforming_strings setting is accepted here with postgresql, but the cases above show
  // it gives 2 with no dialect or with the misspelled value "of".
  EXPECT_EQ(RunCli({"show", "--dialect=postgresql", "--set", "standard_conforming_strings=off",
                    file_, "GETTERM", "a", "1"})
                .status,
            0);
}

// Findings are printed as "path:line: message" on stdout, and any finding makes the status 1.
TEST_F(StatementsCli, CheckReportsAsCompilersDoAndEndsByWhatItFound) {
  const std::string clean = dir_.File("clean.ini");
  WriteFile(clean, "[S]\nSQL001=UPDATE T SET A = 1\n");
  Result r = RunCli({"check", clean});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");

  r = RunCli({"check", clean, file_});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, file_ +
                       ":5: section [EMPTY] holds no statement (SQL001 is missing or empty): "
                       "dbrunner ends with exit status 3 for it\n" +
                       file_ +
                       ":6: section [getterm] is never read: dbrunner reads only the first "
                       "section of a name (line 1; names are compared without regard to case)\n" +
                       file_ + ":8: section [" + std::string(32, 'L') +
                       "] is never found: its name has 32 characters, and dbrunner finds no "
                       "section name over 31\n");

  // An unreadable file does not stop the others from being checked.
  r = RunCli({"check", dir_.File("missing.ini"), file_});
  // A file that cannot be read makes the status 2 rather than 1, but the findings of the readable
  // file are still printed.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot read"), std::string::npos);
  EXPECT_NE(r.out.find(":5:"), std::string::npos);

  EXPECT_EQ(RunCli({"check"}).status, 2);
  // Placeholders are judged for a dialect; with --against the database's
  // own session decides it.
  EXPECT_EQ(RunCli({"check", "--dialect", "postgresql", clean}).status, 0);
  // The expectations show db2 as a dialect that is not accepted, and --against together with
  // --dialect also ends with 2.
  EXPECT_EQ(RunCli({"check", "--dialect", "db2", clean}).status, 2);
  EXPECT_EQ(RunCli({"check", "--against", clean, "--dialect", "sqlite", clean}).status, 2);
}

TEST(StatementsCliHelp, ProgramAndEveryCommandExplainThemselves) {
  const Result main_help = RunCli({"--help"});
  EXPECT_EQ(main_help.status, 0);
  EXPECT_NE(main_help.out.find("Usage: dbrunner-statements COMMAND"), std::string::npos);
  for (const char* command : {"list", "show", "check"}) {
    const Result r = RunCli({command, "--help"});
    EXPECT_EQ(r.status, 0) << command;
    EXPECT_NE(r.out.find(std::string("Usage: dbrunner-statements ") + command), std::string::npos)
        << command;
  }
  // Every session setting that changes the reading is listed.
  EXPECT_NE(RunCli({"show", "--help"}).out.find("standard_conforming_strings=on|off"),
            std::string::npos);
  const Result version = RunCli({"--version"});
  EXPECT_EQ(version.status, 0);
  // rfind with position 0 matches only at the start, so this checks that the output begins with
  // the program name.
  EXPECT_EQ(version.out.rfind("dbrunner-statements ", 0), 0u) << version.out;
  // Both a missing command and an unknown one are usage errors.
  EXPECT_EQ(RunCli({}).status, 2);
  EXPECT_EQ(RunCli({"lint", "x"}).status, 2);
}

}  // namespace
}  // namespace dbrunner
