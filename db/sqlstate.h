// What the server backends share: statuses for SQLSTATE codes.
#ifndef DBRUNNER_DB_SQLSTATE_H_
#define DBRUNNER_DB_SQLSTATE_H_

#include <cstdint>
#include <string_view>

#include "common/ascii.h"
#include "common/status.h"

namespace dbrunner {

// True for a SQLSTATE that reports a failure: five characters of 0-9 and A-Z,
// and not "00000" (success).
constexpr bool IsFailureSqlState(std::string_view sqlstate) {
  if (sqlstate.size() != 5 || sqlstate == "00000") return false;
  for (char c : sqlstate) {
    if (!IsAsciiDigit(c) && !IsAsciiUpper(c)) return false;
  }
  return true;
}

// The negative status of a failure SQLSTATE, which a reader can turn back:
//   five digits       -> minus its value:                        23505 -> -23505
//   holding a letter  -> minus (100000 + its value in base 36, digits 0-9 then
//                        A-Z = 10-35):                            42P01 -> -6944177
// So every SQLSTATE has its own status, from -1 to -60566175. Anything that
// is not a failure SQLSTATE counts as "HY000" (general error).
constexpr std::int32_t SqlStateStatus(std::string_view sqlstate) {
  if (!IsFailureSqlState(sqlstate)) sqlstate = "HY000";
  bool lettered = false;
  for (char c : sqlstate) lettered = lettered || IsAsciiUpper(c);
  // Five base-36 digits stay below 36^5 = 60466176: no overflow.
  const std::int32_t base = lettered ? 36 : 10;
  std::int32_t value = 0;
  for (char c : sqlstate) {
    value = value * base + (IsAsciiDigit(c) ? c - '0' : c - 'A' + 10);
  }
  return lettered ? -(100000 + value) : -value;
}

// The program's own statuses that stand for a SQLSTATE read as this rule reads it.
static_assert(SqlStateStatus("08001") == kStatusConnectFailed);
static_assert(SqlStateStatus("08006") == kStatusConnectionLost);
static_assert(SqlStateStatus("08003") == kStatusSqlNotConnected);
static_assert(SqlStateStatus("3F000") == kStatusSchemaNotSet);

}  // namespace dbrunner

#endif  // DBRUNNER_DB_SQLSTATE_H_
