// Loading libpq and resolving its entry points.
#include "db/libpq_api.h"

#include <memory>
#include <string>
#include <vector>

#include "db/client_library.h"

namespace dbrunner::libpq {

// Each Entry pairs a symbol name exported by libpq with the Api member that receives its address.
// LoadClientApi gets only these pairs, so any entry point added to Api also needs an Entry here.
std::unique_ptr<Api> Load(const std::vector<std::string>& library_names, std::string* error) {
  // Per the header, a library lacking any one of these names is passed over for the next in
  // `library_names`. So every spelling must match libpq's exported symbol exactly.
  return LoadClientApi(
      library_names, error, Entry("PQconnectStartParams", &Api::PQconnectStartParams),
      Entry("PQconnectPoll", &Api::PQconnectPoll), Entry("PQstatus", &Api::PQstatus),
      Entry("PQsocket", &Api::PQsocket), Entry("PQsetErrorVerbosity", &Api::PQsetErrorVerbosity),
      Entry("PQerrorMessage", &Api::PQerrorMessage),
      Entry("PQtransactionStatus", &Api::PQtransactionStatus), Entry("PQfinish", &Api::PQfinish),
      Entry("PQexec", &Api::PQexec), Entry("PQexecParams", &Api::PQexecParams),
      Entry("PQprepare", &Api::PQprepare), Entry("PQresultStatus", &Api::PQresultStatus),
      Entry("PQresultErrorMessage", &Api::PQresultErrorMessage),
      Entry("PQresultErrorField", &Api::PQresultErrorField),
      Entry("PQcmdStatus", &Api::PQcmdStatus), Entry("PQntuples", &Api::PQntuples),
      Entry("PQgetisnull", &Api::PQgetisnull), Entry("PQgetvalue", &Api::PQgetvalue),
      Entry("PQclear", &Api::PQclear), Entry("PQparameterStatus", &Api::PQparameterStatus),
      Entry("PQescapeStringConn", &Api::PQescapeStringConn));
}

}  // namespace dbrunner::libpq
