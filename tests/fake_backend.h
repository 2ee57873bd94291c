// A backend for tests: answers with scripted statuses and logs every call
// that reaches its client.
#ifndef DBRUNNER_TESTS_FAKE_BACKEND_H_
#define DBRUNNER_TESTS_FAKE_BACKEND_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/status.h"
#include "db/backend.h"

namespace dbrunner::testing {

struct FakeScript {
  std::int32_t connect = 0;
  std::int32_t set_schema = 0;
  std::int32_t execute = 0;
  std::int32_t commit = 0;
  // Every call as one line, e.g. "Connect(user,pw,target)"; shared so it
  // outlives the backend, which the session destroys.
  std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
};

// Its failures carry the message "scripted <status>"; work is open from an
// Execute to a good Commit or a Rollback, which is logged only then.
class FakeBackend final : public Backend {
 public:
  explicit FakeBackend(FakeScript script)
      : Backend(kStatusSqlNotConnected), script_(std::move(script)) {}

 private:
  std::int32_t Connect(std::string_view user, std::string_view password,
                       std::string_view target) override {
    Log("Connect(" + std::string(user) + "," + std::string(password) + "," + std::string(target) +
        ")");
    connected_ = script_.connect == 0;
    return Answer(script_.connect);
  }
  bool IsConnected() const override { return connected_; }
  std::int32_t SetSchema(std::string_view schema) override {
    Log("SetSchema(" + std::string(schema) + ")");
    return Answer(script_.set_schema);
  }
  std::int32_t Execute(std::string_view statement) override {
    Log("Execute(" + std::string(statement) + ")");
    open_ = true;
    return Answer(script_.execute);
  }
  std::int32_t Commit() override {
    Log("Commit");
    if (script_.commit == 0) open_ = false;
    return Answer(script_.commit);
  }
  void Rollback() override {
    if (open_) Log("Rollback");
    open_ = false;
  }
  void Disconnect() override {
    if (!closed_) Log("Close");
    closed_ = true;
    connected_ = false;
  }

  std::int32_t Answer(std::int32_t status) {
    return status == 0 ? 0 : Fail(status, "scripted " + std::to_string(status));
  }
  void Log(std::string line) { script_.log->push_back(std::move(line)); }

  FakeScript script_;
  bool connected_ = false;
  bool open_ = false;
  bool closed_ = false;
};

// A factory that hands out FakeBackends for every DbName starting with
// "fake:", with the rest as the target, and nothing for other names.
inline BackendFactory FakeFactory(const FakeScript& script) {
  return [script](std::string_view db_name) {
    BackendChoice choice;
    constexpr std::string_view kPrefix = "fake:";
    if (db_name.starts_with(kPrefix)) {
      choice.backend = std::make_unique<FakeBackend>(script);
      choice.target = std::string(db_name.substr(kPrefix.size()));
    }
    return choice;
  };
}

}  // namespace dbrunner::testing

#endif  // DBRUNNER_TESTS_FAKE_BACKEND_H_
