// The choice of database backend by the form of DbName.
#include "db/backend.h"

#include <memory>
#include <string>
#include <string_view>

#include "common/ascii.h"

namespace dbrunner {
namespace {

// One row per DbName form. The target handed to the backend is DbName without
// the prefix, or the whole DbName where the prefix is part of what the client
// reads (a PostgreSQL URI).
struct BackendForm {
  std::string_view prefix;
  bool keep_prefix;
  std::unique_ptr<Backend> (*make)();
};

constexpr BackendForm kBackendForms[] = {
    {"sqlite:", false, NewSqliteBackend},
    {"pg:", false, NewPostgresBackend},
    {"postgresql://", true, NewPostgresBackend},
    {"postgres://", true, NewPostgresBackend},
    {"odbc:", false, NewOdbcBackend},
};

}  // namespace

BackendChoice ChooseBackend(std::string_view db_name) {
  for (const BackendForm& form : kBackendForms) {
    // Prefixes are matched in any ASCII case: the product's users write names
    // on Windows, where "SQLITE:" and "sqlite:" mean the same, and the net
    // service names beside them ignore case too. No Oracle name is lost: a
    // tnsnames alias holds no ':', and an easy-connect host named "pg",
    // "odbc" or "sqlite" was already taken by the lower-case prefix.
    if (EqualsAsciiNoCase(db_name.substr(0, form.prefix.size()), form.prefix)) {
      const std::string_view rest = db_name.substr(form.prefix.size());
      // A URI's scheme goes to the client in the lower case it expects.
      const std::string target =
          form.keep_prefix ? std::string(form.prefix) + std::string(rest) : std::string(rest);
      return BackendChoice{form.make(), target};
    }
  }
  // Anything else is a net service name, the legacy tool's only form.
  if (!db_name.empty()) return BackendChoice{NewOracleBackend(), std::string(db_name)};
  return BackendChoice{};
}

}  // namespace dbrunner
