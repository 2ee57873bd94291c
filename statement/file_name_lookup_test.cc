// Tests of the lookup of a file name by the Windows rule: a table of folder
// contents and the name asked for.
#include "statement/file_name_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_util.h"

namespace dbrunner {
namespace {

namespace fs = std::filesystem;

// Each row gets its own temporary folder holding the row's entries, looks up the row's name there,
// and checks both the kind of match and the path to open. Where no single entry matches, the name
// as given is expected back.
TEST(FindFileIgnoringCase, ExactNameFirstThenTheOneOtherCase) {
#ifdef _WIN32
  GTEST_SKIP() << "names that differ only in case name one file here";
#endif
  struct Row {
    const char* what;
    std::vector<std::string> entries;  // a trailing '/' makes a folder
    std::string name;
    NameMatch match;
    std::string opened;
  };
  const Row kRows[] = {
      {"exact", {"DBRUNNER.TS.INI"}, "DBRUNNER.TS.INI", NameMatch::kExact, "DBRUNNER.TS.INI"},
      {"DbSys in other case",
       {"DBRUNNER.TS.INI"},
       "DBRUNNER.ts.INI",
       NameMatch::kOtherCase,
       "DBRUNNER.TS.INI"},
      {"every letter other case",
       {"dbrunner.ts.ini"},
       "DBRUNNER.TS.INI",
       NameMatch::kOtherCase,
       "dbrunner.ts.ini"},
      {"exact wins over variants",
       {"DBRUNNER.TS.INI", "DBRUNNER.ts.INI", "dbrunner.ts.ini"},
       "DBRUNNER.ts.INI",
       NameMatch::kExact,
       "DBRUNNER.ts.INI"},
      {"two variants",
       {"DBRUNNER.TS.INI", "dbrunner.ts.ini"},
       "DBRUNNER.Ts.INI",
       NameMatch::kAmbiguous,
       "DBRUNNER.Ts.INI"},
      {"a folder counts as an entry",
       {"DBRUNNER.TS.INI", "dbrunner.ts.ini/"},
       "DBRUNNER.Ts.INI",
       NameMatch::kAmbiguous,
       "DBRUNNER.Ts.INI"},
      {"none",
       {"DBRUNNER.TSX.INI", "DBRUNNER.T.INI"},
       "DBRUNNER.ts.INI",
       NameMatch::kNone,
       "DBRUNNER.ts.INI"},
      {"only ASCII letters fold",
       {"DBRUNNER.\xC4.INI"},
       "DBRUNNER.\xE4.INI",
       NameMatch::kNone,
       "DBRUNNER.\xE4.INI"},
      {"empty folder", {}, "DBRUNNER..INI", NameMatch::kNone, "DBRUNNER..INI"},
  };
  for (const Row& row : kRows) {
    // All rows run in one test, so the trace names the row behind any failed expectation.
    SCOPED_TRACE(row.what);
    testing::ScopedTempDir dir;
    for (const std::string& entry : row.entries) {
      // A trailing '/' is cut off and a directory is made instead of a file, so folders take part
      // in the matching like files.
      if (entry.back() == '/') {
        fs::create_directory(dir.path() / entry.substr(0, entry.size() - 1));
      } else {
        testing::WriteFile(dir.path() / entry, "");
      }
    }
    const FoundFile found = FindFileIgnoringCase(dir.path() / row.name);
    EXPECT_EQ(found.match, row.match);
    EXPECT_EQ(found.path, dir.path() / row.opened);
  }
  // A name without a folder is looked up in the working directory.
  testing::ScopedTempDir dir;
  testing::WriteFile(dir.path() / "DBRUNNER.PG.INI", "");
  // The working directory is put back right after the call and before the expectations, so later
  // tests do not run in the temporary folder.
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir.path());
  const FoundFile found = FindFileIgnoringCase("DBRUNNER.pg.INI");
  fs::current_path(old_cwd);
  EXPECT_EQ(found.match, NameMatch::kOtherCase);
  // The result stays relative, as asked, and is not joined with the folder, but it carries the
  // entry's own case.
  EXPECT_EQ(found.path, "DBRUNNER.PG.INI");
}

}  // namespace
}  // namespace dbrunner
