// Tests of what only the PostgreSQL backend does: its reading of libpq's
// messages, and the user and schema of sessions on the server of
// scripts/pg-test-server.
#include "db/postgres_backend.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "common/status.h"
#include "db/session.h"
#include "tests/test_server.h"

namespace dbrunner {
namespace {

TEST(SqlStateInMessage, FindsTheLastServerCode) {
  struct Case {
    const char* message;
    const char* sqlstate;
  };
  const Case kCases[] = {
      {"connection to server on socket \"/tmp/d/.s.PGSQL.54329\" failed: FATAL:  28P01: password "
       "authentication failed for user \"u\"\nLOCATION:  auth_failed, auth.c:323\n",
       "28P01"},
      // Each address tried adds a line; the last one reached the server.
      {"connection to server at \"localhost\" (::1), port 5432 failed: Connection refused\n"
       "connection to server at \"localhost\" (127.0.0.1), port 5432 failed: FATAL:  3D000: "
       "database \"x\" does not exist\n",
       "3D000"},
      {"... failed: SCHWERWIEGEND:  28000: keine Regel\n", "28000"},  // translated severity
      {"connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n", ""},
      {"definition of service \"nosuch\" not found\n", ""},
      {"FATAL:  28P0", ""},
      {"FATAL:  28P01", ""},
      {"FATAL:  abcde: lower case is no code", ""},
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(SqlStateInMessage(c.message), c.sqlstate);
  }
}

class PostgresBackendTest : public testing::ServerTest {
 protected:
  std::string Uri(const std::string& user_part, const std::string& database) const {
    return "postgresql://" + user_part + "127.0.0.1:" + server_.port + "/" + database;
  }
};

TEST_F(PostgresBackendTest, UriUserAndSchema) {
  struct Case {
    const char* label;
    std::string user;
    std::string target;
    std::int32_t set_schema;
  };
  const Case kCases[] = {
      {"credential user wins over the URI's", "dbr_user", Uri("dbr_nousage@", "dbr_test"), 0},
      {"URI's user without a credential user", "", Uri("dbr_nousage@", "dbr_test"),
       kStatusSchemaNotSet},  // dbr_nousage may not use the schema
      {"database without the schema", "dbr_user", Uri("", "dbr_noschema"), kStatusSchemaNotSet},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    DbSession session;
    ASSERT_EQ(session.Connect(c.user, server_.password, c.target), 0) << session.LastError();
    EXPECT_EQ(session.SetSchema("ZIZIVUZA"), c.set_schema) << session.LastError();
  }
  // The name is put into the statement: only a plain identifier is.
  DbSession session;
  ASSERT_EQ(session.Connect("dbr_user", server_.password, "pg:dbr_test"), 0);
  EXPECT_EQ(session.SetSchema("zizivuza, public"), kStatusSchemaNotSet);
}

// The session's steps have their own limit (60 s in a run; 1 s here): a
// commit the server does not answer fails with the time-limit status and
// closes the connection, without waiting for the server.
TEST_F(PostgresBackendTest, CommitThatTheServerDoesNotAnswerIsGivenUp) {
  SessionOptions options;
  options.limits.session = std::chrono::seconds(1);
  DbSession session(ChooseBackend, options);
  ASSERT_EQ(session.Connect("dbr_user", server_.password, "pg:dbr_test"), 0);
  ASSERT_EQ(session.SetSchema("ZIZIVUZA"), 0) << session.LastError();
  ASSERT_EQ(session.Execute("UPDATE T SET A = 'x' WHERE ID = 17"), 0) << session.LastError();
  const std::string pid = testing::AdminSql(
      server_, "postgres",
      "SELECT pid FROM pg_stat_activity WHERE usename = 'dbr_user' AND state LIKE 'idle in "
      "transaction%'");
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(pid.find_first_not_of("0123456789"), std::string::npos) << pid;
  const int backend = std::stoi(pid);
  ASSERT_EQ(kill(backend, SIGSTOP), 0);
  const auto start = std::chrono::steady_clock::now();
  const std::int32_t status = session.Commit();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  kill(backend, SIGCONT);
  EXPECT_EQ(status, kStatusCommitUnknown);
  EXPECT_TRUE(session.TimeLimitReached());
  EXPECT_NE(session.LastError().find("whether the server completed it is not known"),
            std::string::npos)
      << session.LastError();
  EXPECT_LT(took.count(), 10.0);
  EXPECT_FALSE(session.IsConnected());
}

// The description comes from the session: each test database sets what
// changes the reading of literals; PostgreSQL and ODBC read it alike.
TEST_F(PostgresBackendTest, DescribesTheSessionsStringSettings) {
  struct Case {
    std::string db_name;
    bool standard_conforming_strings;
    const char* client_encoding;
    const char* backslash_quote;
  };
  const Case kCases[] = {
      {"pg:dbr_test", true, "UTF8", "safe_encoding"},
      {"pg:dbr_nscs", false, "UTF8", "safe_encoding"},
      {"pg:dbr_sjis", true, "SJIS", "on"},
      {"odbc:dbr_pg", true, "UTF8", "safe_encoding"},
      {"odbc:dbr_pg_nscs", false, "UTF8", "safe_encoding"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.db_name);
    DbSession session;
    ASSERT_EQ(session.Connect("dbr_user", server_.password, c.db_name), 0);
    const Dialect dialect = session.Describe();
    EXPECT_EQ(GrammarOf(dialect), SqlGrammar::kPostgres);
    EXPECT_EQ(dialect.standard_conforming_strings, c.standard_conforming_strings);
    EXPECT_EQ(dialect.client_encoding, c.client_encoding);
    EXPECT_EQ(dialect.backslash_quote, c.backslash_quote);
    // libpq escapes for the session; psqlODBC rewrites escape clauses even
    // with NOSCAN set, so it is not taken as kept.
    EXPECT_EQ(static_cast<bool>(dialect.escape_literal), c.db_name.starts_with("pg:"));
    EXPECT_FALSE(dialect.noscan);
  }
}

}  // namespace
}  // namespace dbrunner
