// Tests of the session's transaction protocol over a scripted backend, of the
// run's database steps, and of the backend choice by DbName.
#include "db/session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "common/status.h"
#include "db/backend.h"
#include "db/dbrunner_sql.h"
#include "db/sqlhlp.h"
#include "tests/fake_backend.h"

namespace dbrunner {
namespace {

using testing::FakeFactory;
using testing::FakeScript;
using Log = std::vector<std::string>;

// Connect fails before any schema switch is attempted, and the fake logs the backend's Disconnect
// as "Close"; the "fake:" prefix is gone from the logged target.
TEST(DbConnect, SchemaSwitchOnlyAfterGoodConnect) {
  struct Case {
    const char* label;
    std::int32_t connect;
    std::int32_t set_schema;
    std::int32_t status;
    Log log;
  };
  const Case kCases[] = {
      {"both succeed", 0, 0, 0, {"Connect(u,p,svc)", "SetSchema(ZIZIVUZA)"}},
      // What the failed connect opened is released at once.
      {"connect fails, schema skipped", -1017, 0, -1017, {"Connect(u,p,svc)", "Close"}},
      {"schema fails", 0, -2003, -2003, {"Connect(u,p,svc)", "SetSchema(ZIZIVUZA)"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    FakeScript script;
    script.connect = c.connect;
    script.set_schema = c.set_schema;
    DbSession session(FakeFactory(script));
    // dbConnect returns the first failing step's status: -1017 from the connect, else -2003 from
    // the schema switch.
    EXPECT_EQ(dbConnect(session, "u", "p", "fake:svc", "ZIZIVUZA"), c.status);
    // Compared before End, so only what dbConnect itself caused is checked.
    EXPECT_EQ(*script.log, c.log);
    session.End();
    // End always finishes with Disconnect, even when the failed connect already closed; a
    // connected session logs Rollback before it.
    EXPECT_EQ(script.log->back(), "Close");
  }
}

TEST(DbConnect, UnknownDbNameIsNoBackend) {
  // The fake factory claims none of these names, not even "FAKE:svc" with its prefix in upper
  // case, so the session holds no backend.
  for (const char* db_name : {"", "svc", "FAKE:svc", "sqlite:x.db"}) {
    SCOPED_TRACE(db_name);
    FakeScript script;
    DbSession session(FakeFactory(script));
    EXPECT_EQ(dbConnect(session, "u", "p", db_name, "ZIZIVUZA"), kStatusNoBackend);
    // With no backend, Execute and Commit both go through NotConnected and answer
    // kStatusNoBackend, and no hook is ever called.
    EXPECT_EQ(dbExecute(session, "UPDATE T SET A = 1"), kStatusNoBackend);
    EXPECT_EQ(dbCommit(session), kStatusNoBackend);
    EXPECT_TRUE(script.log->empty());
  }
}

TEST(DbConnect, ValuesReachBackendUnchangedAndUnlimited) {
  FakeScript script;
  DbSession session(FakeFactory(script));
  // Quotes, separators and more than 200 characters show that nothing is escaped, split or cut on
  // the way to the client.
  const std::string password = "p/w@d;'\" x" + std::string(200, 'z');
  const std::string user = "scott@" + std::string(150, 'u');
  ASSERT_EQ(dbConnect(session, user, password, "fake:host/db@x", "S"), 0);
  EXPECT_EQ(script.log->front(), "Connect(" + user + "," + password + ",host/db@x)");
}

TEST(DbExecute, PassesLongTextWhole) {
  FakeScript script;
  DbSession session(FakeFactory(script));
  ASSERT_EQ(dbConnect(session, "u", "p", "fake:svc", "S"), 0);
  // 19 characters of prefix, 4979 'x' and the closing "';" make exactly 5000, checked on the next
  // line.
  const std::string text = " UPDATE T SET A = '" + std::string(4979, 'x') + "';";
  ASSERT_EQ(text.size(), 5000u);
  EXPECT_EQ(dbExecute(session, text), 0);
  EXPECT_EQ(script.log->back(), "Execute(" + text + ")");
}

// The protocol, after a good connect: what reaches the client, what the steps
// answer, and which message stays.
TEST(DbSession, FirstFailureDecidesTheTransaction) {
  struct Case {
    const char* label;
    std::int32_t execute;
    std::int32_t commit;
    std::int32_t execute_status;
    std::int32_t commit_status;
    // The log's first two entries, Connect and SetSchema, are skipped when comparing.
    Log calls;  // after SetSchema, up to the commit's answer
    const char* last_error;
  };
  // A failed Execute is kept in failed_status_, so Commit rolls back without asking the client and
  // returns that status; a scripted commit failure is then never reached. A failed client commit
  // is followed by a Rollback.
  const Case kCases[] = {
      {"committed", 0, 0, 0, 0, {"Execute(X)", "Commit"}, ""},
      // The client is never asked to commit after a failed execute.
      {"execute fails", -942, 0, -942, -942, {"Execute(X)", "Rollback"}, "scripted -942"},
      {"execute fails, commit would too",
       -942,
       -2091,
       -942,
       -942,
       {"Execute(X)", "Rollback"},
       "scripted -942"},
      {"commit fails", 0, -2091, 0, -2091, {"Execute(X)", "Commit", "Rollback"}, "scripted -2091"},
      // No row processed is no failure: the commit follows.
      {"no row", 1403, 0, 1403, 0, {"Execute(X)", "Commit"}, "scripted 1403"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    FakeScript script;
    script.execute = c.execute;
    script.commit = c.commit;
    DbSession session(FakeFactory(script));
    ASSERT_EQ(dbConnect(session, "u", "p", "fake:svc", "S"), 0);
    EXPECT_EQ(dbExecute(session, "X"), c.execute_status);
    EXPECT_EQ(dbCommit(session), c.commit_status);
    // The message stays that of the step that failed; "committed" leaves it empty.
    EXPECT_EQ(session.LastError(), c.last_error);
    EXPECT_EQ(Log(script.log->begin() + 2, script.log->end()), c.calls);
  }
}

TEST(DbSession, NextTransactionStartsClean) {
  FakeScript script;
  script.execute = -1;
  DbSession session(FakeFactory(script));
  ASSERT_EQ(dbConnect(session, "u", "p", "fake:svc", "S"), 0);
  EXPECT_EQ(dbExecute(session, "X"), -1);
  // Commit hands back the kept status with std::exchange, clearing it in the same step.
  EXPECT_EQ(dbCommit(session), -1);
  // The failure was rolled back with its transaction; nothing is pending.
  EXPECT_EQ(dbCommit(session), 0);
  // The second Commit reaches the client, since nothing failed since the last one.
  EXPECT_EQ(script.log->back(), "Commit");
}

TEST(DbSession, EndWithoutCommitRollsBack) {
  FakeScript script;
  {
    DbSession session(FakeFactory(script));
    ASSERT_EQ(dbConnect(session, "u", "p", "fake:svc", "S"), 0);
    // Leaving the scope runs the destructor, whose End rolls back the uncommitted Execute before
    // closing.
    ASSERT_EQ(dbExecute(session, "X"), 0);
  }
  EXPECT_EQ(*script.log,
            (Log{"Connect(u,p,svc)", "SetSchema(S)", "Execute(X)", "Rollback", "Close"}));
}

// Nothing reaches a client that is not connected; the backend's own status
// says so.
TEST(DbSession, StepsWithoutConnectionAreNotConnected) {
  FakeScript script;
  script.connect = -12541;
  DbSession session(FakeFactory(script));
  // A failed Connect keeps its backend but disconnects it, so later steps find a backend that is
  // not connected.
  EXPECT_EQ(session.Connect("u", "p", "fake:svc"), -12541);
  EXPECT_EQ(session.LastError(), "scripted -12541");
  // NotConnected answers with the backend's own not-connected status rather than kStatusNoBackend,
  // and replaces the connect's message.
  EXPECT_EQ(session.SetSchema("S"), kStatusSqlNotConnected);
  EXPECT_EQ(session.Execute("X"), kStatusSqlNotConnected);
  EXPECT_EQ(session.Commit(), kStatusSqlNotConnected);
  EXPECT_EQ(session.LastError(), "not connected");
  // No step after the failed connect reached a hook.
  EXPECT_EQ(*script.log, (Log{"Connect(u,p,svc)", "Close"}));
}

TEST(ChooseBackend, ByForm) {
  using Make = std::unique_ptr<Backend> (*)();
  struct Case {
    const char* db_name;
    Make backend;  // null: no backend
    const char* target;
  };
  const Case kCases[] = {
      {"sqlite:/var/db/k.db", NewSqliteBackend, "/var/db/k.db"},
      {"sqlite:data/k.db", NewSqliteBackend, "data/k.db"},
      {"sqlite:file:k.db?mode=ro", NewSqliteBackend, "file:k.db?mode=ro"},
      {"sqlite:", NewSqliteBackend, ""},  // the backend refuses the empty path
      {"", nullptr, ""},
      {"pg:korv", NewPostgresBackend, "korv"},
      {"postgresql://h:5432/db", NewPostgresBackend, "postgresql://h:5432/db"},
      {"postgres://h/db", NewPostgresBackend, "postgres://h/db"},
      {"odbc:KORV", NewOdbcBackend, "KORV"},
      // Prefixes in any case; a URI's scheme reaches the client in lower case.
      {"SQLite:k.db", NewSqliteBackend, "k.db"},
      {"SQLITE:K.DB", NewSqliteBackend, "K.DB"},
      {"PG:Korv", NewPostgresBackend, "Korv"},
      {"PostgreSQL://H/Db", NewPostgresBackend, "postgresql://H/Db"},
      {"POSTGRES://h/db", NewPostgresBackend, "postgres://h/db"},
      {"ODBC:KORV", NewOdbcBackend, "KORV"},
      // Everything else is a net service name.
      {"KORV11", NewOracleBackend, "KORV11"},
      {"host:1521/service", NewOracleBackend, "host:1521/service"},
      {"sqlite_host:1521/k", NewOracleBackend, "sqlite_host:1521/k"},
      {"pgsql:1521/k", NewOracleBackend, "pgsql:1521/k"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.db_name);
    const BackendChoice choice = ChooseBackend(c.db_name);
    // A null factory means ChooseBackend must return no backend for the name.
    ASSERT_EQ(choice.backend != nullptr, c.backend != nullptr);
    if (c.backend != nullptr) {
      const Backend& chosen = *choice.backend;
      // A fresh backend from the expected factory is built only to compare its dynamic type with
      // the chosen one.
      const std::unique_ptr<Backend> expected = c.backend();
      EXPECT_EQ(typeid(chosen), typeid(*expected));
    }
    // The target is the name with its prefix removed; URI forms keep their scheme, and any other
    // name is passed whole, like "pgsql:1521/k", whose prefix is not one of those recognised.
    EXPECT_EQ(choice.target, c.target);
  }
}

}  // namespace
}  // namespace dbrunner
