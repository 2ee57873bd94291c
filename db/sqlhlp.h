// Connecting with the schema switch, and committing: the run's first and last
// database steps.
#ifndef DBRUNNER_DB_SQLHLP_H_
#define DBRUNNER_DB_SQLHLP_H_

#include <cstdint>
#include <string_view>

#include "db/session.h"

namespace dbrunner {

// The schema every session switches to.
inline constexpr const char* kSchemaName = "ZIZIVUZA";

// Opens the session and switches its current schema. Returns the connect's
// status when that fails (the schema switch is then skipped), otherwise the
// schema switch's status; 0 means connected with the schema set.
[[nodiscard]] std::int32_t dbConnect(DbSession& session, std::string_view user,
                                     std::string_view password, std::string_view db_name,
                                     std::string_view schema);

// Commits the current transaction; 0 when committed (see DbSession::Commit).
[[nodiscard]] std::int32_t dbCommit(DbSession& session);

}  // namespace dbrunner

#endif  // DBRUNNER_DB_SQLHLP_H_
