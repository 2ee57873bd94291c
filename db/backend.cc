// The choice of database backend by the form of DbName.
#include "db/backend.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace dbrunner {
namespace {

// One row per DbName form. The target handed to the backend is DbName without
// the prefix, or the whole DbName where the prefix is part of what the client
// reads (a PostgreSQL URI).
struct BackendForm {
  std::string_view kind;
  std::string_view prefix;
  bool keep_prefix;
  std::unique_ptr<Backend> (*make)();
};

constexpr BackendForm kBackendForms[] = {
    {"sqlite", "sqlite:", false, NewSqliteBackend},
    {"postgres", "pg:", false, NewPostgresBackend},
    {"postgres", "postgresql://", true, NewPostgresBackend},
    {"postgres", "postgres://", true, NewPostgresBackend},
    {"odbc", "odbc:", false, NewOdbcBackend},
};

// Prefixes are matched in any ASCII case: the product's users write names on
// Windows, where "SQLITE:" and "sqlite:" mean the same, and the legacy names
// they stand beside (net service names) ignore case too. No Oracle name is
// lost: a tnsnames alias holds no ':', and an easy-connect host named "pg",
// "odbc" or "sqlite" was already taken by the lower-case prefix.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != prefix[i]) return false;
  }
  return true;
}

}  // namespace

BackendChoice ChooseBackend(std::string_view db_name) {
  for (const BackendForm& form : kBackendForms) {
    if (StartsWithIgnoringCase(db_name, form.prefix)) {
      const std::string_view rest = db_name.substr(form.prefix.size());
      // A URI's scheme goes to the client in the lower case it expects.
      const std::string target =
          form.keep_prefix ? std::string(form.prefix) + std::string(rest) : std::string(rest);
      return BackendChoice{form.make(), target, form.kind};
    }
  }
  // Anything else is a net service name, the legacy tool's only form.
  if (!db_name.empty()) return BackendChoice{NewOracleBackend(), std::string(db_name), "oracle"};
  return BackendChoice{};
}

}  // namespace dbrunner
