// Loading the ODBC driver manager and resolving its entry points.
#include "db/odbc_api.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <memory>
#include <string>
#include <vector>

#include "db/client_library.h"

namespace dbrunner::odbc {

std::unique_ptr<Api> Load(const std::vector<std::string>& library_names, std::string* error) {
  std::unique_ptr<Api> api = LoadClientApi(
      library_names, error, Entry("SQLAllocHandle", &Api::SQLAllocHandle),
      Entry("SQLFreeHandle", &Api::SQLFreeHandle), Entry("SQLSetEnvAttr", &Api::SQLSetEnvAttr),
      Entry("SQLSetConnectAttr", &Api::SQLSetConnectAttr), Entry("SQLConnect", &Api::SQLConnect),
      Entry("SQLDisconnect", &Api::SQLDisconnect), Entry("SQLGetInfo", &Api::SQLGetInfo),
      Entry("SQLSetStmtAttr", &Api::SQLSetStmtAttr), Entry("SQLGetStmtAttr", &Api::SQLGetStmtAttr),
      Entry("SQLPrepare", &Api::SQLPrepare), Entry("SQLExecute", &Api::SQLExecute),
      Entry("SQLNumResultCols", &Api::SQLNumResultCols),
      Entry("SQLMoreResults", &Api::SQLMoreResults), Entry("SQLFetch", &Api::SQLFetch),
      Entry("SQLGetData", &Api::SQLGetData), Entry("SQLEndTran", &Api::SQLEndTran),
      Entry("SQLGetDiagRec", &Api::SQLGetDiagRec));
  if (!api) return nullptr;
#ifndef _WIN32
  // Drivers read their settings through unixODBC's installer library, and
  // some (SQLite's) load it themselves and unload it at disconnect, losing
  // its cache of the configuration files: the sanitizer build reports that
  // as a leak. Loaded here for good, it stays; most drivers load it anyway.
  if (void* installer = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE)) dlclose(installer);
#endif
  return api;
}

}  // namespace dbrunner::odbc
