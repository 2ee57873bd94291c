// The database dialect that dbrunner-statements reads a statement for, and
// the substitution for it.
#ifndef DBRUNNER_STATEMENTS_DIALECT_ADAPTER_H_
#define DBRUNNER_STATEMENTS_DIALECT_ADAPTER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "statement/parameters.h"

namespace dbrunner {

// A dialect as a session reports it: its name and the settings that change
// how it reads statement text.
struct StatementDialect {
  std::string name = "sqlite";                                // sqlite, postgresql, oracle or odbc
  std::vector<std::pair<std::string, std::string>> settings;  // NAME=VALUE, as given
};

// The settings a dialect knows, with the values each takes ("" for any
// text), for the help text and for checking what is given.
struct DialectSetting {
  std::string_view dialect;
  std::string_view name;
  std::string_view values;  // "a|b|c", or empty: any text
  std::string_view meaning;
};
const std::vector<DialectSetting>& DialectSettings();

// Checks a dialect name; false with a message in `*error` when unknown.
bool SetDialectName(std::string_view name, StatementDialect* dialect, std::string* error);
// Checks and adds "NAME=VALUE" for the dialect chosen so far.
bool AddDialectSetting(std::string_view assignment, StatementDialect* dialect, std::string* error);

// Puts `params` in place of the placeholders of `sql_text` as dbrunner does
// in a session of `dialect`: 0, or kStatusParameterRefused with `*refused`
// set to the placeholder's number.
std::int32_t SubstituteFor(const StatementDialect& dialect, std::string& sql_text,
                           const std::vector<std::string>& params, int* refused);

// Where byte `pos` of `sql_text` stands as a session of `dialect` reads it.
SqlContext ContextFor(const StatementDialect& dialect, std::string_view sql_text, std::size_t pos);

// A value for placeholder `number` (its first occurrence) that the statement
// takes without changing its shape: an empty text inside quotes and
// comments, 0 in code. For checks that must not depend on real values.
std::string HarmlessValue(const StatementDialect& dialect, std::string_view sql_text,
                          std::size_t placeholder_at);

}  // namespace dbrunner

#endif  // DBRUNNER_STATEMENTS_DIALECT_ADAPTER_H_
