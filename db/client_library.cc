// Opening a server client library.
#include "db/client_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <memory>
#include <string>
#include <vector>

#include "db/dynamic_library.h"

namespace dbrunner {
namespace {

// Keeps a loaded library in memory until the process ends, whatever closes
// it. The clients pull in libraries that are not made to be unloaded (TLS,
// Kerberos, the ODBC drivers, the Oracle client's exit handlers and data per
// thread): unloading them runs their exit handlers early, or after their code
// is gone, and what their globals hold becomes unreachable, which the leak
// checker of the sanitizer build reports. A process runs one session, so
// nothing is lost.
void KeepLoaded(const std::string& name) {
#ifdef _WIN32
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN, name.c_str(), &module);
#else
  // Opening it again with RTLD_NODELETE marks the loaded library for good.
  if (void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(handle);
#endif
}

}  // namespace

std::vector<std::string> DefaultLibraryNames(Client client) {
  switch (client) {
#ifdef _WIN32
    case Client::kLibpq:
      return {"libpq.dll"};
    case Client::kOdbc:
      return {"odbc32.dll"};
    case Client::kOci:
      // Instant Client and full clients alike put oci.dll on PATH.
      return {"oci.dll"};
#else
    // The development link names are a fallback for other layouts.
    case Client::kLibpq:
      return {"libpq.so.5", "libpq.so"};
    case Client::kOdbc:
      return {"libodbc.so.2", "libodbc.so"};  // unixODBC
    case Client::kOci:
      // The plain name is a link that not every installation has (some carry
      // only their release's versioned name), so the versioned names of the
      // releases that have one follow, newest first, back to 11.1, the legacy
      // tool's generation.
      return {"libclntsh.so",      "libclntsh.so.23.1", "libclntsh.so.21.1", "libclntsh.so.19.1",
              "libclntsh.so.18.1", "libclntsh.so.12.1", "libclntsh.so.11.1"};
#endif
  }
  return {};
}

std::unique_ptr<DynamicLibrary> OpenClientLibrary(const std::vector<std::string>& names,
                                                  std::string* error) {
  std::string reasons;
  for (const std::string& name : names) {
    std::string reason;
    if (std::unique_ptr<DynamicLibrary> library = DynamicLibrary::Open(name, &reason)) {
      KeepLoaded(name);
      return library;
    }
    reasons += (reasons.empty() ? "" : "; ") + name + ": " + reason;
  }
  if (error != nullptr) {
    *error = reasons.empty() ? "no client library named"
                             : "cannot load the client library (" + reasons + ")";
  }
  return nullptr;
}

}  // namespace dbrunner
