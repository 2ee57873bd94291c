// Loading the Oracle client and resolving its entry points.
#include "db/oci_api.h"

#include <memory>
#include <string>
#include <vector>

#include "db/client_library.h"

namespace dbrunner::oci {

// The client stays mapped until the process ends (OpenClientLibrary): it sets
// up work of its own, exit handlers and data per thread, that may outlive its
// last handle, and unmapping it could crash the process at exit.
std::unique_ptr<Api> Load(const std::vector<std::string>& library_names, std::string* error) {
  return LoadClientApi(
      library_names, error, Entry("OCIEnvCreate", &Api::OCIEnvCreate),
      Entry("OCIHandleAlloc", &Api::OCIHandleAlloc), Entry("OCIHandleFree", &Api::OCIHandleFree),
      Entry("OCIErrorGet", &Api::OCIErrorGet), Entry("OCIAttrSet", &Api::OCIAttrSet),
      Entry("OCIAttrGet", &Api::OCIAttrGet), Entry("OCIServerAttach", &Api::OCIServerAttach),
      Entry("OCIServerDetach", &Api::OCIServerDetach),
      Entry("OCISessionBegin", &Api::OCISessionBegin), Entry("OCISessionEnd", &Api::OCISessionEnd),
      Entry("OCIStmtPrepare2", &Api::OCIStmtPrepare2),
      Entry("OCIStmtRelease", &Api::OCIStmtRelease), Entry("OCIStmtExecute", &Api::OCIStmtExecute),
      Entry("OCITransCommit", &Api::OCITransCommit),
      Entry("OCITransRollback", &Api::OCITransRollback));
}

}  // namespace dbrunner::oci
