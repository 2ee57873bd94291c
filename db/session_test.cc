// Tests of the session's transaction protocol over a scripted backend, of the
// run's database steps, and of the backend choice by DbName.
#include "db/session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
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
    EXPECT_EQ(dbConnect(session, "u", "p", "fake:svc", "ZIZIVUZA"), c.status);
    EXPECT_EQ(*script.log, c.log);
    session.End();
    EXPECT_EQ(script.log->back(), "Close");
  }
}

TEST(DbConnect, UnknownDbNameIsNoBackend) {
  for (const char* db_name : {"", "svc", "FAKE:svc", "sqlite:x.db"}) {
    SCOPED_TRACE(db_name);
    FakeScript script;
    DbSession session(FakeFactory(script));
    EXPECT_EQ(dbConnect(session, "u", "p", db_name, "ZIZIVUZA"), kStatusNoBackend);
    EXPECT_EQ(dbExecute(session, "UPDATE T SET A = 1"), kStatusNoBackend);
    EXPECT_EQ(dbCommit(session), kStatusNoBackend);
    EXPECT_TRUE(script.log->empty());
  }
}

TEST(DbConnect, ValuesReachBackendUnchangedAndUnlimited) {
  FakeScript script;
  DbSession session(FakeFactory(script));
  const std::string password = "p/w@d;'\" x" + std::string(200, 'z');
  const std::string user = "scott@" + std::string(150, 'u');
  ASSERT_EQ(dbConnect(session, user, password, "fake:host/db@x", "S"), 0);
  EXPECT_EQ(script.log->front(), "Connect(" + user + "," + password + ",host/db@x)");
}

TEST(DbExecute, PassesLongTextWhole) {
  FakeScript script;
  DbSession session(FakeFactory(script));
  ASSERT_EQ(dbConnect(session, "u", "p", "fake:svc", "S"), 0);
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
    Log calls;  // after SetSchema, up to the end of the session
    const char* last_error;
  };
  const Case kCases[] = {
      {"committed", 0, 0, 0, 0, {"Execute(X)", "Commit", "Close"}, ""},
      // The client is never asked to commit after a failed execute.
      {"execute fails", -942, 0, -942, -942, {"Execute(X)", "Rollback", "Close"}, "scripted -942"},
      {"execute fails, commit would too",
       -942,
       -2091,
       -942,
       -942,
       {"Execute(X)", "Rollback", "Close"},
       "scripted -942"},
      {"commit fails",
       0,
       -2091,
       0,
       -2091,
       {"Execute(X)", "Commit", "Rollback", "Close"},
       "scripted -2091"},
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
    EXPECT_EQ(session.LastError(), c.last_error);
    session.End();
    EXPECT_EQ(Log(script.log->begin() + 2, script.log->end()), c.calls);
  }
}

TEST(DbSession, NextTransactionStartsClean) {
  FakeScript script;
  script.execute = -1;
  DbSession session(FakeFactory(script));
  ASSERT_EQ(dbConnect(session, "u", "p", "fake:svc", "S"), 0);
  EXPECT_EQ(dbExecute(session, "X"), -1);
  EXPECT_EQ(dbCommit(session), -1);
  // The failure was rolled back with its transaction; nothing is pending.
  EXPECT_EQ(dbCommit(session), 0);
  EXPECT_EQ(script.log->back(), "Commit");
}

TEST(DbSession, EndWithoutCommitRollsBack) {
  FakeScript script;
  {
    DbSession session(FakeFactory(script));
    ASSERT_EQ(dbConnect(session, "u", "p", "fake:svc", "S"), 0);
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
  EXPECT_EQ(session.Connect("u", "p", "fake:svc"), -12541);
  EXPECT_EQ(session.LastError(), "scripted -12541");
  EXPECT_EQ(session.SetSchema("S"), kStatusSqlNotConnected);
  EXPECT_EQ(session.Execute("X"), kStatusSqlNotConnected);
  EXPECT_EQ(session.Commit(), kStatusSqlNotConnected);
  EXPECT_EQ(session.LastError(), "not connected");
  EXPECT_EQ(*script.log, (Log{"Connect(u,p,svc)", "Close"}));
}

TEST(ChooseBackend, ByForm) {
  struct Case {
    const char* db_name;
    const char* kind;
    const char* target;
  };
  const Case kCases[] = {
      {"sqlite:/var/db/k.db", "sqlite", "/var/db/k.db"},
      {"sqlite:data/k.db", "sqlite", "data/k.db"},
      {"sqlite:file:k.db?mode=ro", "sqlite", "file:k.db?mode=ro"},
      {"sqlite:", "sqlite", ""},  // the backend refuses the empty path
      {"", "", ""},
      {"pg:korv", "postgres", "korv"},
      {"postgresql://h:5432/db", "postgres", "postgresql://h:5432/db"},
      {"postgres://h/db", "postgres", "postgres://h/db"},
      {"odbc:KORV", "odbc", "KORV"},
      // Prefixes in any case; a URI's scheme reaches the client in lower case.
      {"SQLite:k.db", "sqlite", "k.db"},
      {"SQLITE:K.DB", "sqlite", "K.DB"},
      {"PG:Korv", "postgres", "Korv"},
      {"PostgreSQL://H/Db", "postgres", "postgresql://H/Db"},
      {"POSTGRES://h/db", "postgres", "postgres://h/db"},
      {"ODBC:KORV", "odbc", "KORV"},
      // Everything else is a net service name.
      {"KORV11", "oracle", "KORV11"},
      {"host:1521/service", "oracle", "host:1521/service"},
      {"sqlite_host:1521/k", "oracle", "sqlite_host:1521/k"},
      {"pgsql:1521/k", "oracle", "pgsql:1521/k"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.db_name);
    const BackendChoice choice = ChooseBackend(c.db_name);
    EXPECT_EQ(choice.backend != nullptr, *c.kind != '\0');
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(choice.target, c.target);
  }
}

}  // namespace
}  // namespace dbrunner
