// The run: one job per process, from the command line to the exit status.
// This header holds the run's shared state.
#ifndef DBRUNNER_DRIVER_RUN_SEQUENCE_H_
#define DBRUNNER_DRIVER_RUN_SEQUENCE_H_

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "credentials/credential_format.h"
#include "db/backend.h"

namespace dbrunner {

// The schema every session switches to.
inline constexpr const char* kSchemaName = "ZIZIVUZA";

// Everything one run holds from start to end.
struct RunState {
  DbLogin db_login;
  std::string section_name;
  std::vector<std::string> param_list;
  std::optional<std::string> sql_text;  // absent until a piece is loaded
  bool debug_mode = false;
  std::int32_t exit_status = 0;
};

// Fills `login` from the credential file at `path`, with the four lookups
// of a run. The file is read once; every lookup still scans it from its
// first line, so one record may answer several.
void ReadDbLogin(const std::string& path, DbLogin& login);

// Runs the whole job and returns its status (not yet narrowed to the
// platform's exit code). All output goes to `out`.
std::int32_t RunSequence(int argc, const char* const* argv, std::FILE* out,
                         const BackendFactory& factory = ChooseBackend);

}  // namespace dbrunner

#endif  // DBRUNNER_DRIVER_RUN_SEQUENCE_H_
