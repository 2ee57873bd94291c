// Run-time loading with dlopen, or LoadLibrary on Windows.
#include "db/dynamic_library.h"

#include <memory>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace dbrunner {

// Returns null on failure, and writes the reason only when `error` is non-null: "error " plus the
// GetLastError code on Windows, the dlerror text elsewhere. On success the new object owns the
// handle.
std::unique_ptr<DynamicLibrary> DynamicLibrary::Open(const std::string& name, std::string* error) {
#ifdef _WIN32
  void* handle = reinterpret_cast<void*>(LoadLibraryA(name.c_str()));
  if (handle == nullptr && error != nullptr) *error = "error " + std::to_string(GetLastError());
#else
  // RTLD_LOCAL keeps a client's symbols from answering for another's.
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr && error != nullptr) {
    // Read right after dlopen fails, so the text is this failure's. A null from dlerror leaves
    // `*error` empty.
    const char* text = dlerror();
    *error = text != nullptr ? text : "";
  }
#endif
  if (handle == nullptr) return nullptr;
  // OpenedKey is private, so the public constructor that make_unique needs can only be reached
  // through Open.
  return std::make_unique<DynamicLibrary>(OpenedKey{}, handle, name);
}

// The handle is never null, because Open builds no object without one.
DynamicLibrary::~DynamicLibrary() {
#ifdef _WIN32
  FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
}

void* DynamicLibrary::Symbol(const char* name) const {
#ifdef _WIN32
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
#else
  return dlsym(handle_, name);
#endif
}

}  // namespace dbrunner
