#include "db/statement_kind.h"

#include <gtest/gtest.h>

namespace dbrunner {
namespace {

TEST(KindOfStatement, FindsTheLeadingKeyword) {
  constexpr StatementKind kUpdate = StatementKind::kUpdate;
  constexpr StatementKind kDelete = StatementKind::kDelete;
  constexpr StatementKind kOther = StatementKind::kOther;
  struct Row {
    const char* text;
    StatementKind kind;
  };
  static const Row kRows[] = {
      {" UPDATE T SET A = 1", kUpdate},
      {"update t set a = 1", kUpdate},
      {" -- note\n /* UPDATE */ DELETE FROM T", kDelete},
      {"DELETE", kDelete},
      {"UPDATED_AT", kOther},
      {" INSERT INTO T SELECT * FROM U WHERE 1 = 0", kOther},
      {" MERGE INTO T USING U ON (T.ID = U.ID) WHEN MATCHED THEN UPDATE SET A = 1", kOther},
      {" BEGIN UPDATE T SET A = 1; END;", kOther},
      {" DECLARE N NUMBER; BEGIN DELETE FROM T; END;", kOther},
      {" CREATE TABLE UPDATE_LOG (ID INT)", kOther},
      {" SELECT 1", kOther},
      {"(SELECT 1)", kOther},
      {"", kOther},
      {"/* unterminated UPDATE", kOther},
      {" WITH X AS (SELECT 1 AS ID) UPDATE T SET A = 1 WHERE ID IN (SELECT ID FROM X)", kUpdate},
      {" WITH RECURSIVE X(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM X WHERE N < 3),"
       " Y AS NOT MATERIALIZED (SELECT 2) DELETE FROM T WHERE ID IN (SELECT N FROM X)",
       kDelete},
      {" WITH X AS (DELETE FROM T RETURNING *) SELECT * FROM X", kOther},
      {" WITH X AS (UPDATE T SET A = 1 RETURNING *) INSERT INTO U SELECT * FROM X", kOther},
      // Quoted texts that hold parentheses or keywords do not count.
      {" WITH X AS (SELECT ')' AS P, \"(\" FROM \"SELECT\") UPDATE T SET A = 1", kUpdate},
      {" WITH X AS (SELECT E'\\')' AS P) DELETE FROM T", kDelete},
      {" WITH X AS (SELECT $q$ ) $q$ AS P, $1) DELETE FROM T", kDelete},
      {" WITH X AS (SELECT [)] FROM `)`) UPDATE T SET A = 1", kUpdate},
      {" WITH X AS (SELECT 1 -- )\n) DELETE FROM T", kDelete},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(KindOfStatement(DefaultDialect(SqlDialect::kPostgres), row.text), row.kind);
  }
}

// Comments nest or not as the database reads them: the same text is an
// UPDATE to PostgreSQL and nothing the UPDATE could start to Oracle.
TEST(KindOfStatement, ReadsCommentsByTheDialect) {
  struct Row {
    const char* text;
    SqlDialect dialect;
    const char* dbms;
    StatementKind kind;
  };
  static const Row kRows[] = {
      {"/* a /* nested */ b */ UPDATE T SET A = 1", SqlDialect::kPostgres, "",
       StatementKind::kUpdate},
      {"/* a /* nested */ b */ UPDATE T SET A = 1", SqlDialect::kOdbc, "PostgreSQL",
       StatementKind::kUpdate},
      {"/* a /* nested */ b */ DELETE FROM T", SqlDialect::kSqlite, "", StatementKind::kOther},
      {"/* c */ -- x\n UPDATE T SET A = 1", SqlDialect::kOdbc, "SQLite", StatementKind::kUpdate},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(KindOfStatement(DefaultDialect(row.dialect, row.dbms), row.text), row.kind);
  }
}

TEST(HoldsNoStatement, OnlyBlanksCommentsAndSemicolons) {
  struct Row {
    const char* text;
    SqlDialect dialect;
    bool empty;
  };
  static const Row kRows[] = {
      {" ;", SqlDialect::kSqlite, true},
      {" /* c */ -- x", SqlDialect::kOdbc, true},
      {" /* a /* nested */ b */ ;", SqlDialect::kPostgres, true},
      // Oracle ends the comment at the first */: " b */" is left over.
      {" /* a /* nested */ b */", SqlDialect::kOracle, false},
      {" ''", SqlDialect::kSqlite, false},
      {" SELECT 1", SqlDialect::kPostgres, false},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(HoldsNoStatement(DefaultDialect(row.dialect), row.text), row.empty);
  }
}

}  // namespace
}  // namespace dbrunner
