// Execution of the run's statement.
#include "db/dbrunner_sql.h"

#include <cstdint>
#include <string_view>

#include "db/session.h"

namespace dbrunner {

std::int32_t dbExecute(DbSession& session, std::string_view text) {
  // Handed over whole: no statement buffer of fixed size stands in between.
  return session.Execute(text);
}

}  // namespace dbrunner
