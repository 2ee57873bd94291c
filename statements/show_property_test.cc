// Both programs as built: for generated statement files and parameters,
// dbrunner-statements show prints exactly the statement that a diagnostic run
// of dbrunner shows as the one it executes, and ends as dbrunner does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "credentials/hex_decrypt.h"
#include "tests/test_util.h"

namespace dbrunner {
namespace {

using testing::ProcessResult;
using testing::RunProcess;
using testing::ScopedTempDir;
using testing::WriteFile;

std::string Record(int number, const std::string& key, const std::string& value) {
  return "KORVALDEN;DB;x\r\n" + std::to_string(number) + ";" + key + ";" + EncryptHexString(value) +
         "\r\n";
}

// What a diagnostic run of dbrunner shows after the parameters are in
// place: the modified statement, and the line after it that says how the run
// went on (its database status, or why the statement is not run).
struct Modified {
  std::string statement;
  std::string after;
};

std::optional<Modified> ModifiedStatement(const std::string& out) {
  constexpr std::string_view kStart = "\nSQL-Statement modifiziert:\n'";
  constexpr std::string_view kEnd = "'\n\n";
  const std::size_t start = out.find(kStart);
  const std::size_t end = out.rfind(kEnd);
  if (start == std::string::npos || end == std::string::npos || end < start + kStart.size()) {
    return std::nullopt;
  }
  return Modified{out.substr(start + kStart.size(), end - start - kStart.size()),
                  out.substr(end + kEnd.size())};
}

// Pieces of statements and values, with every mark that decides where a
// placeholder stands or what the reader makes of a line.
const char* const kFragments[] = {"UPDATE T SET A = ",
                                  "'",
                                  "''",
                                  "\"",
                                  "E'",
                                  "\\",
                                  "--",
                                  "/*",
                                  "*/",
                                  " ",
                                  "x",
                                  "ID",
                                  "=",
                                  ",",
                                  "$parm01",
                                  "$parm02",
                                  "$parm03",
                                  "$parm1",
                                  "$PARM02",
                                  "1",
                                  "(",
                                  ")",
                                  ";",
                                  "  ",
                                  "\t",
                                  "#"};
const char* const kValues[] = {"",   "17",   "O'Brien", "a\\", "x y", "-1", "*/", "--",   "'q'",
                               "ID", "1, 2", "$parm02", "\"",  "/*",  "e'", "N",  "2.5e3"};

TEST(ShowProperty, ShowPrintsWhatDbrunnerExecutes) {
  ScopedTempDir dir;
  WriteFile(dir.File("t.db"), "");
  WriteFile(dir.File("kv.ini"), Record(1, "NET8", "sqlite:t.db") + Record(2, "LOGIN", "u") +
                                    Record(3, "PASS", "p") + Record(4, "DB_SYSTEM", "GEN"));
  std::mt19937 random(20261212);
  auto pick = [&random](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  constexpr int kCases = 150;
  // By how dbrunner ended: 0 ran (whatever the database said), 3 no statement,
  // 4 a refused parameter, 5 a statement it does not run.
  int outcomes[6] = {};
  for (int i = 0; i < kCases; ++i) {
    std::string file = "[S]\r\n";
    const std::size_t keys = 1 + pick(4);
    for (std::size_t k = 1; k <= keys; ++k) {
      std::string piece;
      for (std::size_t f = pick(6); f > 0; --f) piece += kFragments[pick(std::size(kFragments))];
      // Now and then a key out of order, a gap, an outer pair of quotes.
      const std::size_t number = pick(8) == 0 ? k + 1 : k;
      if (pick(6) == 0) piece = "'" + piece + "'";
      file += "SQL00" + std::to_string(number) + "=" + piece + "\r\n";
    }
    // Now and then placeholders declared as names.
    if (pick(4) == 0) file += "NAMEPARMS=0" + std::to_string(1 + pick(3)) + "\r\n";
    WriteFile(dir.File("DBRUNNER.GEN.INI"), file);
    std::vector<std::string> params;
    for (std::size_t p = pick(4); p > 0; --p) params.push_back(kValues[pick(std::size(kValues))]);

    std::vector<std::string> run = {DBRUNNER_BINARY, "S", "kv.ini"};
    run.insert(run.end(), params.begin(), params.end());
    run.push_back("/D");
    std::vector<std::string> show = {DBRUNNER_STATEMENTS_BINARY, "show", "DBRUNNER.GEN.INI", "S",
                                     "--"};
    show.insert(show.end(), params.begin(), params.end());
    const ProcessResult executed = RunProcess(run, dir.path());
    const ProcessResult shown = RunProcess(show, dir.path());

    SCOPED_TRACE(file);
    const std::optional<Modified> modified = ModifiedStatement(executed.out);
    const int end = modified && executed.exit_code != 5 ? 0 : executed.exit_code;
    ASSERT_TRUE(end == 0 || end == 3 || end == 4 || end == 5) << executed.out;
    ++outcomes[end];
    EXPECT_EQ(shown.exit_code, end) << shown.err;
    if (end == 0) {
      EXPECT_EQ(shown.out, modified->statement + "\n");
    } else if (end == 4) {
      // The same refusal line.
      EXPECT_EQ(shown.out, executed.out.substr(executed.out.rfind("Unzulaessiger")));
    } else if (end == 5) {
      // A statement dbrunner will not run: the same line saying why.
      ASSERT_TRUE(modified) << executed.out;
      EXPECT_EQ(shown.out, modified->after);
    }
  }
  // The generated files reach every end (a text left inside a quote is a
  // statement dbrunner does not run, so fewer than a quarter run).
  EXPECT_GT(outcomes[0], kCases / 5);
  EXPECT_GT(outcomes[3], 0);
  EXPECT_GT(outcomes[4], 0);
  EXPECT_GT(outcomes[5], 0);
}

}  // namespace
}  // namespace dbrunner
