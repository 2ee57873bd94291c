// The run: one job per process, from the command line to the exit status.
// This header holds the run's shared state.
#ifndef DBRUNNER_DRIVER_RUN_SEQUENCE_H_
#define DBRUNNER_DRIVER_RUN_SEQUENCE_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "credentials/credential_format.h"
#include "db/backend.h"
#include "db/session_options.h"

namespace dbrunner {

// Everything one run holds from start to end.
struct RunState {
  DbLogin db_login;
  std::string section_name;
  std::vector<std::string> param_list;
  std::optional<std::string> sql_text;  // absent until a piece is loaded
  bool debug_mode = false;
  std::int32_t exit_status = 0;
};

// What the environment adds to a run; the command line stays the legacy one.
struct RunOptions {
  // DBRUNNER_MESSAGES=1: standard error, where a failing run explains itself
  // in one line and notices go. Null (the default) keeps the legacy silence.
  std::FILE* messages = nullptr;
  // DBRUNNER_STATEMENT_TIMEOUT=SECONDS sets the statement's limit.
  TimeLimits limits;
  // A DBRUNNER_... variable whose value cannot be used, with the reason; the
  // run then ends at once with kStatusWrongArgumentCount.
  std::string invalid;
};

// Reads DBRUNNER_MESSAGES ("1" turns the messages on, anything else leaves
// them off) and DBRUNNER_STATEMENT_TIMEOUT (whole seconds from 0, no limit,
// to kMaxTimeLimit; empty is unset). `get` looks a variable up, null when unset.
RunOptions ReadRunOptions(const std::function<const char*(const char* name)>& get);

// The same from the process's environment.
RunOptions RunOptionsFromEnvironment();

// Runs the whole job and returns its status (not yet narrowed to the
// platform's exit code). The legacy output goes to `out`, and only there.
std::int32_t RunSequence(int argc, const char* const* argv, std::FILE* out,
                         const BackendFactory& factory = ChooseBackend,
                         const RunOptions& options = {});

}  // namespace dbrunner

#endif  // DBRUNNER_DRIVER_RUN_SEQUENCE_H_
