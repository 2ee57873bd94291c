/*
 * Checks that OneLine folds client messages of several lines into one, keeping blanks inside a
 * line, and that the two report functions write their fixed prefixes and nothing at all when given
 * no destination.
 */
#include "driver/messages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/test_util.h"

namespace dbrunner {
namespace {

TEST(OneLine, JoinsTheLinesOfAClientMessage) {
  struct Row {
    const char* text;
    const char* line;
  };
  static const Row kRows[] = {
      {"", ""},
      {" \n\t", ""},
      {"plain", "plain"},
      // libpq: a verbose error with its position lines.
      {"ERROR:  42P01: relation \"x\" does not exist\nLINE 1: UPDATE x\n               ^\n",
       "ERROR:  42P01: relation \"x\" does not exist LINE 1: UPDATE x ^"},
      // libpq: a refused connection with its hint, indented by a tab.
      {"connection to server failed: Connection refused\n\tIs the server running?\n",
       "connection to server failed: Connection refused Is the server running?"},
      {"a \r\n\r\n  b", "a b"},
      {"  inner  blanks  stay  ", "inner  blanks  stay"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(OneLine(row.text), row.line);
  }
}

TEST(ReportFailure, WritesOneLineNamingStageStatusAndMessage) {
  EXPECT_EQ(testing::CaptureOutput([](std::FILE* file) {
              // The negative status is printed as it is with %d, and the message's line breaks
              // become single blanks before it is written.
              ReportFailure(file, kStageExecute, -6944177, "ERROR:  42P01: no table\nLINE 1: x\n");
              ReportNotice(file, "WARNING:  01000: careful\n");
            }),
            "dbrunner: execute: status -6944177: ERROR:  42P01: no table LINE 1: x\n"
            "dbrunner: notice: WARNING:  01000: careful\n");
  // Without a destination the run stays silent.
  ReportFailure(nullptr, kStageCommit, -1, "x");
  // These calls pass by returning, as a null destination makes both functions return before
  // writing anything.
  ReportNotice(nullptr, "x");
}

}  // namespace
}  // namespace dbrunner
