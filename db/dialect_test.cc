// Tests for the dialects: how each reads statement text, and their rules.
#include "db/dialect.h"

#include <gtest/gtest.h>

#include <string>

namespace dbrunner {
namespace {

Dialect Odbc(const char* dbms, const char* encoding = nullptr) {
  Dialect dialect = DefaultDialect(SqlDialect::kOdbc, dbms);
  if (encoding != nullptr) dialect.client_encoding = encoding;
  return dialect;
}

Dialect PostgresWith(bool standard_conforming_strings, const char* encoding) {
  Dialect dialect = DefaultDialect(SqlDialect::kPostgres);
  dialect.standard_conforming_strings = standard_conforming_strings;
  dialect.client_encoding = encoding;
  return dialect;
}

// The context where "@" stands (the "@" itself is read as a plain byte in
// every place used here).
SqlContext ContextAtMark(const Dialect& dialect, const std::string& sql) {
  SqlLexer lexer(dialect, sql);
  lexer.SkipTo(sql.find('@'));
  return lexer.context();
}

TEST(SqlLexer, ReadsEachDialectsQuotingForms) {
  struct Row {
    Dialect dialect;
    std::string sql;
    SqlContext expected;
  };
  using C = SqlContext;
  const Dialect sqlite = DefaultDialect(SqlDialect::kSqlite);
  const Dialect pg = DefaultDialect(SqlDialect::kPostgres);
  const Dialect oracle = DefaultDialect(SqlDialect::kOracle);
  const Row kRows[] = {
      {sqlite, "SELECT '@", C::kStringLiteral},
      {sqlite, "SELECT [a'b] @", C::kCode},
      {sqlite, "SELECT [a]]@", C::kCode},  // [ ends at the first ]
      {sqlite, "SELECT `a``'` @", C::kCode},
      {sqlite, "SELECT \"a\"\"'\" @", C::kCode},
      {sqlite, "SELECT 'a\\' @", C::kCode},  // no backslash escapes
      {sqlite, "/* /* */ @", C::kCode},      // no nesting
      {sqlite, "SELECT x'00' -- @", C::kLineComment},
      {sqlite, "SELECT 1 -- a\r '@", C::kLineComment},  // a line feed ends it, a CR does not
      {pg, "SELECT 1 -- a\r '@", C::kStringLiteral},
      {pg, "SELECT $$ ' $$ @", C::kCode},
      {pg, "SELECT $t$ $$ ' $t$ @", C::kCode},
      {pg, "DO $t$ BEGIN @", C::kDollarQuoted},
      {pg, "SELECT a$$b '@'", C::kStringLiteral},  // $ inside a name quotes nothing
      {pg, "/* /* */ @ */", C::kBlockComment},     // nesting
      {pg, "SELECT E'\\'' @", C::kCode},
      {pg, "SELECT '\\' @", C::kCode},
      {PostgresWith(false, "UTF8"), "SELECT '\\' @", C::kEscapeLiteral},
      {pg, "SELECT TYPE'\\' @", C::kCode},           // the E of TYPE is no prefix
      {pg, "SELECT 1 #E'\\' @", C::kEscapeLiteral},  // # is an operator
      {pg, "SELECT 1.5E'\\' @", C::kEscapeLiteral},  // 1.5 and E'..' before 15
      {pg, "SELECT A1E'\\' @", C::kCode},
      {pg, "SELECT U&'\\0041' @", C::kCode},
      {pg, "SELECT U&'@", C::kOpaqueLiteral},
      {pg, "SELECT t.U&\"@", C::kOpaqueLiteral},  // a name the server decodes first
      {pg, "SELECT B'01' @", C::kCode},
      // 0x83 0x5C is one character in SJIS: the backslash escapes nothing.
      {PostgresWith(true, "SJIS"), "SELECT E'\x83\\' @", C::kCode},
      {PostgresWith(true, "UTF8"), "SELECT E'\x83\\' @", C::kEscapeLiteral},
      {PostgresWith(true, "SJIS"),
       "SELECT \x83"
       "E'\\' @",
       C::kCode},
      {oracle, "SELECT q'[it's]' @", C::kCode},
      {oracle, "SELECT q'[@]'", C::kAltQuoteLiteral},
      {oracle, "SELECT nQ'{a'}' @", C::kCode},
      {oracle, "SELECT q'!a'!' @", C::kCode},
      {oracle, "SELECT q' x' @", C::kUnknown},
      // In JA16SJIS ゾ (83 5D) ends in the closer; in a one-byte set it is two.
      {oracle, "SELECT q'[\x83]' || 'x' @", C::kUnknown},
      {oracle, "SELECT q'[\xC2\xA7x]' @", C::kCode},
      {oracle, "/* /* */ @", C::kCode},
      {Odbc("SQLite"), "SELECT 1 /* { */ @", C::kUnknown},
      {Odbc("SQLite"), "SELECT {fn UCASE('a')} @", C::kUnknown},
      {Odbc("PostgreSQL"), "SELECT '{' @", C::kCode},
      // Where the driver reads on its own: psqlODBC takes LIKE'..' for E'..',
      // knows dollar tags of letters and digits only, and names that start
      // with one; the SQLite driver knows no comments or brackets.
      {Odbc("PostgreSQL"), "SELECT 1 WHERE a LIKE'\\' @", C::kUnknown},
      {Odbc("PostgreSQL"), "SELECT 1 WHERE a LIKE'x' @", C::kCode},
      {Odbc("PostgreSQL"), "SELECT $a_b$ ' $a_b$ @", C::kUnknown},
      {Odbc("PostgreSQL"), "SELECT $\xC3\xA9$ ' $\xC3\xA9$ @", C::kCode},
      {Odbc("PostgreSQL", "SJIS"), "SELECT $\x95\\$ ' $\x95\\$ @", C::kUnknown},
      {Odbc("PostgreSQL"), "SELECT _$a$ @", C::kUnknown},
      {Odbc("PostgreSQL"), "SELECT x_$a$ @", C::kCode},
      {Odbc("PostgreSQL"), "SELECT $ab$ ' $ab$ @", C::kCode},
      {Odbc("SQLite"), "SELECT 1 -- it's @", C::kUnknown},
      {Odbc("SQLite"), "SELECT [it's] @", C::kUnknown},
      {Odbc("SQLite"), "SELECT `a;b` @", C::kUnknown},
      {Odbc("SQLite"), "SELECT 1 /* a;b */ @", C::kUnknown},
      {Odbc("MySQL"), "SELECT 'a\\'b' @", C::kUnknown},
      {Odbc("MySQL"), "SELECT \"a'\" # @", C::kLineComment},
      {Odbc("MySQL"), "SELECT 1 --x @", C::kCode},
      {Odbc("MySQL"), "SELECT 1 /*! @ */", C::kUnknown},
      {Odbc("Microsoft SQL Server"), "SELECT [a]]'b] @", C::kCode},
      {Odbc("Informix"), "SELECT [a] @", C::kUnknown},
      {Odbc("Informix"), "SELECT 'a\\b' @", C::kUnknown},
      {Odbc("Informix"), "SELECT 'a''b' @", C::kCode},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.dialect.dbms_name + " " + row.sql);
    EXPECT_EQ(ContextAtMark(row.dialect, row.sql), row.expected);
  }
}

TEST(SqlLexer, MarksBindParametersAndStatementEnds) {
  struct Row {
    Dialect dialect;
    std::string sql;
    SqlMark expected;  // what the unit at "@" is, the "@" replaced
  };
  const Dialect sqlite = DefaultDialect(SqlDialect::kSqlite);
  const Row kRows[] = {
      {sqlite, "A = @?", SqlMark::kBind},
      {sqlite, "A = @:x", SqlMark::kBind},
      {sqlite, "A = @$x", SqlMark::kBind},
      {sqlite, "A = a@#x", SqlMark::kBind},
      {sqlite, "A = a@$x", SqlMark::kNone},  // part of the name a$x
      {sqlite, "A = 1@;", SqlMark::kSemicolon},
      {DefaultDialect(SqlDialect::kPostgres), "A = @$1", SqlMark::kBind},
      {DefaultDialect(SqlDialect::kPostgres), "A = @$x", SqlMark::kNone},
      {DefaultDialect(SqlDialect::kOracle), "A = @:1", SqlMark::kBind},
      {DefaultDialect(SqlDialect::kOracle), "A @:= 1", SqlMark::kNone},
      {Odbc("PostgreSQL"), "A = @?", SqlMark::kBind},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.sql);
    std::string sql = row.sql;
    const std::size_t at = sql.find('@');
    sql.erase(at, 1);
    SqlLexer lexer(row.dialect, sql);
    lexer.SkipTo(at);
    ASSERT_EQ(lexer.pos(), at);
    EXPECT_EQ(lexer.Step(), row.expected);
  }
}

