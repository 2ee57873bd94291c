// The dialect of dbrunner-statements, and substitution for it.
#include "statements/dialect_adapter.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "db/dialect.h"
#include "statement/parameters.h"

namespace dbrunner {
namespace {

// Gives the dialect names that DialectSettings uses. kOdbc breaks out of the switch, and the
// return after it also answers any value the cases do not list.
std::string_view NameOf(SqlDialect kind) {
  switch (kind) {
    case SqlDialect::kSqlite:
      return "sqlite";
    case SqlDialect::kPostgres:
      return "postgresql";
    case SqlDialect::kOracle:
      return "oracle";
    case SqlDialect::kOdbc:
      break;
  }
  return "odbc";
}

}  // namespace

const std::vector<DialectSetting>& DialectSettings() {
  // Built once, on the first call, and kept for the process, so callers may hold the returned
  // reference.
  static const std::vector<DialectSetting> kSettings = {
      {"postgresql", "standard_conforming_strings", "on|off",
       "off: a backslash escapes inside '...' as well"},
      {"postgresql", "client_encoding", "", "the session's client encoding, e.g. UTF8 or SJIS"},
      {"postgresql", "backslash_quote", "on|off|safe_encoding", "whether \\' may stand for '"},
      {"odbc", "dbms", "", "the DBMS the driver reports, e.g. PostgreSQL, SQLite, Oracle"},
      {"odbc", "noscan", "on|off", "on: the driver leaves {...} escape clauses alone"},
  };
  return kSettings;
}

bool SetDialectName(std::string_view name, StatementDialect* dialect, std::string* error) {
  const std::optional<SqlDialect> kind = DialectByName(name);
  if (!kind) {
    *error = "unknown dialect '" + std::string(name) + "' (sqlite, postgresql, oracle or odbc)";
    return false;
  }
  *dialect = DefaultDialect(*kind);
  return true;
}

bool AddDialectSetting(std::string_view assignment, StatementDialect* dialect, std::string* error) {
  const std::size_t equals = assignment.find('=');
  const std::string_view name = assignment.substr(0, equals);
  const std::string_view value =
      equals == std::string_view::npos ? std::string_view() : assignment.substr(equals + 1);
  for (const DialectSetting& setting : DialectSettings()) {
    // A setting counts only for the dialect chosen so far, so a name known to another dialect
    // falls through to the error below.
    if (setting.dialect != NameOf(dialect->kind) || setting.name != name) continue;
    // Free text accepts any non-empty value. Otherwise each '|'-separated choice is compared: for
    // "on|off" and "off", "on" fails at 0..2, then the last choice runs to the end (bar = size 6)
    // and matches.
    bool allowed = setting.values.empty() && !value.empty();
    for (std::size_t at = 0; !allowed && at <= setting.values.size();) {
      const std::size_t bar = std::min(setting.values.find('|', at), setting.values.size());
      allowed = setting.values.substr(at, bar - at) == value;
      at = bar + 1;
    }
    // A name given without '=' is refused even if it names a known setting; the message lists the
    // choices it takes.
    if (equals == std::string_view::npos || !allowed) {
      *error = "--set " + std::string(name) + " takes " +
               (setting.values.empty() ? std::string("a value") : std::string(setting.values));
      return false;
    }
    // Only the matching field changes, and a switch is true only for "on".
    if (name == "standard_conforming_strings") dialect->standard_conforming_strings = value == "on";
    if (name == "client_encoding") dialect->client_encoding = std::string(value);
    if (name == "backslash_quote") dialect->backslash_quote = std::string(value);
    if (name == "dbms") dialect->dbms_name = std::string(value);
    if (name == "noscan") dialect->noscan = value == "on";
    return true;
  }
  *error = "the " + std::string(NameOf(dialect->kind)) + " dialect has no setting '" +
           std::string(name) + "' (see --help)";
  return false;
}

std::int32_t SubstituteFor(const StatementDialect& dialect, const NameParameters& names,
                           std::string& sql_text, const std::vector<std::string>& params,
                           int* refused) {
  return ReplaceParameters(sql_text, params, dialect, names, refused);
}

std::optional<RunRefusal> RefusalToRun(const StatementDialect& dialect, std::string_view sql_text) {
  const StatementCheck check = CheckStatement(dialect, sql_text);
  if (check.fault == StatementFault::kNone) return std::nullopt;
  return RunRefusal{StatementFaultText(check, sql_text), check.at};
}

SqlContext ContextFor(const StatementDialect& dialect, std::string_view sql_text, std::size_t pos) {
  return ContextAt(dialect, sql_text, pos);
}

std::string HarmlessValue(const StatementDialect& dialect, const NameParameters& names,
                          std::string_view sql_text, std::size_t placeholder_at, int number) {
  // A placeholder the section declares as a name gets "x". Any other gets "0" where its first
  // occurrence stands in code, and empty text elsewhere.
  if (names.test(static_cast<std::size_t>(number))) return "x";
  return ContextAt(dialect, sql_text, placeholder_at) == SqlContext::kCode ? "0" : "";
}

}  // namespace dbrunner
