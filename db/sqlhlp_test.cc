// Tests of the session functions over a scripted backend, and of the backend
// choice by DbName.
#include "db/sqlhlp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db/backend.h"
#include "db/dbrunner_sql.h"
#include "tests/fake_backend.h"

namespace dbrunner {
namespace {

using testing::FakeFactory;
using testing::FakeScript;
using Log = std::vector<std::string>;

// Each row scripts the fake's Connect and SetSchema statuses and checks both the result and the
// call log. In the failing-connect row, -1017 comes back as is and no SetSchema entry is logged,
// because dbConnect returns before the schema switch.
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
      {"connect fails, schema skipped", -1017, 0, -1017, {"Connect(u,p,svc)"}},
      {"schema fails", 0, -2003, -2003, {"Connect(u,p,svc)", "SetSchema(ZIZIVUZA)"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    FakeScript script;
    script.connect = c.connect;
    script.set_schema = c.set_schema;
    // The session starts without a backend; dbConnect obtains one from the factory, and the logged
    // "Connect(u,p,svc)" shows the target reaches it with the "fake:" prefix removed.
    DbSession session{FakeFactory(script), nullptr};
    EXPECT_EQ(dbConnect(session, "u", "p", "fake:svc", "ZIZIVUZA"), c.status);
    EXPECT_EQ(*script.log, c.log);
    // Kept even after a failed connect; the session's end releases it.
    ASSERT_NE(session.backend, nullptr);
    // Destroying the backend is what the fake logs as its final "Close" entry, whatever the
    // connect returned.
    session.backend.reset();
    EXPECT_EQ(script.log->back(), "Close");
  }
}

// With this factory only a lower-case "fake:" prefix yields a backend. Names that ChooseBackend
// would accept ("svc", "sqlite:x.db") still give kStatusNoBackend, keep no backend and log
// nothing.
TEST(DbConnect, UnknownDbNameIsNoBackend) {
  for (const char* db_name : {"", "svc", "FAKE:svc", "sqlite:x.db"}) {
    SCOPED_TRACE(db_name);
    FakeScript script;
    DbSession session{FakeFactory(script), nullptr};
    EXPECT_EQ(dbConnect(session, "u", "p", db_name, "ZIZIVUZA"), kStatusNoBackend);
    EXPECT_EQ(session.backend, nullptr);
    EXPECT_TRUE(script.log->empty());
  }
}

// Quotes, ';', '/', '@' and lengths of 156 and 205 characters must reach Connect byte for byte.
// The target keeps its own '/' and '@' after the prefix is stripped.
TEST(DbConnect, ValuesReachBackendUnchangedAndUnlimited) {
  FakeScript script;
  DbSession session{FakeFactory(script), nullptr};
  const std::string password = "p/w@d;'\" x" + std::string(200, 'z');
  const std::string user = "scott@" + std::string(150, 'u');
  ASSERT_EQ(dbConnect(session, user, password, "fake:host/db@x", "S"), 0);
  EXPECT_EQ(script.log->front(), "Connect(" + user + "," + password + ",host/db@x)");
}

TEST(DbCommit, ReturnsOneOnlyWhenCommitted) {
  struct Case {
    const char* label;
    bool connected;
    std::int32_t commit;
    std::int32_t result;
    std::int32_t status;
  };
  const Case kCases[] = {
      {"committed", true, 0, 1, 0},
      {"commit fails", true, -787, 0, -787},
      {"no backend", false, 0, 0, kStatusNoBackend},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    FakeScript script;
    script.commit = c.commit;
    DbSession session{FakeFactory(script), nullptr};
    // Unconnected rows leave the session without a backend, which the no-backend row depends on.
    if (c.connected) {
      ASSERT_EQ(dbConnect(session, "u", "p", "fake:svc", "S"), 0);
    }
    std::int32_t status = 12345;
    EXPECT_EQ(dbCommit(session, &status), c.result);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(dbCommit(session), c.result);  // the status is optional
  }
}

TEST(DbExecute, PassesLongTextWholeAndReturnsItsStatus) {
  FakeScript script;
  script.execute = -1555;
  DbSession session{FakeFactory(script), nullptr};
  ASSERT_EQ(dbConnect(session, "u", "p", "fake:svc", "S"), 0);
  // The text is 19 characters of " UPDATE T SET A = '", 4979 of 'x' and 2 of "';", so 5000 in all;
  // it must be logged whole.
  const std::string text = " UPDATE T SET A = '" + std::string(4979, 'x') + "';";
  ASSERT_EQ(text.size(), 5000u);
  // The scripted execute status -1555 must come back from dbExecute unchanged.
  EXPECT_EQ(dbExecute(session, text), -1555);
  EXPECT_EQ(script.log->back(), "Execute(" + text + ")");
}

TEST(DbExecute, WithoutBackendIsNoBackend) {
  DbSession session{FakeFactory(FakeScript{}), nullptr};
  EXPECT_EQ(dbExecute(session, "UPDATE T SET A = 1"), kStatusNoBackend);
}

TEST(ChooseBackend, ByForm) {
  struct Case {
    const char* db_name;
    const char* kind;
    const char* target;
  };
  // The prefix matches in any case and is stripped for sqlite, pg and odbc; postgres URIs are kept
  // whole with only the scheme lowered. "sqlite_host:" and "pgsql:" fall through to oracle because
  // the known prefix must end in ':'.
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
    // A backend exists exactly when a kind is named, so here only the empty name gets none.
    EXPECT_EQ(choice.backend != nullptr, *c.kind != '\0');
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(choice.target, c.target);
  }
}

}  // namespace
}  // namespace dbrunner
