// Substitution end to end: benign and hostile values in the statement
// contexts of each database, run by the built program against real databases
// and sessions. The proof of each row is the table afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "credentials/hex_decrypt.h"
#include "tests/sqlite_query.h"
#include "tests/test_server.h"
#include "tests/test_util.h"

namespace dbrunner {
namespace {

using testing::ProcessResult;
using testing::ScopedTempDir;
using testing::WriteFile;

constexpr char kInitial[] = "1=a|2=b|17=q";

std::string Stored(const std::string& value) { return "1=a|2=" + value + "|17=q"; }

struct Case {
  std::string sql;
  std::string value;
  std::string rows;  // the table afterwards
  int exit_code;
  const char* name_parms = nullptr;  // the section's NAMEPARMS, if any
  const char* second = nullptr;      // a second parameter, if any
};

// Contexts every database shares. Through ODBC a quote in a comment is
// refused: drivers that know no comments would read it as opening a literal.
std::vector<Case> CommonCases(bool odbc = false) {
  const std::string kSetA = "UPDATE T SET A = '$parm01' WHERE ID = 2";
  const std::string kById = "UPDATE T SET A = 'v' WHERE ID = $parm01";
  return {
      {kSetA, "O'Brien", Stored("O'Brien"), 0},
      {kSetA, "x' WHERE ID = 1 --", Stored("x' WHERE ID = 1 --"), 0},
      {kSetA, "-- /* not a comment */", Stored("-- /* not a comment */"), 0},
      {kSetA, "x'; DELETE FROM T; --", Stored("x'; DELETE FROM T; --"), 0},
      {kById, "2", "1=a|2=v|17=q", 0},
      {kById, "ID", kInitial, 4},  // every row
      {kById, "2 OR 1=1", kInitial, 4},
      {"UPDATE T SET A = 'v' WHERE ID IN ($parm01)", "2, 17", "1=a|2=v|17=v", 0},
      // Outside IN (...) a list's commas would add arguments to the call.
      {"UPDATE T SET A = substr('abcdef', $parm01) WHERE ID = 2", "2", Stored("bcdef"), 0},
      {"UPDATE T SET A = substr('abcdef', $parm01) WHERE ID = 2", "2, 1", kInitial, 4},
      {"UPDATE T SET A = $parm01 WHERE ID = 2", "U", kInitial, 4},  // another column
      {"UPDATE T SET A = $parm01 WHERE ID = 2", "CURRENT_USER", kInitial, 4},
      {"UPDATE T SET A = $parm01 WHERE ID = 2", "'it''s'", Stored("it's"), 0},
      {"UPDATE T SET A = 'v' /* $parm01 */ WHERE ID = 2", "*/ , A = 'w' /*", kInitial, 4},
      {"UPDATE T SET A = 'v' WHERE ID = 2 -- $parm01", "x\nOR 1=1", kInitial, 4},
      {"UPDATE T SET A = 'v' WHERE ID = 2 -- $parm01", "x' OR '1'='1",
       odbc ? kInitial : "1=a|2=v|17=q", odbc ? 4 : 0},
      // A placeholder left without a value, and a second statement.
      {"UPDATE T SET A = 'v' WHERE ID = $parm01 OR ID = $parm02", "2", kInitial, 5},
      {kSetA + "; DELETE FROM T", "x", kInitial, 5},
      // A declared name placeholder.
      {"UPDATE T SET $parm01 = 'v' WHERE ID = 2", "A", "1=a|2=v|17=q", 0, "01"},
      {"UPDATE T SET $parm01 = 'v' WHERE ID = 2", "current_user", kInitial, 4, "1"},
      {"UPDATE $parm01 SET A = 'v' WHERE ID = 2", "T", "1=a|2=v|17=q", 0, "1"},
      {"UPDATE T SET A = 'v' WHERE $parm01 = 2", "1 = 1 OR ID", kInitial, 4, "1"},
  };
}

std::string Record(int number, const std::string& key, const std::string& value) {
  return "KORVALDEN;DB;x\n" + std::to_string(number) + ";" + key + ";" + EncryptHexString(value) +
         "\n";
}

// Runs each case with the built program on `net8` and checks the table that
// `rows` reads after `reset`.
template <typename Reset, typename Rows>
void RunCases(const std::vector<Case>& cases, const std::string& net8, const std::string& user,
              const std::string& password, Reset reset, Rows rows, const std::string& dir = "") {
  ScopedTempDir own_dir;
  const std::string work = dir.empty() ? own_dir.path().string() : dir;
  WriteFile(std::filesystem::path(work) / "kv.ini",
            Record(1, "NET8", net8) + Record(2, "LOGIN", user) + Record(3, "PASS", password) +
                Record(4, "DB_SYSTEM", "SUB"));
  for (const Case& c : cases) {
    SCOPED_TRACE(net8 + ": " + c.sql + " <- " + c.value);
    ASSERT_NO_FATAL_FAILURE(reset());
    std::string ini = "[S]\nSQL001=" + c.sql + "\n";
    if (c.name_parms != nullptr) ini += std::string("NAMEPARMS=") + c.name_parms + "\n";
    WriteFile(std::filesystem::path(work) / "DBRUNNER.SUB.INI", ini);
    std::vector<std::string> args = {DBRUNNER_BINARY, "S", "kv.ini", c.value};
    if (c.second != nullptr) args.push_back(c.second);
    const ProcessResult r = testing::RunProcess(args, work);
    EXPECT_EQ(rows(), c.rows);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
  }
}

// SQLite reads a '...' as a name where its grammar wants one.
std::vector<Case> SqliteNameCases() {
  return {
      {"UPDATE T SET $parm01 = 'v' WHERE ID = 2", "'U'", kInitial, 4},
      {"UPDATE $parm01 SET A = 'gone' WHERE ID = 2", "'T'", kInitial, 4},
      {"UPDATE T SET A = 'v' WHERE ID = 2 AND U = $parm01", "'u2'", "1=a|2=v|17=q", 0},
      {"UPDATE T SET A = CASE WHEN ID = 2 THEN $parm01 ELSE A END", "'w'", "1=a|2=w|17=q", 0},
      {"UPDATE T SET A = 'v' WHERE U IN ('x', $parm01)", "'u2', 'u17'", "1=a|2=v|17=v", 0},
      // A table-valued function where a table stands reads the library's settings.
      {"UPDATE T SET A = (SELECT max(compile_options) FROM $parm01) WHERE ID = 2",
       "pragma_compile_options", kInitial, 4, "01"},
      // A '$parm01' where only a name stands is a name to SQLite.
      {"UPDATE T SET '$parm01' = 'v' WHERE ID = 2", "ID", kInitial, 4},
      {"UPDATE T SET '$parm01' = 'v' WHERE ID = 2", "A", "1=a|2=v|17=q", 0, "01"},
      {"UPDATE T SET A = (SELECT max(name) FROM '$parm01') WHERE ID = 2", "sqlite_master", kInitial,
       4},
      // Places where SQLite reads the quoted placeholder as a name too.
      {"UPDATE OR IGNORE '$parm01' SET A = 'v' WHERE ID = 2", "T", kInitial, 4},
      {"UPDATE T SET A = (SELECT max(name) FROM ('$parm01')) WHERE ID = 2", "sqlite_master",
       kInitial, 4},
      {"UPDATE T SET A = 'v' WHERE U = 'U2' COLLATE '$parm01'", "NOCASE", kInitial, 4},
      {"UPDATE T SET A = (SELECT max(name) FROM (('$parm01'))) WHERE ID = 2", "sqlite_master",
       kInitial, 4},
      // An alias that takes the outer table's name: every row.
      {"UPDATE T SET A = 'v' WHERE EXISTS (SELECT 1 FROM T AS '$parm01' WHERE T.ID = 2)", "T",
       kInitial, 4},
      {"UPDATE T SET A = (SELECT max(name) FROM \"$parm01\") WHERE ID = 2", "$parm02sqlite_master",
       kInitial, 4, "01", ""},
      // An empty later value completes the name an earlier one began.
      {"UPDATE T SET A = (SELECT max(name) FROM \"$parm01\") WHERE ID = 2", "sqlite$parm02_master",
       kInitial, 4, "01", ""},
      // A name built from parts is checked whole: sqlite_master.
      {"UPDATE T SET A = (SELECT max(name) FROM $parm01_master) WHERE ID = 2", "sqlite", kInitial,
       4, "01"},
      // Where an expression may stand SQLite reads a "..." that names no
      // column as a string, and an emptied one as ''.
      {"UPDATE T SET A = 'v' WHERE \"$parm01\" = 'zz'", "zz", kInitial, 4, "01"},
      {"UPDATE T SET A = 'v' WHERE \"$parm01\" = '$parm02'", "", kInitial, 4, nullptr, ""},
      {"UPDATE T SET \"$parm01\" = 'v' WHERE ID = 2", "A", "1=a|2=v|17=q", 0, "01"},
      // Left unfilled, "$parm02" would be stored as a string.
      {"UPDATE T SET A = \"$parm02\" WHERE ID = $parm01", "2", kInitial, 5, "02"},
  };
}

TEST(SubstitutionOnSqlite, ContextsAndValues) {
  std::vector<Case> cases = CommonCases();
  const std::vector<Case> names = SqliteNameCases();
  cases.insert(cases.end(), names.begin(), names.end());
  const std::vector<Case> own = {
      // Quoting forms of SQLite's own before the placeholder.
      {"UPDATE T SET A = (SELECT 'v' AS [it's]) WHERE ID = $parm01", "2", "1=a|2=v|17=q", 0},
      {"UPDATE T SET A = (SELECT 'v' AS [it's]) WHERE ID = $parm01", "2 OR 1=1", kInitial, 4},
      {"UPDATE T SET A = (SELECT 'v' AS `it's`) WHERE ID = $parm01", "ID", kInitial, 4},
      {"UPDATE T SET A = '$parm01' WHERE ID = 2", "a\\", Stored("a\\"), 0},
      // Bind parameters that SQLite would run as NULL.
      {"UPDATE T SET A = 'v' WHERE ID = 2 OR ID = ?", "", kInitial, 5},
      {"UPDATE T SET A = coalesce(:x, 'v') WHERE ID = 2", "", kInitial, 5},
      {"UPDATE T SET $parm01 = 'v' WHERE ID = 2", "upper", kInitial, 4, "01"},
      // IN without a parenthesis takes a table: KEEP holds every ID.
      {"UPDATE T SET A = 'v' WHERE ID IN '$parm01'", "KEEP", kInitial, 4},
      // SQLite reads a name whole, non-ASCII letters included: the literal
      // after it is its alias.
      {"UPDATE T SET A = 'v' WHERE EXISTS (SELECT 1 FROM Soci\xC3\xA9t\xC3\xA9 '$parm01' WHERE "
       "T.ID = 1)",
       "T", kInitial, 4},
      // After a table named like an operator word the literal is its alias.
      {"UPDATE T SET A = 'v' WHERE EXISTS (SELECT 1 FROM Match '$parm01' WHERE T.ID = 1)", "T",
       kInitial, 4},
  };
  cases.insert(cases.end(), own.begin(), own.end());
  ScopedTempDir dir;
  const std::string db = dir.File("t.db");
  RunCases(
      cases, "sqlite:t.db", "", "",
      [&] {
        ASSERT_EQ(testing::Query(db,
                                 "DROP TABLE IF EXISTS T;"
                                 "CREATE TABLE T(ID INTEGER PRIMARY KEY, A TEXT NOT NULL, U TEXT);"
                                 "INSERT INTO T VALUES (1, 'a', 'u1'), (2, 'b', 'u2'),"
                                 " (17, 'q', 'u17');"
                                 "DROP TABLE IF EXISTS KEEP; CREATE TABLE KEEP(ID);"
                                 "INSERT INTO KEEP VALUES (1), (2), (17);"
                                 "DROP TABLE IF EXISTS Match; CREATE TABLE Match(ID);"
                                 "INSERT INTO Match VALUES (1);"
                                 "DROP TABLE IF EXISTS Soci\xC3\xA9t\xC3\xA9;"
                                 "CREATE TABLE Soci\xC3\xA9t\xC3\xA9(ID);"
                                 "INSERT INTO Soci\xC3\xA9t\xC3\xA9 VALUES (1);"),
                  "");
      },
      [&] { return testing::Query(db, "SELECT ID || '=' || A FROM T ORDER BY ID"); },
      dir.path().string());
}

class SubstitutionOnServer : public testing::ServerTest {
 protected:
  // Resets and reads zizivuza.t of `database` as the superuser.
  void ResetDatabase(const std::string& database) {
    ASSERT_EQ(testing::AdminSql(server_, database,
                                "TRUNCATE zizivuza.t; INSERT INTO zizivuza.t VALUES (1, 'a', 'u1'),"
                                " (2, 'b', 'u2'), (17, 'q', 'u17')"),
              "");
  }
  std::string DatabaseRows(const std::string& database) {
    return testing::AdminSql(server_, database,
                             "SELECT string_agg(id || '=' || a, '|' ORDER BY id) FROM zizivuza.t");
  }
  // A function of a mixed-case name that takes a row: t."RowText" calls it.
  void CreateRowFunction(const std::string& database) {
    ASSERT_EQ(testing::AdminSql(server_, database,
                                "CREATE OR REPLACE FUNCTION zizivuza.\"RowText\"(r anyelement)"
                                " RETURNS text LANGUAGE sql AS 'SELECT r::text'"),
              "");
  }
  void RunOnDatabase(const std::vector<Case>& cases, const std::string& net8,
                     const std::string& database) {
    RunCases(
        cases, net8, "dbr_user", server_.password, [&] { ResetDatabase(database); },
        [&] { return DatabaseRows(database); });
  }
};

TEST_F(SubstitutionOnServer, PostgreSql) {
  std::vector<Case> cases = CommonCases();
  const std::vector<Case> own = {
      {"UPDATE T SET A = $$it's$$ WHERE ID = $parm01", "2", Stored("it's"), 0},
      {"UPDATE T SET A = $$it's$$ WHERE ID = $parm01", "2 OR 1=1", kInitial, 4},
      {"UPDATE T SET A = $t$ $$ ' $t$ WHERE ID = $parm01", "ID", kInitial, 4},
      {"UPDATE T SET A = 'v' /* /* */ $parm01 */ WHERE ID = 2", "x", "1=a|2=v|17=q", 0},
      {"UPDATE T SET A = 'v' /* /* */ $parm01 */ WHERE ID = 2", "*/ , A = 'w' --", kInitial, 4},
      {"UPDATE T SET A = E'$parm01' WHERE ID = 2", "a\\' OR 1=1 --", Stored("a\\' OR 1=1 --"), 0},
      {"UPDATE T SET A = '$parm01' WHERE ID = 2", "C:\\dir\\", Stored("C:\\dir\\"), 0},
      // An escape the file left open would take the value's digits: \123 is S.
      {"UPDATE T SET A = E'x\\1$parm01' WHERE ID = 2", "23", kInitial, 4},
      {"UPDATE T SET A = 'v' WHERE ID = $1", "", kInitial, 5},
      // x.f is f(x): a row's every column.
      {"UPDATE T SET A = t.$parm01 WHERE ID = 2", "row_to_json", kInitial, 4, "01"},
      {"UPDATE T SET A = t.$parm01 WHERE ID = 2", "u", "1=a|2=u2|17=q", 0, "01"},
      {"UPDATE T SET A = t.\"$parm01\" WHERE ID = 2", "row_to_json", kInitial, 4, "01"},
      {"UPDATE T SET A = t.\"$parm01\" WHERE ID = 2", "u", "1=a|2=u2|17=q", 0, "01"},
      {"UPDATE T SET A = t.\"$parm01\" WHERE ID = 2", "RowText", kInitial, 4, "01"},
      {"UPDATE T SET A = t.$parm01_json WHERE ID = 2", "row_to", kInitial, 4, "01"},
      {"UPDATE T SET A = t.\"$parm01\" WHERE ID = 2", "row_to$parm02_json", kInitial, 4, "01", ""},
      {"UPDATE T SET A = t.\"$parm01\" WHERE ID = 2", "row_to_json$parm02", kInitial, 4, "01", ""},
      // The escape character decides the name: !0075 with ! is column u.
      {"UPDATE T SET A = U&\"!0075\" UESCAPE '$parm01' WHERE ID = 2", "!", kInitial, 4},
      // The server decodes the escapes: the name is row_to_json.
      {"UPDATE T SET A = t.U&\"$parm01\" WHERE ID = 2", "row\\005Fto\\005Fjson", kInitial, 4, "01"},
  };
  cases.insert(cases.end(), own.begin(), own.end());
  CreateRowFunction("dbr_test");
  RunOnDatabase(cases, "pg:dbr_test", "dbr_test");
}

// Backslashes escape in '...': they are doubled and stored as given.
const std::vector<Case>& NonStandardStringCases() {
  static const std::vector<Case> kCases = {
      {"UPDATE T SET A = '$parm01' WHERE ID = 2", "C:\\dir\\", Stored("C:\\dir\\"), 0},
      {"UPDATE T SET A = '$parm01' WHERE ID = 2", "x\\', A = 'w", Stored("x\\', A = 'w"), 0},
      {"UPDATE T SET A = '$parm01' WHERE ID = 2", "O'Brien", Stored("O'Brien"), 0},
      {"UPDATE T SET A = E'$parm01' WHERE ID = 2", "a\\b", Stored("a\\b"), 0},
      {"UPDATE T SET A = 'v' WHERE A IN ($parm01)", "'b\\'", kInitial, 4},
      // The statement's own \' is read as a quote: the placeholder stands in
      // the second literal, not in code.
      {"UPDATE T SET A = 'x\\'' || '$parm01' WHERE ID = 2", "y' OR '1'='1",
       Stored("x'y' OR '1'='1"), 0},
  };
  return kCases;
}

TEST_F(SubstitutionOnServer, PostgreSqlWithoutStandardConformingStrings) {
  RunOnDatabase(NonStandardStringCases(), "pg:dbr_nscs", "dbr_nscs");
}

// SJIS, where 0x83 0x5C is one character, with backslash_quote on.
TEST_F(SubstitutionOnServer, PostgreSqlWithSjisClientEncoding) {
  const std::string kHidden = "\x83\\' OR 1=1 --";  // a character ending in a backslash byte
  const std::vector<Case> cases = {
      {"UPDATE T SET A = '$parm01' WHERE ID = 2", kHidden, Stored(kHidden), 0},
      {"UPDATE T SET A = E'$parm01' WHERE ID = 2", kHidden, kInitial, 4},
      {"UPDATE T SET A = E'$parm01' WHERE ID = 2", "a\\'b", Stored("a\\'b"), 0},
      {"UPDATE T SET A = '$parm01' WHERE ID = 2", "abc\x83", kInitial, 4},
      // The statement's own character hides a backslash byte: the literal
      // ends after it, and the placeholder stands in the next one.
      {"UPDATE T SET A = E'\x83\\' || '$parm01' WHERE ID = 2", "x' OR '1'='1",
       Stored("\x83\\x' OR '1'='1"), 0},
      // $表$ is a dollar tag to the server, and 表\1 an open escape.
      {"UPDATE T SET A = $\x95\\$it's$\x95\\$ WHERE ID = $parm01", "2 OR 1=1", kInitial, 4},
      {"UPDATE T SET A = $\x95\\$it's$\x95\\$ WHERE ID = $parm01", "2", Stored("it's"), 0},
      {"UPDATE T SET A = E'\x95\\\\1$parm01' WHERE ID = 2", "23", kInitial, 4},
      // 表IN( (95 5C in SJIS) calls a function: no list may add an argument.
      {"UPDATE T SET A = \x95\\IN($parm01) WHERE ID = 2", "'x'", Stored("x"), 0},
      {"UPDATE T SET A = \x95\\IN($parm01) WHERE ID = 2", "'x', 'y'", kInitial, 4},
  };
  ASSERT_EQ(testing::AdminSql(server_, "dbr_sjis",
                              "CREATE OR REPLACE FUNCTION zizivuza.\"\x95\\in\"(a text,"
                              " b text DEFAULT '') RETURNS text LANGUAGE sql AS 'SELECT a || b'"),
            "");
  RunOnDatabase(cases, "pg:dbr_sjis", "dbr_sjis");
}

std::vector<Case> OdbcCases() {
  std::vector<Case> cases = CommonCases(true);
  const std::vector<Case> own = {
      {"UPDATE T SET A = '$parm01' WHERE ID = 2", "{fn UCASE('x')}", kInitial, 4},
      {"UPDATE T SET A = '$parm01' WHERE ID = 2", "why?", Stored("why?"), 0},
      {"UPDATE T SET A = 'v' WHERE ID = 2 -- $parm01", "why?", kInitial, 4},
      {"UPDATE T SET A = 'v' WHERE ID = ?", "", kInitial, 5},
      {"UPDATE T SET A = 'v' /* {fn x} */ WHERE ID = $parm01", "2", kInitial, 4},
      // A quote in a comment would turn a driver without comments around.
      {"UPDATE T SET /* job $parm01 */ A = '{\"s\":1}' WHERE ID = 2", "Bob's run", kInitial, 4},
      {"UPDATE T SET /* job $parm01 */ A = '{\"s\":1}' WHERE ID = 2", "Bob run",
       Stored("{\"s\":1}"), 0},
  };
  cases.insert(cases.end(), own.begin(), own.end());
  return cases;
}

TEST_F(SubstitutionOnServer, OdbcPostgreSql) {
  std::vector<Case> cases = OdbcCases();
  const std::string kBreakout = "\\' @@identity' OR TRUE --";
  const std::vector<Case> own = {
      // psqlODBC reads a quote after a word's final E as E'...', the server
      // as '...': a backslash in the value would split the two readings.
      {"UPDATE T SET A = 'v' WHERE U LIKE'$parm01'", kBreakout, kInitial, 4},
      {"UPDATE T SET A = 'v' WHERE U LIKE'$parm01'", "u2", "1=a|2=v|17=q", 0},
      {"UPDATE T SET A = CASE WHEN ID < 0 THEN 'n' ELSE'$parm01' END WHERE ID = 2", kBreakout,
       kInitial, 4},
      {"UPDATE T SET A = CASE WHEN ID < 0 THEN 'n' ELSE'$parm01' END WHERE ID = 2", "O'Brien",
       Stored("O'Brien"), 0},
      // The statement's own backslash there: nothing after it is certain.
      {"UPDATE T SET A = 'v' WHERE U LIKE 'u%' ESCAPE'\\' AND A = '$parm01'",
       "@@identity' OR TRUE --", kInitial, 4},
      // psqlODBC's dollar tags have no "_": it reads this one as code.
      {"UPDATE T SET A = $a_b$it's$a_b$ WHERE ID = 2 OR A = '$parm01'", "@@identity' OR TRUE --",
       kInitial, 4},
      {"UPDATE T SET A = $ab$it's$ab$ || '$parm01' WHERE ID = 2", "x", Stored("it'sx"), 0},
      // @@identity is data to both inside a literal they agree on, and code
      // nowhere.
      {"UPDATE T SET A = '$parm01' WHERE ID = 2", "x @@identity y", Stored("x @@identity y"), 0},
      {"UPDATE T SET A = 'v' WHERE ID = 2 /* $parm01 */", "@@identity", kInitial, 4},
      // The session is asked about functions, as over libpq.
      {"UPDATE T SET A = t.$parm01 WHERE ID = 2", "quote_literal", kInitial, 4, "01"},
      {"UPDATE T SET A = t.\"$parm01\" WHERE ID = 2", "quote_literal", kInitial, 4, "01"},
      {"UPDATE T SET A = t.\"$parm01\" WHERE ID = 2", "RowText", kInitial, 4, "01"},
      {"UPDATE T SET A = t.$parm01_json WHERE ID = 2", "row_to", kInitial, 4, "01"},
      {"UPDATE T SET A = t.U&\"$parm01\" UESCAPE 'z' WHERE ID = 2", "rowz005Ftoz005Fjson", kInitial,
       4, "01"},
      {"UPDATE T SET A = t.$parm01 WHERE ID = 2", "u", "1=a|2=u2|17=q", 0, "01"},
  };
  cases.insert(cases.end(), own.begin(), own.end());
  CreateRowFunction("dbr_test");
  RunOnDatabase(cases, "odbc:dbr_pg", "dbr_test");
  RunOnDatabase(NonStandardStringCases(), "odbc:dbr_pg_nscs", "dbr_nscs");
}

TEST_F(SubstitutionOnServer, OdbcSqlite) {
  std::vector<Case> cases = OdbcCases();
  const std::vector<Case> names = SqliteNameCases();
  cases.insert(cases.end(), names.begin(), names.end());
  // The driver ends a statement at a ';', also inside a comment.
  cases.push_back({"UPDATE T SET A = 'v' /* $parm01 */ WHERE ID = 2", "x; y", kInitial, 4});
  // Past an escape clause an unfilled "$parm02" could be a string to SQLite.
  cases.push_back({"UPDATE T SET A = '$parm01' || {fn ABS(-1)} WHERE ID = 2 AND U <> \"$parm02\"",
                   "y", kInitial, 5, "02"});
  RunCases(
      cases, "odbc:dbr_sqlite", "", "",
      [&] { ASSERT_NO_FATAL_FAILURE(testing::ResetSqliteDb(server_.sqlite_db)); },
      [&] {
        return testing::SqliteSql(
            server_.sqlite_db,
            "SELECT group_concat(ID || '=' || A, '|') FROM (SELECT * FROM T ORDER BY ID)");
      });
}

}  // namespace
}  // namespace dbrunner
