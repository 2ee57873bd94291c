// The dialect of dbrunner-statements, and substitution for it.
#include "statements/dialect_adapter.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "statement/parameters.h"

namespace dbrunner {

const std::vector<DialectSetting>& DialectSettings() {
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
  for (const std::string_view known : {"sqlite", "postgresql", "oracle", "odbc"}) {
    if (name == known) {
      dialect->name = std::string(name);
      return true;
    }
  }
  *error = "unknown dialect '" + std::string(name) + "' (sqlite, postgresql, oracle or odbc)";
  return false;
}

bool AddDialectSetting(std::string_view assignment, StatementDialect* dialect, std::string* error) {
  const std::size_t equals = assignment.find('=');
  const std::string_view name = assignment.substr(0, equals);
  const std::string_view value =
      equals == std::string_view::npos ? std::string_view() : assignment.substr(equals + 1);
  for (const DialectSetting& setting : DialectSettings()) {
    if (setting.dialect != dialect->name || setting.name != name) continue;
    bool allowed = setting.values.empty() && !value.empty();
    for (std::size_t at = 0; !allowed && at <= setting.values.size();) {
      const std::size_t bar = std::min(setting.values.find('|', at), setting.values.size());
      allowed = setting.values.substr(at, bar - at) == value;
      at = bar + 1;
    }
    if (equals == std::string_view::npos || !allowed) {
      *error = "--set " + std::string(name) + " takes " +
               (setting.values.empty() ? std::string("a value") : std::string(setting.values));
      return false;
    }
    dialect->settings.emplace_back(name, value);
    return true;
  }
  *error =
      "the " + dialect->name + " dialect has no setting '" + std::string(name) + "' (see --help)";
  return false;
}

// The substitution reads every dialect with one model of SQL today, so the
// dialect does not change the result yet; this is where it is handed on.
std::int32_t SubstituteFor(const StatementDialect& /*dialect*/, std::string& sql_text,
                           const std::vector<std::string>& params, int* refused) {
  return ReplaceParameters(sql_text, params, refused);
}

SqlContext ContextFor(const StatementDialect& /*dialect*/, std::string_view sql_text,
                      std::size_t pos) {
  return ContextAt(sql_text, pos);
}

std::string HarmlessValue(const StatementDialect& dialect, std::string_view sql_text,
                          std::size_t placeholder_at) {
  return ContextFor(dialect, sql_text, placeholder_at) == SqlContext::kCode ? "0" : "";
}

}  // namespace dbrunner
