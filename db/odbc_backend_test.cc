// Tests of what only the ODBC backend does: its rules per DBMS, and the
// schema check through unixODBC with the PostgreSQL driver.
#include "db/odbc_backend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>

#include "common/status.h"
#include "db/session.h"
#include "tests/test_server.h"

namespace dbrunner {
namespace {

// Each case pairs a DBMS name, SQLSTATE, native number and message with the expected status. The
// native number is kept for Oracle (in any spelling), for SQLite, and at connect when the message
// carries that same ORA number. Otherwise the SQLSTATE's digits are negated: "23505" gives -23505,
// "08001" gives -8001.
TEST(OdbcStatus, NativeErrorOnlyWhereItIsTheDatabasesOwn) {
  struct Case {
    const char* label;
    const char* dbms;
    const char* sqlstate;
    std::int32_t native;
    const char* message;
    std::int32_t status;
  };
  const Case kCases[] = {
      {"Oracle: the ORA number", "Oracle", "42S02", 942,
       "[Oracle][ODBC][Ora]ORA-00942: table or view does not exist", -942},
      {"Oracle, any spelling of the name", "ORACLE", "23000", 1, "ORA-00001: unique", -1},
      {"SQLite: its result code", "SQLite", "HY000", 19, "constraint failed", -19},
      {"SQLite driver's own refusal", "SQLite", "HY000", -1, "only one SQL statement allowed",
       -30239776},
      {"psqlODBC: its own codes are not used", "PostgreSQL", "23505", 1, "duplicate key", -23505},
      {"connect: an Oracle driver's ORA number", "", "28000", 1017,
       "[Oracle][ODBC][Ora]ORA-01017: invalid username/password; logon denied", -1017},
      {"connect: another number than the message's", "", "08001", 101, "ORA-01017", -8001},
      {"connect: psqlODBC", "", "08001", 101, "FATAL: password authentication failed", -8001},
      {"driver manager", "", "IM002", 0, "Data source name not found", -31359522},
      {"other DBMS", "Microsoft SQL Server", "23000", 2627, "Violation of PRIMARY KEY", -23000},
  };
  for (const Case& c : kCases) {
    // All cases run in one test, so the trace names the failing case in the output.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(OdbcStatus(c.dbms, c.sqlstate, c.native, c.message), c.status);
  }
}

TEST(OdbcSchemaStatement, ChosenByDbms) {
  struct Case {
    const char* dbms;
    const char* statement;
  };
  // Oracle and PostgreSQL get their own statements, and SQLite gets an empty one. Any other name,
  // including a DB2 one or an empty string, falls back to SET SCHEMA.
  const Case kCases[] = {
      {"Oracle", "ALTER SESSION SET CURRENT_SCHEMA=ZIZIVUZA"},
      {"PostgreSQL", "SET search_path TO ZIZIVUZA"},
      {"SQLite", ""},
      {"DB2/LINUXX8664", "SET SCHEMA ZIZIVUZA"},
      {"", "SET SCHEMA ZIZIVUZA"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.dbms);
    EXPECT_EQ(OdbcSchemaStatement(c.dbms, "ZIZIVUZA"), c.statement);
  }
}

// The fixture supplies server_, whose password the logins below use.
class OdbcBackendTest : public testing::ServerTest {};

// The PostgreSQL rule through ODBC: a schema that does not take is a failure.
TEST_F(OdbcBackendTest, PostgreSqlSchemaIsChecked) {
  struct Login {
    const char* dsn;
    const char* user;
    std::int32_t set_schema;
  };
  // The first login expects the switch to succeed. The other two, a DSN and a user for which the
  // switch does not take, expect kStatusSchemaNotSet.
  const Login kCases[] = {
      {"dbr_pg_tcp", "dbr_user", 0},
      {"dbr_pg_noschema", "dbr_user", kStatusSchemaNotSet},
      {"dbr_pg", "dbr_nousage", kStatusSchemaNotSet},
  };
  for (const Login& c : kCases) {
    SCOPED_TRACE(std::string(c.dsn) + " as " + c.user);
    DbSession session;
    // ASSERT ends the whole test at a failed connect, skipping the remaining cases; LastError
    // gives the reason.
    ASSERT_EQ(session.Connect(c.user, server_.password, std::string("odbc:") + c.dsn), 0)
        << session.LastError();
    EXPECT_EQ(session.SetSchema("ZIZIVUZA"), c.set_schema) << session.LastError();
  }
}

// The DBMS the driver names decides the reading; neither driver here keeps
// NOSCAN (the SQLite driver refuses it, psqlODBC rewrites all the same).
TEST_F(OdbcBackendTest, DescribesTheDbmsBehindTheDriver) {
  // Each tuple pairs a DSN with its user and the grammar expected; the SQLite DSN has no user.
  for (const auto& [dsn, user, grammar] : {std::tuple<const char*, const char*, SqlGrammar>{
                                               "odbc:dbr_sqlite", "", SqlGrammar::kSqlite},
                                           {"odbc:dbr_pg", "dbr_user", SqlGrammar::kPostgres}}) {
    SCOPED_TRACE(dsn);
    DbSession session;
    // An empty user gets an empty password, so the SQLite login sends no credentials.
    ASSERT_EQ(session.Connect(user, *user != '\0' ? server_.password : "", dsn), 0);
    const Dialect dialect = session.Describe();
    // The kind stays kOdbc whatever DBMS is behind the driver; only the grammar follows that DBMS.
    EXPECT_EQ(dialect.kind, SqlDialect::kOdbc);
    EXPECT_EQ(GrammarOf(dialect), grammar);
    EXPECT_FALSE(dialect.noscan);
  }
}

}  // namespace
}  // namespace dbrunner
