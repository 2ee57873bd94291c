// Tests of what only the SQLite backend does, against real database files:
// its connect failures, read-only files and waiting for another writer.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "db/dbrunner_sql.h"
#include "db/session.h"
#include "db/sqlhlp.h"
#include "tests/run_in_dir.h"
#include "tests/test_server.h"
#include "tests/test_util.h"

namespace dbrunner {
namespace {

using testing::kInitialRows;
using testing::ScopedTempDir;
using testing::SqliteRows;

class SqliteBackendTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(testing::ResetSqliteDb(path_)); }

  ScopedTempDir dir_;
  std::string path_ = dir_.File("k.db");
};

TEST_F(SqliteBackendTest, ConnectFailures) {
  const std::string missing = dir_.File("missing.db");
  const std::string not_a_database = dir_.File("notes.db");
  std::string text;
  for (int i = 0; i < 20; ++i) text += "plain text, not a database\n";
  testing::WriteFile(not_a_database, text);
  struct Case {
    const char* label;
    std::string target;
    std::int32_t status;
  };
  const Case kCases[] = {
      {"missing file", missing, -14},
      {"URI asking to create", "file:" + missing + "?mode=rwc", -3},
#ifdef _WIN32
      // Windows' file layer tells this failure apart: SQLITE_CANTOPEN_ISDIR.
      {"directory", dir_.path().string(), -526},
#else
      {"directory", dir_.path().string(), -14},
#endif
      {"missing directory", dir_.File("nodir") + "/k.db", -14},
      {"not a database", not_a_database, -26},
      {"no path", "", -14},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    DbSession session;
    EXPECT_EQ(session.Connect("u", "p", "sqlite:" + c.target), c.status);
    EXPECT_FALSE(session.LastError().empty());
    EXPECT_EQ(session.Execute("UPDATE T SET A = 'x'"), -21);  // SQLITE_MISUSE
    EXPECT_EQ(session.Commit(), -21);
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("nodir")));
}

// File permissions do not stop root, so the read-only case goes through a URI.
TEST_F(SqliteBackendTest, ReadOnlyDatabase) {
  DbSession session;
  ASSERT_EQ(dbConnect(session, "", "", "sqlite:file:" + path_ + "?mode=ro", "ZIZIVUZA"), 0)
      << session.LastError();
  EXPECT_EQ(dbExecute(session, "UPDATE T SET A = 'x' WHERE ID = 1"), -8);
  EXPECT_EQ(dbCommit(session), -8);
  EXPECT_EQ(SqliteRows(path_), kInitialRows);
}

// A path relative to the working directory, and a writer that holds the lock
// for a moment: the update waits for it, then runs.
TEST_F(SqliteBackendTest, WaitsForAnotherWriter) {
  std::promise<void> locked;
  std::thread writer([&] {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
    EXPECT_EQ(
        sqlite3_exec(other, "BEGIN IMMEDIATE; UPDATE T SET A = 'w'", nullptr, nullptr, nullptr),
        SQLITE_OK);
    locked.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
  });
  locked.get_future().wait();
  {
    testing::ScopedWorkingDir cwd(dir_.path());
    DbSession session;
    ASSERT_EQ(dbConnect(session, "", "", "sqlite:k.db", "ZIZIVUZA"), 0) << session.LastError();
    EXPECT_EQ(dbExecute(session, "UPDATE T SET A = 'x' WHERE ID = 1"), 0) << session.LastError();
    EXPECT_EQ(dbCommit(session), 0) << session.LastError();
  }
  writer.join();
  EXPECT_EQ(SqliteRows(path_), "1=x|2=b|17=q;1:1");
}

}  // namespace
}  // namespace dbrunner
