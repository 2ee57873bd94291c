// Connecting with the schema switch, and committing.
#include "db/sqlhlp.h"

#include <cstdint>
#include <string_view>

#include "db/session.h"

namespace dbrunner {

std::int32_t dbConnect(DbSession& session, std::string_view user, std::string_view password,
                       std::string_view db_name, std::string_view schema) {
  // The values stay separate: no connect text is joined, so no character of a
  // password needs quoting and no length limit applies.
  const std::int32_t status = session.Connect(user, password, db_name);
  if (status != 0) return status;
  return session.SetSchema(schema);
}

std::int32_t dbCommit(DbSession& session) { return session.Commit(); }

}  // namespace dbrunner
