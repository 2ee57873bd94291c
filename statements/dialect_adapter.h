// The database dialect that dbrunner-statements reads a statement for, and
// the substitution for it.
#ifndef DBRUNNER_STATEMENTS_DIALECT_ADAPTER_H_
#define DBRUNNER_STATEMENTS_DIALECT_ADAPTER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/dialect.h"
#include "statement/parameters.h"

namespace dbrunner {

// A session as dbrunner-statements reads for it: the connected session's
// own description, or one built from --dialect and --set.
using StatementDialect = Dialect;

// The settings a dialect knows, with the values each takes ("" for any
// text), for the help text and for checking what is given.
struct DialectSetting {
  std::string_view dialect;
  std::string_view name;
  std::string_view values;  // "a|b|c", or empty: any text
  std::string_view meaning;
};
const std::vector<DialectSetting>& DialectSettings();

// Makes `*dialect` an unchanged session of the dialect named; false with a
// message in `*error` when the name is unknown.
bool SetDialectName(std::string_view name, StatementDialect* dialect, std::string* error);
// Checks and applies "NAME=VALUE" to the dialect chosen so far.
bool AddDialectSetting(std::string_view assignment, StatementDialect* dialect, std::string* error);

// Puts `params` in place of the placeholders of `sql_text` as dbrunner does
// in a session of `dialect`, `names` declared by the section: 0, or
// kStatusParameterRefused with `*refused` set to the placeholder's number.
std::int32_t SubstituteFor(const StatementDialect& dialect, const NameParameters& names,
                           std::string& sql_text, const std::vector<std::string>& params,
                           int* refused);

// Why dbrunner refuses to run a finished statement: its line, and where in
// the text the fault stands.
struct RunRefusal {
  std::string text;
  std::size_t at = 0;
};
// The refusal of the finished `sql_text`, or nothing when dbrunner runs it.
std::optional<RunRefusal> RefusalToRun(const StatementDialect& dialect, std::string_view sql_text);

// Where byte `pos` of `sql_text` stands as a session of `dialect` reads it.
SqlContext ContextFor(const StatementDialect& dialect, std::string_view sql_text, std::size_t pos);

// A value for placeholder `number` (its first occurrence, at
// `placeholder_at`) that the statement takes without changing its shape: an
// empty text inside quotes and comments, 0 in code, a plain name where the
// section declares a name. For checks that must not depend on real values.
std::string HarmlessValue(const StatementDialect& dialect, const NameParameters& names,
                          std::string_view sql_text, std::size_t placeholder_at, int number);

}  // namespace dbrunner

#endif  // DBRUNNER_STATEMENTS_DIALECT_ADAPTER_H_
