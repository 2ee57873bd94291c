// Tests of the SQLSTATE statuses and the identifier rule of the server backends.
#include "db/sqlstate.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "db/dialect.h"

namespace dbrunner {
namespace {

// The two rules, and the values the README tables show.
static_assert(SqlStateStatus("23505") == -23505);
// Without a letter the code is read in decimal, so leading zeros drop: 08001 gives -8001.
static_assert(SqlStateStatus("08001") == -8001);
static_assert(SqlStateStatus("00001") == -1);
static_assert(SqlStateStatus("99999") == -99999);
// One letter switches all five characters to base 36: A is 10, giving -(100000 + 10).
static_assert(SqlStateStatus("0000A") == -100010);
static_assert(SqlStateStatus("42P01") == -(100000 + 4 * 1679616 + 2 * 46656 + 25 * 1296 + 1));
// ZZZZZ is 36^5 - 1 = 60466175; adding 100000 gives the lowest status.
static_assert(SqlStateStatus("ZZZZZ") == -60566175);

TEST(SqlStateStatus, NonFailureCodesCountAsGeneralError) {
  const std::int32_t general = SqlStateStatus("HY000");
  // H is 17 and Y is 34, so 17*36^4 + 34*36^3 = 30139776; adding 100000 gives 30239776.
  EXPECT_EQ(general, -30239776);
  // Wrong length, lower case, a space or a non-ASCII byte each make the code a non-failure.
  for (const char* code : {"00000", "", "2350", "235050", "42p01", "42 01", "4260\xC3"}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(IsFailureSqlState(code));
    EXPECT_EQ(SqlStateStatus(code), general);
  }
}

TEST(IsPlainIdentifier, OnlyNamesThatNeedNoQuotes) {
  struct Case {
    const char* name;
    bool plain;
  };
  const Case kCases[] = {
      {"ZIZIVUZA", true},
      {"_x1", true},
      {"a", true},
      {"", false},
      {"1abc", false},
      {"ZIZ VUZA", false},
      {"x;DROP", false},
      {"\"Q\"", false},
      {"\xC3\xA4rger", false},
      {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijk", true},  // 63
      {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijkl", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsPlainIdentifier(c.name), c.plain);
  }
  EXPECT_EQ(FoldedIdentifier("ZiZi_VUZA9"), "zizi_vuza9");
}

}  // namespace
}  // namespace dbrunner
