// The Oracle backend beyond its default factory: a chosen client library.
#ifndef DBRUNNER_DB_ORACLE_BACKEND_H_
#define DBRUNNER_DB_ORACLE_BACKEND_H_

#include <memory>
#include <string>
#include <vector>

#include "db/backend.h"

namespace dbrunner {

// An Oracle backend that loads the first of `client_library_names` (file
// names the platform searches for, or paths) when it connects;
// NewOracleBackend uses the names of the installed client.
std::unique_ptr<Backend> NewOracleBackend(std::vector<std::string> client_library_names);

}  // namespace dbrunner

#endif  // DBRUNNER_DB_ORACLE_BACKEND_H_
