// Loading a server client library at run time and resolving its entry points
// into an API struct, for the backends that load their client only when they
// connect. Each client's API header lists its library names and its table of
// entry points; the opening and resolving is done here, once.
#ifndef DBRUNNER_DB_CLIENT_LIBRARY_H_
#define DBRUNNER_DB_CLIENT_LIBRARY_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/dynamic_library.h"

namespace dbrunner {

// One entry point: its name in the library, and the member of `Api` that
// takes its address.
template <typename Api, typename Function>
struct EntryPoint {
  const char* name;
  Function* Api::*member;
};

template <typename Api, typename Function>
constexpr EntryPoint<Api, Function> Entry(const char* name, Function* Api::*member) {
  return {name, member};
}

// The server clients, loaded at run time.
enum class Client { kLibpq, kOdbc, kOci };

// Where `client`'s library is looked for, in order.
std::vector<std::string> DefaultLibraryNames(Client client);

// Loads the first of `names` that loads and keeps it mapped until the process
// ends. Null, with every attempt's failure in `*error`, when none does.
std::unique_ptr<DynamicLibrary> OpenClientLibrary(const std::vector<std::string>& names,
                                                  std::string* error);

// Loads the first of `library_names` that loads and resolves every entry
// point into a new `Api`, whose member `library` then keeps the library open.
// Null, with the reason in `*error`, when no library loads or the one that
// does lacks an entry point; the reason names every missing one.
template <typename Api, typename... Functions>
std::unique_ptr<Api> LoadClientApi(const std::vector<std::string>& library_names,
                                   std::string* error, EntryPoint<Api, Functions>... entry_points) {
  std::unique_ptr<DynamicLibrary> library = OpenClientLibrary(library_names, error);
  if (!library) return nullptr;
  auto api = std::make_unique<Api>();
  std::string missing;
  const auto resolve = [&](const char* name, auto*& function) {
    if (library->Resolve(name, &function)) return;
    missing += missing.empty() ? name : std::string(", ") + name;
  };
  (resolve(entry_points.name, (*api).*(entry_points.member)), ...);
  if (!missing.empty()) {
    if (error != nullptr) *error = library->name() + " lacks " + missing;
    return nullptr;
  }
  api->library = std::move(library);
  return api;
}

// A client's API as a backend holds it: loaded at the first connect, so that a
// run that never connects to that client maps nothing of it.
template <typename Api>
class ClientApi {
 public:
  using Loader = std::unique_ptr<Api> (*)(const std::vector<std::string>& library_names,
                                          std::string* error);

  ClientApi(Loader load, std::vector<std::string> library_names)
      : load_(load), library_names_(std::move(library_names)) {}

  // Loads the API unless it is loaded; false, with the reason in `*error`,
  // when it cannot be.
  bool Load(std::string* error) {
    if (!api_) api_ = load_(library_names_, error);
    return api_ != nullptr;
  }

  const Api* get() const { return api_.get(); }
  const Api* operator->() const { return api_.get(); }
  const Api& operator*() const { return *api_; }

 private:
  Loader load_;
  std::vector<std::string> library_names_;
  std::unique_ptr<Api> api_;
};

}  // namespace dbrunner

#endif  // DBRUNNER_DB_CLIENT_LIBRARY_H_
