/*
 * Checks KindOfStatement against a table of statement texts and the kind each must yield, with
 * each row's text traced so a failing row names itself. The rows cover letter case, leading blanks
 * and comments, words that only begin with a keyword, an UPDATE or DELETE inside a block, MERGE or
 * DDL, and WITH clauses whose main statement follows the parentheses, including quoted texts and
 * comments that hold parentheses which must not shift the depth count.
 */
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
  // A WITH whose data-changing query sits in parentheses is kOther, as only a main keyword at
  // depth zero decides: in "WITH X AS (DELETE ...) SELECT" the first such keyword is SELECT;
  // "(SELECT 1)" is kOther because its first token is "(".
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
    EXPECT_EQ(KindOfStatement(row.text), row.kind);
  }
}

}  // namespace
}  // namespace dbrunner
