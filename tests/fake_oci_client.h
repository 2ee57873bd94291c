// The stand-in Oracle client (tests/fake_oci) as a test in this process
// drives it: its script and its call log, in a temporary directory named
// through the environment variables it reads.
#ifndef DBRUNNER_TESTS_FAKE_OCI_CLIENT_H_
#define DBRUNNER_TESTS_FAKE_OCI_CLIENT_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_util.h"

namespace dbrunner::testing {

class FakeOciClient {
 public:
  FakeOciClient() {
    setenv("FAKE_OCI_SCRIPT", dir_.File("script").c_str(), 1);
    setenv("FAKE_OCI_LOG", dir_.File("log").c_str(), 1);
    Script("");
  }
  ~FakeOciClient() {
    unsetenv("FAKE_OCI_SCRIPT");
    unsetenv("FAKE_OCI_LOG");
  }
  FakeOciClient(const FakeOciClient&) = delete;
  FakeOciClient& operator=(const FakeOciClient&) = delete;

  // Replaces the script (read at the next environment's creation) and starts
  // a new log.
  void Script(const std::string& rules) {
    WriteFile(dir_.File("script"), rules);
    WriteFile(dir_.File("log"), "");
  }

  // The logged calls, without the load marker.
  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    std::istringstream log(ReadFile(dir_.File("log")));
    for (std::string line; std::getline(log, line);) {
      if (line != "[loaded]") calls.push_back(line);
    }
    return calls;
  }

  // The calls that open, change and end the session and its transaction,
  // by name, e.g. "ServerAttach SessionBegin StmtExecute TransCommit".
  std::string Events() const {
    std::string events;
    for (const std::string& call : Calls()) {
      const std::string name = call.substr(3, call.find('(') - 3);
      for (const char* event : {"ServerAttach", "SessionBegin", "StmtExecute", "TransCommit",
                                "TransRollback", "SessionEnd", "ServerDetach"}) {
        if (name == event) events += (events.empty() ? "" : " ") + name;
      }
    }
    return events;
  }

  // Every handle was freed or released, the environment last, and the
  // stand-in refused no call.
  void ExpectCleanEnd() const {
    const std::vector<std::string> calls = Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "OCIHandleFree(env1)");
    for (const std::string& call : calls) {
      EXPECT_EQ(call.find("refused"), std::string::npos) << call;
    }
  }

 private:
  ScopedTempDir dir_;
};

}  // namespace dbrunner::testing

#endif  // DBRUNNER_TESTS_FAKE_OCI_CLIENT_H_
