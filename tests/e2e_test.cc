// End to end: the built program in a temporary directory, with a real SQLite
// database, credential file and statement file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "credentials/credential_text.h"
#include "tests/sqlite_query.h"
#include "tests/test_util.h"

namespace dbrunner {
namespace {

using testing::ProcessResult;
using testing::Query;
using testing::ScopedTempDir;
using testing::WriteFile;

// Each test gets its own temporary directory holding t.db with three rows and a credential file
// kv.ini that points at it, so no test sees another's changes.
class EndToEnd : public ::testing::Test {
 protected:
  EndToEnd() {
    db_ = dir_.File("t.db");
    // U is UNIQUE so that setting it to 'u2' on row 1 breaks a constraint, and ID 17 makes the
    // substituted $parm01 plainly visible in the row it selects.
    Query(db_,
          "CREATE TABLE T(ID INTEGER PRIMARY KEY, A TEXT NOT NULL, U TEXT UNIQUE);"
          "INSERT INTO T(ID, A, U) VALUES (1, 'a', 'u1'), (2, 'b', 'u2'), (17, 'q', 'u17');");
    WriteCredentials("sqlite:t.db");
  }

  // The password holds a slash, an at sign, a semicolon and both kinds of quote, so any splitting
  // or quoting of the credential line shows in the diagnostic output; `eol` lets a test write CRLF
  // line ends.
  void WriteCredentials(const std::string& net8, const std::string& eol = "\n") {
    WriteFile(dir_.File("kv.ini"),
              CredentialFileText({net8, "scott", "p/w@x;'\" y", "SQLITE"}, eol));
  }
  // Writes the exact upper-case name; other spellings are written directly by the test that checks
  // them.
  void WriteStatements(const std::string& ini) { WriteFile(dir_.File("DBRUNNER.SQLITE.INI"), ini); }

  // The program runs with the temporary directory as its working directory, so the relative names
  // kv.ini, t.db and the statement file all resolve there.
  ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), DBRUNNER_BINARY);
    return testing::RunProcess(args, dir_.path());
  }

  // The expected values, such as "1=a|2=b|17=q", show each row as ID=A with rows joined by '|'.
  std::string Rows() { return Query(db_, "SELECT ID || '=' || A FROM T ORDER BY ID"); }

  ScopedTempDir dir_;
  std::string db_;
};

