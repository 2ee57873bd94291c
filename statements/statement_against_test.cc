// check --against on real databases: what each rejects is reported at the
// section's first piece, with the database's own message, and nothing of any
// statement is executed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "credentials/hex_decrypt.h"
#include "statements/statements_cli_run.h"
#include "tests/test_server.h"
#include "tests/test_util.h"

namespace dbrunner {
namespace {

using testing::ReadFile;
using testing::ScopedTempDir;
using testing::WriteFile;

using Result = testing::CliResult;

Result Check(const std::vector<std::string>& args) {
  std::vector<std::string_view> views = {"check", "--against"};
  views.insert(views.end(), args.begin(), args.end());
  return testing::RunStatementsCli(views);
}

std::string Credentials(const std::string& net8, const std::string& user,
                        const std::string& password) {
  std::string file;
  int number = 1;
  for (const auto& [key, value] :
       {std::pair{"NET8", net8}, {"LOGIN", user}, {"PASS", password}, {"DB_SYSTEM", "X"}}) {
    file += "KORVALDEN;DB;x\r\n" + std::to_string(number++) + ";" + key + ";" +
            EncryptHexString(value) + "\r\n";
  }
  return file;
}

// Statements that would change every row if any of them ran, between ones
// each database rejects; placeholders inside quotes and in code places.
constexpr char kStatements[] =
    "[GOOD]\n"
    "SQL001=UPDATE T SET A = '$parm01'\n"
    "SQL002=WHERE ID = $parm02\n"
    "[NOTABLE]\n"
    "SQL001=UPDATE NO_SUCH_TABLE SET A = 'x'\n"
    "[NOCOLUMN]\n"
    "SQL001=UPDATE T SET NO_SUCH_COLUMN = 1\n"
    "[SYNTAX]\n"
    "SQL001=UPDATE T SETT A = 1\n"
    "[WIPE]\n"
    "SQL001=DELETE FROM T\n"
    "[ADD]\n"
    "SQL001=INSERT INTO T (ID, A, U) VALUES ($parm01, 'n', 'n')\n";

// The findings' lines and a part of each message, in order.
void ExpectRejected(const Result& r, const std::string& file,
                    const std::vector<std::pair<int, std::string>>& expected) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < r.out.size();) {
    const std::size_t end = r.out.find('\n', at);
    lines.push_back(r.out.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), expected.size()) << r.out << r.err;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string place = file + ":" + std::to_string(expected[i].first) + ": ";
    EXPECT_EQ(lines[i].substr(0, place.size()), place) << lines[i];
    EXPECT_NE(lines[i].find(expected[i].second), std::string::npos) << lines[i];
  }
  EXPECT_EQ(r.status, 1);
}

TEST(CheckAgainst, SqliteRejectsWhatWouldFailAndRunsNothing) {
  ScopedTempDir dir;
  const std::string db = dir.File("t.db");
  ASSERT_EQ(testing::SqliteSql(db,
                               "CREATE TABLE T (ID INTEGER PRIMARY KEY, A TEXT, U TEXT);"
                               "INSERT INTO T VALUES (1, 'a', 'u1'), (2, 'b', 'u2');"),
            "");
  const std::string before = ReadFile(db);
  WriteFile(dir.File("kv.ini"), Credentials("sqlite:" + db, "u", "p"));
  const std::string file = dir.File("DBRUNNER.X.INI");
  // A name comes from the job alone: that statement is left to the run.
  WriteFile(file, std::string(kStatements) +
                      "[TWO]\nSQL001=DELETE FROM T; DELETE FROM T\n"
                      "[NAMED]\nSQL001=UPDATE T SET $parm01 = 1\nNAMEPARMS=01\n");

  const Result r = Check({dir.File("kv.ini"), file});
  ExpectRejected(r, file,
                 {{5, "[NOTABLE] (status -1): no such table: NO_SUCH_TABLE"},
                  {7, "[NOCOLUMN] (status -1): no such column: NO_SUCH_COLUMN"},
                  {9, "[SYNTAX] (status -1): near \"SETT\": syntax error"},
                  {15, "dbrunner refuses to run this statement and ends with exit status 5"},
                  {15, "[TWO] (status -1): text after the first statement"}});
  EXPECT_EQ(r.err, file +
                       ":17: note: not prepared: a placeholder of [NAMED] stands for a name, "
                       "which only the job gives\n");
  // Not a byte of the database changed, and no journal is left behind.
  EXPECT_EQ(ReadFile(db), before);
  EXPECT_FALSE(std::filesystem::exists(db + "-journal"));
}

