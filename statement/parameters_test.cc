// Tests for the parameter substitution and the checks of the finished text.
#include "statement/parameters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/dialect.h"

namespace dbrunner {
namespace {

const Dialect kSqlite = DefaultDialect(SqlDialect::kSqlite);
const Dialect kPostgres = DefaultDialect(SqlDialect::kPostgres);
const Dialect kOracle = DefaultDialect(SqlDialect::kOracle);

Dialect PostgresWith(bool standard_conforming_strings, const char* encoding) {
  Dialect dialect = kPostgres;
  dialect.standard_conforming_strings = standard_conforming_strings;
  dialect.client_encoding = encoding;
  return dialect;
}

struct SubstitutionCase {
  std::string sql;
  std::vector<std::string> params;
  std::string expected;  // the text after substitution when not refused
  int refused;           // the refused placeholder, 0 when accepted
};

void ExpectSubstitution(const Dialect& dialect, const SubstitutionCase& row,
                        const NameParameters& names = {}) {
  SCOPED_TRACE("sql: " + row.sql + (row.params.empty() ? "" : " value: " + row.params.back()));
  std::string text = row.sql;
  int refused = -1;
  const std::int32_t status = ReplaceParameters(text, row.params, dialect, names, &refused);
  EXPECT_EQ(refused, row.refused);
  if (row.refused == 0) {
    EXPECT_EQ(status, 0);
    EXPECT_EQ(text, row.expected);
  } else {
    EXPECT_EQ(status, kStatusParameterRefused);
  }
}

TEST(ReplaceParameters, PlacesValuesAsBefore) {
  static const SubstitutionCase kCases[] = {
      {" UPDATE T SET A='$parm01' WHERE B='$parm02'",
       {"X", "Y"},
       " UPDATE T SET A='X' WHERE B='Y'",
       0},
      // Only the first occurrence of a placeholder is replaced.
      {"A='$parm01' B='$parm01'", {"X"}, "A='X' B='$parm01'", 0},
      {"A='$PARM01' B='$parm1'", {"X"}, "A='$PARM01' B='$parm1'", 0},
      {"A='$parm01' B=1$parm02", {"", ""}, "A='' B=1", 0},
      {"A='$parm011' B='$parm021'", {"X", "2"}, "A='X1' B='21'", 0},
      // The search runs on the text as changed, so a value can name a later placeholder.
      {"A='$parm01' B='$parm02'", {"$parm02", "Y"}, "A='Y' B='$parm02'", 0},
      {"A='$parm01' B='$parm02'", {"X"}, "A='X' B='$parm02'", 0},
      {"A=1", {"unused"}, "A=1", 0},
  };
  for (const Dialect& dialect : {kSqlite, kPostgres, kOracle}) {
    for (const auto& row : kCases) ExpectSubstitution(dialect, row);
  }
}

TEST(ReplaceParameters, NeverLooksPastTheNinetyNinthParameter) {
  std::vector<std::string> params;
  for (int i = 1; i <= 100; ++i) params.emplace_back("v") += std::to_string(i);
  params.back() = "x' OR '1'='1";  // would be refused if it were placed
  std::string text = "A='$parm99' B='$parm100'";
  int refused = -1;
  EXPECT_EQ(ReplaceParameters(text, params, kSqlite, {}, &refused), 0);
  EXPECT_EQ(refused, 0);
  // "$parm100" is $parm10 followed by "0".
  EXPECT_EQ(text, "A='v99' B='v100'");
}

// Places every dialect shares: '...', "...", comments, code.
TEST(ReplaceParameters, QuotesValuesForTheirPlaceInEveryDialect) {
  static const SubstitutionCase kCases[] = {
      {"SET A='$parm01'", {"O'Brien"}, "SET A='O''Brien'", 0},
      {"SET A=1 WHERE B='$parm01'", {"x' OR '1'='1"}, "SET A=1 WHERE B='x'' OR ''1''=''1'", 0},
      {"SET A='$parm01'", {"-- /* */"}, "SET A='-- /* */'", 0},
      // A quoted name is a name: its placeholder must be declared.
      {"SELECT \"$parm01\" FROM T", {"A"}, "", 1},
      {"SET A=1 -- job $parm01", {"x /* y */ 'z"}, "SET A=1 -- job x /* y */ 'z", 0},
      {"SET A=1 -- job $parm01", {"x\nDELETE FROM T"}, "", 1},
      {"SET A=1 -- job $parm01", {"x\r"}, "", 1},
      {"SET A=1 /* job $parm01 */", {"x -- 'y"}, "SET A=1 /* job x -- 'y */", 0},
      {"SET A=1 /* job $parm01 */", {"*/ DELETE FROM T /*"}, "", 1},
      {"SET A=1 /* job $parm01 */", {"a /* b"}, "", 1},
      {"SET A=1 /* job *$parm01 */", {"/x"}, "", 1},
      {"SET A='$parm01'", {std::string("a\0b", 3)}, "", 1},
  };
  for (const Dialect& dialect : {kSqlite, kPostgres, kOracle}) {
    for (const auto& row : kCases) ExpectSubstitution(dialect, row);
  }
}

// Code places take numbers, literals and lists of them; names only where
// declared.
TEST(ReplaceParameters, CodeTakesOnlyNumbersLiteralsAndLists) {
  static const SubstitutionCase kCases[] = {
      {"WHERE ID = $parm01", {"17"}, "WHERE ID = 17", 0},
      {"WHERE ID = $parm01", {"-3.5"}, "WHERE ID = -3.5", 0},
      {"WHERE ID = $parm01", {"+.5E-3"}, "WHERE ID = +.5E-3", 0},
      {"WHERE ID IN ($parm01)", {" 'a','b''c' , 3\t"}, "WHERE ID IN ( 'a','b''c' , 3\t)", 0},
      {"WHERE ID IN ($parm01)", {"1,2,3"}, "WHERE ID IN (1,2,3)", 0},
      {"A = 5 - $parm01", {"-1"}, "A = 5 - -1", 0},
      // Names: the column itself, another column, session data, a function.
      {"WHERE ID = $parm01", {"ID"}, "", 1},
      {"SET A = $parm01", {"U"}, "", 1},
      {"SET A = $parm01", {"CURRENT_USER"}, "", 1},
      {"SET A = $parm01", {"SYSDATE"}, "", 1},
      {"SET A = t.$parm01", {"row_to_json"}, "", 1},
      {"SET A = $parm01", {"a.b"}, "", 1},
      {"WHERE ID = $parm01", {"1; DROP TABLE t"}, "", 1},
      {"WHERE ID = $parm01", {"1 --"}, "", 1},
      {"WHERE ID = $parm01", {"1 OR 1=1"}, "", 1},
      {"WHERE ID = $parm01", {"1,,2"}, "", 1},
      {"WHERE ID = $parm01", {" "}, "", 1},
      {"WHERE ID = $parm01", {"'a"}, "", 1},
      {"WHERE ID = $parm01", {"1."}, "", 1},
      {"WHERE ID = $parm01", {"\"T\""}, "", 1},
      {"WHERE ID = $parm01", {"$x"}, "", 1},
      {"WHERE ID = $parm01", {"?"}, "", 1},
      {"WHERE ID = $parm01", {"\xC4"}, "", 1},
      // Values that would join the text beside them.
      {"UPDATE T_$parm01 SET A=1", {"1"}, "", 1},
      {"A = 5-$parm01", {"-1"}, "", 1},
      {"A = E$parm01", {"'x'"}, "", 1},
      {"A = 'a'$parm01", {"'b'"}, "", 1},
      {"A = $parm01.5", {"1"}, "", 1},
      // Removing the placeholder would join its neighbours into one mark.
      {"A = 5-$parm01-1", {""}, "", 1},
      {"A = 'a'$parm01'b'", {""}, "", 1},
      {"/* a*$parm01/ */ A = 1", {""}, "", 1},
      // The refused placeholder is named; the ones before it are placed.
      {"A='$parm01' AND B=$parm02", {"ok", "1 OR 1=1"}, "", 2},
      // A list only as whole items of IN (...): elsewhere its commas would
      // add arguments, columns or SQLite's LIMIT offset.
      {"WHERE ID NOT IN(1, /* c */ $parm01 -- d\n)",
       {"2, 3"},
       "WHERE ID NOT IN(1, /* c */ 2, 3 -- d\n)",
       0},
      {"SET A = GREATEST(ID - $parm01, 0)", {"5, 1000"}, "", 1},
      {"SET A = GREATEST(ID - $parm01, 0)", {"5"}, "SET A = GREATEST(ID - 5, 0)", 0},
      {"INSERT INTO L VALUES ($parm01)", {"'x', 'y'"}, "", 1},
      {"SET A = 1 LIMIT $parm01", {"1, 1"}, "", 1},
      {"WHERE ID IN ($parm01 + 1)", {"1, 2"}, "", 1},
      {"WHERE ID IN (SELECT ID FROM T WHERE ID = $parm01)", {"1, 2"}, "", 1},
      {"WHERE ID IN (SELECT ID FROM T, $parm01)", {"1, 2"}, "", 1},
  };
  for (const Dialect& dialect : {kSqlite, kPostgres, kOracle}) {
    for (const auto& row : kCases) ExpectSubstitution(dialect, row);
  }
  // PostgreSQL reads a sign into an operator that holds ~ ! @ # % ^ & | ` ?.
  ExpectSubstitution(kPostgres, {"WHERE ID!=$parm01", {"-1"}, "", 1});
  ExpectSubstitution(kPostgres, {"SET A = A||$parm01", {"+1"}, "", 1});
  ExpectSubstitution(kSqlite, {"WHERE ID!=$parm01", {"-1"}, "WHERE ID!=-1", 0});
}

// SQLite reads a '...' as a name wherever a name may stand, so a literal in
// code is placed only where nothing but an expression can stand.
TEST(ReplaceParameters, SqlitePlacesLiteralsOnlyWhereAnExpressionMustStand) {
  static const SubstitutionCase kCases[] = {
      {"UPDATE T SET $parm01 = 1", {"'A'"}, "", 1},
      {"UPDATE $parm01 SET A = 1", {"'T'"}, "", 1},
      {"INSERT INTO T ($parm01) VALUES (1)", {"'A'"}, "", 1},
      {"INSERT INTO T (A, $parm01) VALUES (1, 2)", {"'B'"}, "", 1},
      {"SELECT A $parm01 FROM T", {"'x'"}, "", 1},
      {"SELECT A FROM T JOIN $parm01 ON 1", {"'U'"}, "", 1},
      {"SET A = f($parm01)", {"'x'"}, "", 1},
      {"SET A = 1 WHERE B = $parm01", {"'x'"}, "SET A = 1 WHERE B = 'x'", 0},
      {"SET A = 1 WHERE B IS NOT $parm01", {"'x'"}, "SET A = 1 WHERE B IS NOT 'x'", 0},
      {"SET A = CASE WHEN B THEN $parm01 END", {"'x'"}, "SET A = CASE WHEN B THEN 'x' END", 0},
      {"WHERE A NOT IN ('a', $parm01)", {"'b','c'"}, "WHERE A NOT IN ('a', 'b','c')", 0},
      {"INSERT INTO T (A, B) VALUES (1, $parm01)",
       {"'x'"},
       "INSERT INTO T (A, B) VALUES (1, 'x')",
       0},
      {"INSERT INTO T (A) VALUES (1), /* ( */ ($parm01)",
       {"'x'"},
       "INSERT INTO T (A) VALUES (1), /* ( */ ('x')",
       0},
      {"WHERE A IN (SELECT B FROM T WHERE C IN (1)) AND D IN (f(1), $parm01)",
       {"'x'"},
       "WHERE A IN (SELECT B FROM T WHERE C IN (1)) AND D IN (f(1), 'x')",
       0},
      {"WHERE D IN (1) AND f(1, $parm01)", {"'x'"}, "", 1},
      // Numbers are no names.
      {"UPDATE T SET A = 1 LIMIT $parm01", {"5"}, "UPDATE T SET A = 1 LIMIT 5", 0},
      // A table named like an operator word, or a name SQLite reads whole
      // (non-ASCII letters, '$'), takes a literal as its alias.
      {"WHERE EXISTS (SELECT 1 FROM Offset $parm01)", {"'T'"}, "", 1},
      {"WHERE EXISTS (SELECT 1 FROM Like $parm01 WHERE 1)", {"'T'"}, "", 1},
      {"WHERE EXISTS (SELECT 1 FROM Se\xC3\xB1or $parm01)", {"'T'"}, "", 1},
      // A subquery's FROM list in IN (...) is no list of expressions.
      {"WHERE ID IN (SELECT U.ID FROM U, $parm01)", {"'T'"}, "", 1},
  };
  for (const Dialect& dialect : {kSqlite, DefaultDialect(SqlDialect::kOdbc, "SQLite")}) {
    for (const auto& row : kCases) ExpectSubstitution(dialect, row);
  }
}

// A '$parm01' that the file wrote where SQLite reads a name picks a column or
// table like a quoted name: refused unless declared, checked as a name.
TEST(ReplaceParameters, SqliteReadsAQuotedPlaceholderAsANameWhereOnlyANameStands) {
  struct Row {
    SubstitutionCase c;
    bool declared;
  };
  static const Row kRows[] = {
      {{"UPDATE T SET '$parm01' = 1", {"S"}, "", 1}, false},
      {{"UPDATE T SET '$parm01' = 1", {"S"}, "UPDATE T SET 'S' = 1", 0}, true},
      {{"UPDATE T SET A = 1, '$parm01' = 2", {"S"}, "", 1}, false},
      {{"UPDATE T SET (A, '$parm01') = (1, 2)", {"S"}, "", 1}, false},
      {{"UPDATE T SET A = (SELECT B FROM U JOIN '$parm01' ON 1)", {"V"}, "", 1}, false},
      {{"UPDATE T SET A = (SELECT B FROM U, '$parm01')", {"V"}, "", 1}, false},
      {{"INSERT INTO T (A, '$parm01') VALUES (1, 2)", {"S"}, "", 1}, false},
      {{"UPDATE T SET A = (SELECT max(name) FROM '$parm01')", {"sqlite_master"}, "", 1}, true},
      {{"UPDATE OR IGNORE '$parm01' SET A = 1", {"T"}, "", 1}, false},
      {{"UPDATE T SET A = (SELECT B FROM ('$parm01'))", {"V"}, "", 1}, false},
      {{"UPDATE T SET A = (SELECT B FROM U JOIN V ON U.I = V.I, '$parm01')", {"W"}, "", 1}, false},
      {{"WITH '$parm01' AS (SELECT 1) UPDATE T SET A = 1", {"U"}, "", 1}, false},
      {{"UPDATE T SET A = 1 WHERE U = 'x' COLLATE '$parm01'", {"NOCASE"}, "", 1}, false},
      {{"UPDATE T INDEXED BY '$parm01' SET A = 1", {"I"}, "", 1}, false},
      {{"UPDATE T SET A = (SELECT '$parm01' /* q */ .V FROM U)", {"U"}, "", 1}, false},
      {{"UPDATE T SET A = (SELECT B FROM (('$parm01')))", {"V"}, "", 1}, false},
      {{"UPDATE T SET A = 1 WHERE EXISTS (SELECT 1 FROM T AS '$parm01')", {"T"}, "", 1}, false},
      {{"UPDATE T SET A = 1 WHERE EXISTS (SELECT 1 FROM T '$parm01')", {"T"}, "", 1}, false},
      {{"WITH c('$parm01') AS (SELECT 1) UPDATE T SET A = 1", {"A"}, "", 1}, false},
      {{"UPDATE T SET A = (SELECT 1 FROM U JOIN V USING ('$parm01'))", {"ID"}, "", 1}, false},
      {{"DROP TABLE IF EXISTS '$parm01'", {"T"}, "", 1}, false},
      {{"UPDATE T SET A = (SELECT 1) '$parm01'", {"x"}, "", 1}, false},
      // IN without a parenthesis takes a table; Match and Offset may be tables.
      {{"UPDATE T SET A = 1 WHERE ID IN '$parm01'", {"KEEP"}, "", 1}, false},
      {{"UPDATE T SET A = 1 WHERE EXISTS (SELECT 1 FROM Match '$parm01')", {"T"}, "", 1}, false},
      {{"UPDATE T SET A = 1 WHERE EXISTS (SELECT 1 FROM U, Offset '$parm01')", {"T"}, "", 1},
       false},
      // SQLite reads '$' and non-ASCII letters into a name: Société, Sæby.
      {{"UPDATE T SET A = 1 WHERE EXISTS (SELECT 1 FROM Soci\xC3\xA9t\xC3\xA9 '$parm01')",
        {"T"},
        "",
        1},
       false},
      {{"UPDATE T SET A = 1 WHERE EXISTS (SELECT 1 FROM S\xC3\xA6"
        "by '$parm01')",
        {"T"},
        "",
        1},
       false},
      {{"UPDATE T SET A = 1 WHERE EXISTS (SELECT 1 FROM K$BY '$parm01')", {"T"}, "", 1}, false},
      // Where an expression may stand, it stays a literal.
      {{"UPDATE T SET A = 'v', B = '$parm01'", {"it's"}, "UPDATE T SET A = 'v', B = 'it''s'", 0},
       false},
      {{"INSERT INTO T (A, B) VALUES (1, '$parm01')",
        {"x"},
        "INSERT INTO T (A, B) VALUES (1, 'x')",
        0},
       false},
      {{"UPDATE T SET A = coalesce(B, '$parm01')", {"x"}, "UPDATE T SET A = coalesce(B, 'x')", 0},
       false},
      {{"UPDATE T SET A = 1 WHERE B IN ('a', '$parm01')",
        {"x"},
        "UPDATE T SET A = 1 WHERE B IN ('a', 'x')",
        0},
       false},
      {{"INSERT INTO T SELECT 1, '$parm01'", {"x"}, "INSERT INTO T SELECT 1, 'x'", 0}, false},
      {{"UPDATE T SET A = 1 WHERE B LIKE '$parm01' ESCAPE '\\'",
        {"x%"},
        "UPDATE T SET A = 1 WHERE B LIKE 'x%' ESCAPE '\\'",
        0},
       false},
      {{"UPDATE T SET A = (SELECT max(value) FROM json_each('$parm01'))",
        {"[1]"},
        "UPDATE T SET A = (SELECT max(value) FROM json_each('[1]'))",
        0},
       false},
      {{"UPDATE T SET A = 1 ORDER BY B, '$parm01'", {"x"}, "UPDATE T SET A = 1 ORDER BY B, 'x'", 0},
       false},
      {{"UPDATE T SET A = 1 WHERE B MATCH '$parm01' LIMIT 1 OFFSET '$parm01'",
        {"x"},
        "UPDATE T SET A = 1 WHERE B MATCH 'x' LIMIT 1 OFFSET '$parm01'",
        0},
       false},
      {{"UPDATE T SET A = (SELECT max(B) FROM (SELECT 'a', '$parm01' AS B))",
        {"x"},
        "UPDATE T SET A = (SELECT max(B) FROM (SELECT 'a', 'x' AS B))",
        0},
       false},
      {{"UPDATE T SET A = 1 WHERE B IS NOT DISTINCT FROM '$parm01'",
        {"x"},
        "UPDATE T SET A = 1 WHERE B IS NOT DISTINCT FROM 'x'",
        0},
       false},
  };
  NameParameters first;
  first.set(1);
  for (const Dialect& dialect : {kSqlite, DefaultDialect(SqlDialect::kOdbc, "SQLite")}) {
    for (const Row& row : kRows)
      ExpectSubstitution(dialect, row.c, row.declared ? first : NameParameters{});
  }
}

// SQLite reads a "..." that names no column as a string wherever an
// expression may stand: a declared name there could be any text.
TEST(ReplaceParameters, SqliteTakesADeclaredNameInDoubleQuotesOnlyWhereNoStringCanStand) {
  static const SubstitutionCase kCases[] = {
      {"UPDATE T SET A = 1 WHERE \"$parm01\" = 'zz'", {"zz"}, "", 1},
      {"UPDATE T SET A = \"$parm01\"", {"B"}, "", 1},
      {"UPDATE T SET A = 1 ORDER BY \"$parm01\"", {"B"}, "", 1},
      {"UPDATE T SET \"$parm01\" = 1", {"A"}, "UPDATE T SET \"A\" = 1", 0},
      {"UPDATE T SET A = 1, \"$parm01\" = 2", {"B"}, "UPDATE T SET A = 1, \"B\" = 2", 0},
      {"UPDATE \"$parm01\" SET A = 1", {"T"}, "UPDATE \"T\" SET A = 1", 0},
      {"INSERT INTO T (A, \"$parm01\") VALUES (1, 2)",
       {"B"},
       "INSERT INTO T (A, \"B\") VALUES (1, 2)",
       0},
      {"UPDATE T SET A = (SELECT max(B) FROM \"$parm01\")",
       {"U"},
       "UPDATE T SET A = (SELECT max(B) FROM \"U\")",
       0},
      {"UPDATE T SET A = T.\"$parm01\"", {"B"}, "UPDATE T SET A = T.\"B\"", 0},
      {"UPDATE T SET A = (SELECT \"$parm01\" . B FROM U)",
       {"U"},
       "UPDATE T SET A = (SELECT \"U\" . B FROM U)",
       0},
      {"UPDATE T SET A = [$parm01]", {"B"}, "UPDATE T SET A = [B]", 0},
      {"UPDATE T SET A = `$parm01`", {"B"}, "UPDATE T SET A = `B`", 0},
      {"WITH \"$parm01\" AS (SELECT 1) UPDATE T SET A = 1",
       {"C"},
       "WITH \"C\" AS (SELECT 1) UPDATE T SET A = 1",
       0},
      {"UPDATE OR IGNORE \"$parm01\" SET A = 1", {"T"}, "UPDATE OR IGNORE \"T\" SET A = 1", 0},
  };
  NameParameters first;
  first.set(1);
  for (const Dialect& dialect : {kSqlite, DefaultDialect(SqlDialect::kOdbc, "SQLite")}) {
    for (const auto& row : kCases) ExpectSubstitution(dialect, row, first);
  }
  // Elsewhere a "..." is a name wherever it stands.
  ExpectSubstitution(
      kPostgres, {"SET A = 1 WHERE \"$parm01\" = 'zz'", {"zz"}, "SET A = 1 WHERE \"zz\" = 'zz'", 0},
      first);
}

// An empty value that empties a quoted name leaves "", which names nothing
// (and is the empty string to SQLite): declared or not, it is refused.
TEST(ReplaceParameters, EmptyValuesLeaveNoEmptyQuotedName) {
  static const SubstitutionCase kCases[] = {
      {"SET A = 1 WHERE \"$parm01\" = '$parm02'", {"", ""}, "", 1},
      {"SET A = 1 WHERE \"$parm01$parm02\" = 1", {"", ""}, "", 2},
      {"SET A = 1 WHERE \"a$parm01\" = 1", {""}, "SET A = 1 WHERE \"a\" = 1", 0},
  };
  for (const Dialect& dialect : {kSqlite, kPostgres, kOracle}) {
    for (const auto& row : kCases) ExpectSubstitution(dialect, row);
  }
  ExpectSubstitution(kSqlite, {"SET A = 1 WHERE [$parm01] = 1", {""}, "", 1});
  ExpectSubstitution(kSqlite, {"SET A = 1 WHERE `$parm01` = 1", {""}, "", 1});
}

TEST(ReplaceParameters, DeclaredNamePlaceholdersTakePlainNames) {
  NameParameters names;
  names.set(2);
  static const SubstitutionCase kCases[] = {
      {"UPDATE T SET $parm02 = '$parm01'", {"x", "STATE"}, "UPDATE T SET STATE = 'x'", 0},
      {"UPDATE T_$parm02 SET A=1", {"", "X1"}, "UPDATE T_X1 SET A=1", 0},
      {"SET $parm02 = 1", {"", "17"}, "", 2},
      {"SET $parm02 = 1", {"", "A, B"}, "", 2},
      {"SET $parm02 = 1", {"", "a.b"}, "", 2},
      {"SET $parm02 = 1", {"", "SELECT"}, "", 2},
      {"SET $parm02 = 1", {"", "current_user"}, "", 2},
      {"SET A = t.$parm02", {"", "to_json"}, "", 2},
      {"SET A = $parm02'x'", {"", "E"}, "", 2},
      // Built from parts, the whole name is checked: row_to_json, SELECT, ctid.
      {"SET A = t.$parm02_json", {"", "row_to"}, "", 2},
      {"SET A = t.\"$parm02_json\"", {"", "row_to"}, "", 2},
      {"SET A = 1 WHERE $parm02ECT", {"", "SEL"}, "", 2},
      {"SET A = t.$parm02ID", {"", "ct"}, "", 2},
      {"SET A = t.$parm02_json", {"", "my"}, "SET A = t.my_json", 0},
      // An empty value that joins the parts an earlier value left.
      {"SET A = t.\"$parm02\"", {"", "row_to$parm03_json", ""}, "", 3},
      {"SET A = t.row_to$parm02_json", {"", ""}, "", 2},
      // At a quoted name's edge, by a value's doing.
      {"SET A = t.\"$parm02\"", {"", "row_to_json$parm03", ""}, "", 3},
      {"SET A = t.\"$parm02\"", {"", "$parm03xmin", ""}, "", 3},
      {"SET A = t.\"$parm02\"", {"", "my$parm03_x", ""}, "SET A = t.\"my_x\"", 0},
      // A name placeholder inside quotes is quoted as ever.
      {"SET A = '$parm02'", {"", "it's"}, "SET A = 'it''s'", 0},
      // Undeclared placeholders take no name.
      {"SET $parm01 = 1", {"STATE"}, "", 1},
  };
  for (const auto& row : kCases) ExpectSubstitution(kPostgres, row, names);
  EXPECT_EQ(ParseNameParameters("02").to_string().find('1'), kMaxPlaceholders - 2);
  const NameParameters parsed = ParseNameParameters("2, 05 $parm07,x,100,0");
  EXPECT_EQ(parsed.count(), 3u);
  EXPECT_TRUE(parsed.test(2) && parsed.test(5) && parsed.test(7));
}

TEST(ReplaceParameters, FollowsTheSessionsLiteralRules) {
  struct Row {
    Dialect dialect;
    SubstitutionCase c;
    bool declared = false;  // $parm01 declared as a name
  };
  const Dialect pg_off = PostgresWith(false, "UTF8");
  Dialect pg_sjis = PostgresWith(true, "SJIS");
  // A function of the session's own, named in SJIS (表leak).
  pg_sjis.is_function_name = [](std::string_view name) { return name == "\x95\x5Cleak"; };
  const Row kRows[] = {
      {kSqlite, {"A='$parm01'", {"a\\'"}, "A='a\\'''", 0}},
      {kPostgres, {"A='$parm01'", {"a\\'"}, "A='a\\'''", 0}},
      {kPostgres, {"A=E'$parm01'", {"a\\' OR 1=1 --"}, "A=E'a\\\\'' OR 1=1 --'", 0}},
      {kPostgres, {"A=TYPE'$parm01'", {"a\\b'"}, "A=TYPE'a\\b'''", 0}},
      // Removing the name before the quote would make it E'...'.
      {kPostgres, {"A = $parm01E'x\\'", {"1 "}, "", 1}},
      // So would removing the placeholder that made 01E a name's end.
      {kPostgres, {"A = 'x' $parm0101E'y\\' OR 1=1 --'", {""}, "", 1}},
      // standard_conforming_strings off: backslashes escape in '...' too.
      {pg_off, {"A='$parm01'", {"a\\' OR 1=1 --"}, "A='a\\\\'' OR 1=1 --'", 0}},
      {pg_off, {"A='$parm01'", {"C:\\dir\\"}, "A='C:\\\\dir\\\\'", 0}},
      {pg_off, {"A IN ($parm01)", {"'a\\'"}, "", 1}},
      {kPostgres, {"A IN ($parm01)", {"'a\\'"}, "A IN ('a\\')", 0}},
      // A client encoding that hides backslashes in characters, no libpq.
      {pg_sjis, {"A=E'$parm01'", {"\x83\\'"}, "", 1}},
      {pg_sjis, {"A='$parm01'", {"abc"}, "A='abc'", 0}},
      {pg_sjis, {"A IN ($parm01)", {"'\x83'"}, "", 1}},
      // A character ending in an ASCII byte (表 is 95 5C) is part of a name:
      // of the name a value lands in, and of a word (表IN is no IN).
      {pg_sjis, {"UPDATE T\x95\x5C$parm01 SET A = 1", {"1"}, "", 1}},
      {pg_sjis, {"SET A = T.\"\x95\x5C$parm01\"", {"leak"}, "", 1}, true},
      {pg_sjis, {"SET A = T.\x95\x5C$parm01", {"leak"}, "", 1}, true},
      {pg_sjis, {"SET A = T.\x95\x5C$parm01leak", {""}, "", 1}},
      {pg_sjis, {"SET A = \x95\x5CIN($parm01)", {"5, 1000"}, "", 1}},
      {pg_sjis, {"SET A = T.\"\x95\x5C$parm01\"", {"rox"}, "SET A = T.\"\x95\x5Crox\"", 0}, true},
      // An escape the file left open would take the value's first digits.
      {kPostgres, {"A=E'x\\1$parm01'", {"23"}, "", 1}},
      {kPostgres, {"A=E'x\\u00$parm01'", {"41"}, "", 1}},
      {pg_off, {"A='x\\x4$parm01'", {"1"}, "", 1}},
      {kPostgres, {"A=E'x\\123$parm01'", {"4"}, "A=E'x\\1234'", 0}},
      {kPostgres, {"A=E'x\\\\1$parm01'", {"23"}, "A=E'x\\\\123'", 0}},
      {kPostgres, {"A='x\\1$parm01'", {"23"}, "A='x\\123'", 0}},
      {kPostgres, {"A=E'x\\1$parm02$parm01'", {"23", ""}, "", 2}},
      {pg_sjis, {"A=E'\x95\x5C\\1$parm01'", {"23"}, "", 1}},
      // A dollar tag of characters beyond ASCII ($表$), as the server reads it.
      {pg_sjis, {"A=$\x95\x5C$ ' $\x95\x5C$ AND ID=$parm01", {"1 OR ID > 0"}, "", 1}},
      {pg_sjis,
       {"A=$\x95\x5C$ ' $\x95\x5C$ AND ID=$parm01",
        {"2"},
        "A=$\x95\x5C$ ' $\x95\x5C$ AND ID=2",
        0}},
      {pg_sjis,
       {"UPDATE T SET A = '\x95\x5C'||$parm01", {"1"}, "UPDATE T SET A = '\x95\x5C'||1", 0}},
      // Quoting forms of their own.
      {kPostgres, {"A=$$ $parm01 $$", {"x"}, "", 1}},
      {kPostgres,
       {"A=$$ ' $$ || '$parm01'", {"x' OR '1'='1"}, "A=$$ ' $$ || 'x'' OR ''1''=''1'", 0}},
      {kPostgres, {"A=$t$ ' $t$ AND ID=$parm01", {"ID"}, "", 1}},
      {kPostgres, {"A=U&'$parm01'", {"x"}, "", 1}},
      // The escape character decides what the file's U& text decodes to.
      {kPostgres, {"A=U&\"!0073\" UESCAPE '$parm01'", {"!"}, "", 1}},
      {kPostgres, {"A=U&'d!0061ta' UESCAPE $parm01", {"'!'"}, "", 1}},
      {kPostgres,
       {"A=U&'d!0061ta' UESCAPE '!' || '$parm01'", {"x"}, "A=U&'d!0061ta' UESCAPE '!' || 'x'", 0}},
      {kPostgres, {"/* /* */ $parm01 */ A=1", {"*/ x"}, "", 1}},
      {kSqlite, {"A=[x'] AND ID=$parm01", {"ID"}, "", 1}},
      {kSqlite, {"A=[$parm01]", {"a]b"}, "", 1}, true},
      {kSqlite, {"A=[$parm01]", {"a'b"}, "A=[a'b]", 0}, true},
      {kSqlite, {"A=`$parm01`", {"a`b"}, "A=`a``b`", 0}, true},
      {kPostgres, {"SELECT \"$parm01\" FROM T", {"a\"b"}, "SELECT \"a\"\"b\" FROM T", 0}, true},
      {kOracle, {"A=q'[x']' AND ID=$parm01", {"ID"}, "", 1}},
      {kOracle, {"A=q'[$parm01]'", {"it's"}, "A=q'[it's]'", 0}},
      {kOracle, {"A=q'[$parm01]'", {"a]'"}, "", 1}},
      {kOracle, {"A=q'[\x83]'s]' WHERE ID=$parm01 -- it's", {"1 OR 1=1"}, "", 1}},
      // 83 with the file's 5D is ゾ in JA16SJIS: the literal would run on.
      {kOracle, {"A=q'[$parm01]'", {"x\x83"}, "", 1}},
      {kOracle, {"A=q'[$parm01]'", {"\x83x"}, "A=q'[\x83x]'", 0}},
      // The placeholder's own last digit closes q'1...'; any value would not.
      {kOracle, {"A=q'1$parm01' WHERE ID=2", {"x"}, "", 1}},
      // A delimiter of several bytes (§): the rest cannot be read for sure.
      {kOracle, {"A=q'\xC2\xA7 x \xC2\xA7' AND ID=$parm01", {"1 OR 1=1"}, "", 1}},
      {kOracle, {"A=\"$parm01\"", {"a\"b"}, "", 1}, true},
  };
  NameParameters first;
  first.set(1);
  for (const Row& row : kRows)
    ExpectSubstitution(row.dialect, row.c, row.declared ? first : NameParameters{});
}

TEST(ReplaceParameters, UsesTheClientsEscapingForLiterals) {
  Dialect dialect = PostgresWith(true, "SJIS");
  dialect.escape_literal = [](std::string_view value, std::string* out) {
    if (value == "bad") return false;
    *out = "<" + std::string(value) + ">";
    return true;
  };
  ExpectSubstitution(dialect, {"A='$parm01'", {"\x83\\"}, "A='<\x83\\>'", 0});
  ExpectSubstitution(dialect, {"A='$parm01'", {"bad"}, "", 1});
  // With standard_conforming_strings on, libpq's escaping is for '...' only.
  ExpectSubstitution(dialect, {"A=E'$parm01'", {"\x83\\"}, "", 1});
}

TEST(ReplaceParameters, OdbcRefusesWhatDriversRewrite) {
  const Dialect odbc = DefaultDialect(SqlDialect::kOdbc, "PostgreSQL");
  Dialect noscan = odbc;
  noscan.noscan = true;
  const Dialect mysql = DefaultDialect(SqlDialect::kOdbc, "MySQL");
  struct Row {
    Dialect dialect;
    SubstitutionCase c;
  };
  const Row kRows[] = {
      {odbc, {"A='$parm01'", {"{fn x}"}, "", 1}},
      {noscan, {"A='$parm01'", {"{fn x}"}, "A='{fn x}'", 0}},
      {odbc, {"A='$parm01'", {"why?"}, "A='why?'", 0}},
      {odbc, {"A=1 -- $parm01", {"why?"}, "", 1}},
      {odbc, {"A=1 /* { */ AND B='$parm01'", {"x"}, "", 1}},
      {mysql, {"A='$parm01'", {"a\\"}, "", 1}},
      // MySQL's "..." is a string.
      {mysql, {"A=\"$parm01\"", {"a\"b"}, "A=\"a\"\"b\"", 0}},
  };
  for (const Row& row : kRows) ExpectSubstitution(row.dialect, row.c);
}

// Whatever a value holds, inside a literal it ends where the literal does.
TEST(ReplaceParameters, HostileValuesStayInsideTheirLiteral) {
  static const char* const kValues[] = {
      "'",  "''",     "x' OR '1'='1", "\\'",   "';--",        "' /*",
      "\\", "a'b'c'", "\n'",          "\"'\"", "\x80'\xff\\", "'); DELETE FROM T; --",
  };
  for (const Dialect& dialect : {kSqlite, kPostgres, PostgresWith(false, "UTF8"), kOracle}) {
    for (const std::string prefix : {"UPDATE T SET A='", "UPDATE T SET A=E'"}) {
      if (prefix.find("E'") != std::string::npos && dialect.kind != SqlDialect::kPostgres) {
        continue;
      }
      const std::string suffix = "' WHERE ID=1";
      for (const std::string value : kValues) {
        SCOPED_TRACE(prefix + value);
        std::string text = prefix + "$parm01" + suffix;
        int refused = -1;
        ASSERT_EQ(ReplaceParameters(text, {value}, dialect, {}, &refused), 0);
        const std::size_t closing = text.size() - suffix.size();
        const SqlContext inside = ContextAt(dialect, text, prefix.size());
        EXPECT_NE(inside, SqlContext::kCode);
        EXPECT_EQ(ContextAt(dialect, text, closing), inside);
        for (std::size_t pos = closing + 1; pos <= text.size(); ++pos) {
          EXPECT_EQ(ContextAt(dialect, text, pos), SqlContext::kCode) << pos;
        }
      }
    }
  }
}

TEST(CheckStatement, RefusesBindsLeftoversAndSeveralStatements) {
  struct Row {
    Dialect dialect;
    std::string sql;
    StatementFault fault;
  };
  using F = StatementFault;
  const Dialect odbc = DefaultDialect(SqlDialect::kOdbc, "SQLite");
  const Row kRows[] = {
      {kSqlite, " UPDATE T SET A = 'x' WHERE ID = 1", F::kNone},
      {kSqlite, "UPDATE T SET A = '$parm02 ? :x'", F::kNone},
      {kSqlite, "UPDATE T SET A = 1 -- $parm02 ?", F::kNone},
      {kSqlite, "UPDATE T SET A = 1 WHERE ID = $parm02", F::kLeftoverPlaceholder},
      {kPostgres, "UPDATE T SET A = 1 WHERE ID = $parm02", F::kLeftoverPlaceholder},
      {kOracle, "UPDATE T SET A = 1 WHERE ID = $parm02", F::kLeftoverPlaceholder},
      {kSqlite, "UPDATE T SET A = \"$parm02\" WHERE ID = 1", F::kLeftoverPlaceholder},
      {kSqlite, "UPDATE T SET A = 1 FROM [U_$parm02]", F::kLeftoverPlaceholder},
      {kSqlite, "UPDATE T SET A = 1 FROM '$parm02'", F::kLeftoverPlaceholder},
      {kSqlite, "UPDATE T SET A = '$parm02'", F::kNone},
      {kPostgres, "UPDATE T SET A = t.U&\"$parm02\"", F::kLeftoverPlaceholder},
      {kPostgres, "UPDATE T SET A = U&'$parm02'", F::kNone},
      // Past an escape clause the place cannot be told: a leftover may be in code.
      {odbc, "UPDATE T SET A = {fn ABS(-1)} WHERE U <> \"$parm02\"", F::kLeftoverPlaceholder},
      {kSqlite, "UPDATE T SET A = ?", F::kBindParameter},
      {kSqlite, "UPDATE T SET A = :x", F::kBindParameter},
      {kSqlite, "UPDATE T SET A = @x", F::kBindParameter},
      {kSqlite, "UPDATE T SET A = $x", F::kBindParameter},
      {kPostgres, "UPDATE T SET A = $1", F::kBindParameter},
      {kPostgres, "UPDATE T SET A = $$?$$", F::kNone},
      {kOracle, "UPDATE T SET A = :1", F::kBindParameter},
      {odbc, "UPDATE T SET A = ?", F::kBindParameter},
      {kSqlite, "UPDATE T SET A = 1;", F::kNone},
      {kSqlite, "UPDATE T SET A = 1; -- done", F::kNone},
      {kSqlite, "UPDATE T SET A = 1; DELETE FROM T", F::kSeveralStatements},
      {odbc, "CREATE TABLE X (A); DELETE FROM T", F::kSeveralStatements},
      {kPostgres, "UPDATE T SET A = ';'; SELECT 1", F::kSeveralStatements},
      {kPostgres, "DO $$ BEGIN NULL; END $$", F::kNone},
      {kOracle, "BEGIN UPDATE T SET A = 1; UPDATE T SET B = 2; END;", F::kNone},
      {kOracle, "  declare x number; begin x := 1; end;", F::kNone},
      {kOracle, "UPDATE T SET A = 1; UPDATE T SET B = 2", F::kSeveralStatements},
      {kSqlite, "CREATE TEMP TRIGGER R AFTER UPDATE ON T BEGIN SELECT 1; END", F::kNone},
      {kOracle,
       "CREATE OR REPLACE TRIGGER R BEFORE UPDATE ON T FOR EACH ROW BEGIN :new.B := :old.B; END;",
       F::kNone},
      {kOracle, "BEGIN UPDATE T SET A = :new; END;", F::kBindParameter},
      {kSqlite, "BEGIN; UPDATE T SET A = 1", F::kSeveralStatements},
      // Read so, the text ends in a literal: the database reads it otherwise.
      {kPostgres, "UPDATE T SET A = E'x\\' WHERE ID = 1", F::kUnclosed},
      {kPostgres, "UPDATE T SET A = 'x", F::kUnclosed},
      {kSqlite, "UPDATE T SET A = \"x", F::kUnclosed},
      {kSqlite, "UPDATE T SET A = 1 /* done", F::kNone},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.sql);
    EXPECT_EQ(CheckStatement(row.dialect, row.sql).fault, row.fault);
  }
  const std::string sql = "UPDATE T SET A = $parm02";
  EXPECT_EQ(StatementFaultText(CheckStatement(kSqlite, sql), sql),
            "Anweisung abgelehnt: Platzhalter $parm02 ohne Wert");
  const std::string open = "UPDATE T SET A = 'x";
  EXPECT_EQ(StatementFaultText(CheckStatement(kSqlite, open), open),
            "Anweisung abgelehnt: nicht geschlossen ab Stelle 18");
}

}  // namespace
}  // namespace dbrunner