TEST_F(EndToEnd, UpdatesTheRowAndCommits) {
  // CRLF line ends and a statement split over SQL001 to SQL003; $parm01 takes the first value
  // after the credential file ("17") and $parm02 the second.
  WriteStatements(
      "[SETA]\r\nSQL001=UPDATE T\r\nSQL002=SET A = '$parm02'\r\n"
      "SQL003=WHERE ID = $parm01;\r\n");
  ProcessResult r = Run({"SETA", "kv.ini", "17", "new value"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Rows(), "1=a|2=b|17=new value");
}

TEST_F(EndToEnd, CrLfCredentialFileAndDiagnosticMode) {
  WriteCredentials("sqlite:t.db", "\r\n");
  WriteStatements("[SETA]\nSQL001=UPDATE T SET A = 'z' WHERE ID = $parm01\n");
  // "/D" sits between the credential file and the value, yet "2" still becomes $parm01, so the
  // flag is not counted as a parameter.
  ProcessResult r = Run({"SETA", "kv.ini", "/D", "2"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            " Parm = '2'\n"
            "\n DB-Informationen:\n"
            "  DbSys    = 'SQLITE'\n"
            "  DbName   = 'sqlite:t.db'\n"
            "  Benutzer = 'scott'\n"
            "  Passwort = 'p/w@x;'\" y'\n"
            "\nStr GetIniValues\n"
            "\nSQL-Statement :\n"
            "' UPDATE T SET A = 'z' WHERE ID = $parm01'\n\n"
            "\nSQL-Statement modifiziert:\n"
            "' UPDATE T SET A = 'z' WHERE ID = 2'\n\n"
            "\n SQL-Fehler : 0\n");
  EXPECT_EQ(Rows(), "1=a|2=z|17=q");
}

TEST_F(EndToEnd, OutcomesAndExitStatuses) {
  struct Row {
    const char* name;
    std::string ini;
    std::vector<std::string> args;
    int exit_code;
    std::string out;
  };
  const std::string kUpdate = "[S]\nSQL001=UPDATE T SET A = '$parm01' WHERE ID = 1\n";
  // A negative status leaves as its low eight bits, as a POSIX exit status keeps them: -1 gives
  // 255 and -2067 gives 237 (256 - 19).
  const Row kRows[] = {
      {"too few arguments", kUpdate, {"S", "kv.ini"}, 1, ""},
      {"no such section", kUpdate, {"NONE", "kv.ini", "x"}, 3, ""},
      {"gap before SQL001", "[S]\nSQL002=UPDATE T SET A = 'x'\n", {"S", "kv.ini", "x"}, 3, ""},
      {"no such table (-1)",
       "[S]\nSQL001=UPDATE NOPE SET A = 'x'\n",
       {"S", "kv.ini", "x"},
       255,
       ""},
      {"unique violation (-2067)",
       "[S]\nSQL001=UPDATE T SET U = 'u2' WHERE ID = 1\n",
       {"S", "kv.ini", "x"},
       237,
       ""},
      {"two statements refused before anything runs",
       "[S]\nSQL001=UPDATE T SET A = 'x' WHERE ID = 1; DELETE FROM T\n",
       {"S", "kv.ini", "x"},
       5,
       "Anweisung abgelehnt: mehr als eine Anweisung\n"},
      {"value that breaks out of code is refused",
       "[S]\nSQL001=UPDATE T SET A = 'x' WHERE ID = $parm01\n",
       {"S", "kv.ini", "1 OR 1=1"},
       4,
       "Unzulaessiger Wert fuer Platzhalter $parm01\n"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    WriteStatements(row.ini);
    ProcessResult r = Run(row.args);
    EXPECT_EQ(r.exit_code, row.exit_code);
    // With too few arguments, the output is not compared.
    if (row.exit_code != 1) {
      EXPECT_EQ(r.out, row.out);
    }
    EXPECT_EQ(r.err, "");
    // Every case, the unique violation included, must leave the table exactly as the fixture made
    // it.
    EXPECT_EQ(Rows(), "1=a|2=b|17=q");
  }
}

TEST_F(EndToEnd, QuoteInValueStaysInsideItsLiteral) {
  WriteStatements("[S]\nSQL001=UPDATE T SET A = 'new' WHERE A = '$parm01'\n");
  // The quote in the value must stay inside its literal, so WHERE A = '…' matches no row and
  // nothing changes, while exit status 0 shows the run itself succeeded.
  ProcessResult r = Run({"S", "kv.ini", "x' OR '1'='1"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(Rows(), "1=a|2=b|17=q");

  WriteStatements("[S]\nSQL001=UPDATE T SET A = '$parm01' WHERE ID = 2\n");
  r = Run({"S", "kv.ini", "O'Brien"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(Rows(), "1=a|2=O'Brien|17=q");
}

TEST_F(EndToEnd, ConnectionFailuresReportTheirStatus) {
  struct Row {
    const char* net8;
    int exit_code;
    std::string out;
  };
  // The exit statuses are these statuses modulo 256: -14 gives 242, -12154 gives 134 and -9999
  // gives 241.
  const Row kRows[] = {
      {"sqlite:missing.db", 242, "dbConnect_Status: -14\n"},
      {"", 134, "dbConnect_Status: -12154\n"},
      // A net service name, and no Oracle client on this machine.
      {"KORV11", 241, "dbConnect_Status: -9999\n"},
  };
  WriteStatements("[S]\nSQL001=UPDATE T SET A = 'x'\n");
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.net8);
    WriteCredentials(row.net8);
    // Diagnostic lines come first, so only the tail of the output is compared.
    ProcessResult r = Run({"S", "kv.ini", "/D"});
    EXPECT_EQ(r.exit_code, row.exit_code);
    ASSERT_GE(r.out.size(), row.out.size());
    EXPECT_EQ(r.out.substr(r.out.size() - row.out.size()), row.out);
  }
  // A failed connection to a missing file must not leave a new database behind.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "missing.db"));
  EXPECT_EQ(Rows(), "1=a|2=b|17=q");
}

TEST_F(EndToEnd, StatementFileNameIgnoresCaseAsOnWindows) {
  // A file brought from Windows, where DBRUNNER.SQLITE.INI names it too.
  WriteFile(dir_.File("dbrunner.Sqlite.ini"), "[S]\nSQL001=UPDATE T SET A = 'w' WHERE ID = 1\n");
  ProcessResult r = Run({"S", "kv.ini", "x"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(Rows(), "1=w|2=b|17=q");
  if (std::getenv("DBRUNNER_TEST_PROGRAM_DIR") != nullptr) return;  // one name on Windows

  // A second spelling makes the name ambiguous: neither file is read.
  WriteFile(dir_.File("DBRUNNER.sqlite.INI"), "[S]\nSQL001=UPDATE T SET A = 'v' WHERE ID = 2\n");
  // Two spellings that match without regard to case give the same status 3 as a missing section.
  r = Run({"S", "kv.ini", "x"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Rows(), "1=w|2=b|17=q");
  // The exact name wins over both.
  WriteStatements("[S]\nSQL001=UPDATE T SET A = 'u' WHERE ID = 17\n");
  r = Run({"S", "kv.ini", "x"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(Rows(), "1=w|2=b|17=u");
}

}  // namespace
}  // namespace dbrunner