TEST(Dialect, SchemaSwitchByDialect) {
  struct Row {
    Dialect dialect;
    const char* sql;
  };
  const Row kRows[] = {
      {DefaultDialect(SqlDialect::kSqlite), ""},
      {DefaultDialect(SqlDialect::kPostgres), "SET search_path TO ZIZIVUZA"},
      {DefaultDialect(SqlDialect::kOracle), "ALTER SESSION SET CURRENT_SCHEMA=ZIZIVUZA"},
      {Odbc("Oracle"), "ALTER SESSION SET CURRENT_SCHEMA=ZIZIVUZA"},
      {Odbc("postgresql"), "SET search_path TO ZIZIVUZA"},
      {Odbc("SQLite"), ""},
      {Odbc("DB2/LINUXX8664"), "SET SCHEMA ZIZIVUZA"},
  };
  for (const Row& row : kRows) {
    EXPECT_EQ(SchemaSwitchSql(row.dialect, "ZIZIVUZA"), row.sql) << row.dialect.dbms_name;
  }
}

TEST(Dialect, NamesForNamePlaces) {
  Dialect dialect = DefaultDialect(SqlDialect::kPostgres);
  for (const char* name : {"STATE", "t_1", "_x"}) EXPECT_TRUE(IsAcceptableName(dialect, name));
  for (const char* name : {"", "1a", "a.b", "a b", "ID'", "current_user", "SYSDATE", "ROWNUM",
                           "NULL", "select", "row_to_json", "text", "a$b"}) {
    EXPECT_FALSE(IsAcceptableName(dialect, name)) << name;
  }
  dialect.is_function_name = [](std::string_view name) { return name == "my_func"; };
  EXPECT_FALSE(IsAcceptableName(dialect, "my_func"));
  EXPECT_TRUE(IsAcceptableName(dialect, "my_col"));
  // Names that reach the database's own data, each in its own dialect only.
  EXPECT_TRUE(IsFunctionName(dialect, "xmin"));
  EXPECT_FALSE(IsFunctionName(dialect, "pragma_table_list"));
  const Dialect sqlite = DefaultDialect(SqlDialect::kSqlite);
  EXPECT_TRUE(IsFunctionName(sqlite, "Pragma_Table_List"));
  EXPECT_TRUE(IsFunctionName(sqlite, "sqlite_schema"));
  EXPECT_FALSE(IsFunctionName(sqlite, "xmin"));
  EXPECT_TRUE(IsFunctionName(DefaultDialect(SqlDialect::kOdbc, "SQLite"), "json_each"));
}

TEST(Dialect, ByName) {
  EXPECT_EQ(DialectByName("PostgreSQL"), SqlDialect::kPostgres);
  EXPECT_EQ(DialectByName("odbc"), SqlDialect::kOdbc);
  EXPECT_EQ(DialectByName("mysql"), std::nullopt);
}

}  // namespace
}  // namespace dbrunner
