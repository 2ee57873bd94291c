// Loading the Oracle client and resolving its entry points.
#include "db/oci_api.h"

#include <memory>
#include <string>
#include <vector>

#include "db/client_library.h"

namespace dbrunner::oci {

std::vector<std::string> DefaultLibraryNames() {
#ifdef _WIN32
  // Instant Client and full clients alike put oci.dll on PATH.
  return {"oci.dll"};
#else
  // The plain name is a link that not every installation has (some carry only
  // their release's versioned name), so the versioned names of the releases
  // that have one follow, newest first, back to 11.1, the legacy tool's
  // generation. The first that loads is used.
  return {"libclntsh.so",      "libclntsh.so.23.1", "libclntsh.so.21.1", "libclntsh.so.19.1",
          "libclntsh.so.18.1", "libclntsh.so.12.1", "libclntsh.so.11.1"};
#endif
}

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