TEST(CheckAgainst, WithoutAConnectionNothingIsChecked) {
  ScopedTempDir dir;
  // DbName holds at most 40 characters.
  WriteFile(dir.File("kv.ini"), Credentials("sqlite:/nonexistent/missing.db", "u", "p"));
  WriteFile(dir.File("f.ini"), kStatements);
  const Result r = Check({dir.File("kv.ini"), dir.File("f.ini")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("cannot connect with " + dir.File("kv.ini") + " (status -14)"),
            std::string::npos)
      << r.err;
}

class CheckAgainstServer : public testing::ServerTest {};

TEST_F(CheckAgainstServer, PostgresqlRejectsWhatWouldFailAndRunsNothing) {
  ScopedTempDir dir;
  WriteFile(dir.File("kv.ini"), Credentials("pg:dbr_test", "dbr_user", server_.password));
  const std::string file = dir.File("DBRUNNER.X.INI");
  // A function PostgreSQL lacks, after the rejected statements: each one is
  // checked on its own, whatever failed before.
  WriteFile(file, std::string(kStatements) + "[NOFUNCTION]\nSQL001=UPDATE T SET A = NVL(A, 'x')\n");
  const Result r = Check({dir.File("kv.ini"), file});
  ExpectRejected(
      r, file,
      {{5, "[NOTABLE] (status -6944177): ERROR:  42P01: relation \"no_such_table\""},
       {7, "[NOCOLUMN] (status -42703): ERROR:  42703: column \"no_such_column\""},
       {9, "[SYNTAX] (status -42601): ERROR:  42601: syntax error"},
       {15, "[NOFUNCTION] (status -42883): ERROR:  42883: function nvl(text, unknown)"}});
  EXPECT_EQ(testing::PgRows(server_), testing::kInitialRows);
}

TEST_F(CheckAgainstServer, OdbcPreparesWithTheDriverAndSaysWhenItDefers) {
  ScopedTempDir dir;
  const std::string file = dir.File("DBRUNNER.X.INI");
  WriteFile(file, kStatements);

  // psqlODBC describes the statement on the server.
  WriteFile(dir.File("pg.ini"), Credentials("odbc:dbr_pg", "dbr_user", server_.password));
  const Result pg = Check({dir.File("pg.ini"), file});
  ExpectRejected(pg, file,
                 {{5, "[NOTABLE] (status -6944177): describe failed: 42P01"},
                  {7, "[NOCOLUMN] (status -42703): describe failed: 42703"},
                  {9, "[SYNTAX] (status -42601): describe failed: 42601"}});
  EXPECT_EQ(pg.err, "");
  EXPECT_EQ(testing::PgRows(server_), testing::kInitialRows);

  // The SQLite driver compiles a statement only when it runs: nothing to
  // report, a note that says why, and nothing run.
  WriteFile(dir.File("lite.ini"), Credentials("odbc:dbr_sqlite", "", ""));
  const Result lite = Check({dir.File("lite.ini"), file});
  EXPECT_EQ(lite.status, 0) << lite.out;
  EXPECT_NE(lite.err.find("may check a statement only when it runs"), std::string::npos)
      << lite.err;
  EXPECT_EQ(testing::SqliteRows(server_.sqlite_db), testing::kInitialRows);
}

}  // namespace
}  // namespace dbrunner
