// Narrowing the run status to the process exit code.
#include "common/status.h"

namespace dbrunner {

#ifdef _WIN32

int ToExitCode(std::int32_t status) { return status; }

#else

namespace {

bool IsOwnStatus(std::int32_t status) {
  return status == 0 || status == kStatusWrongArgumentCount || status == kStatusNoStatement ||
         status == kStatusParameterRefused || status == kStatusStatementRefused;
}

}  // namespace

int ToExitCode(std::int32_t status) {
  // The program's own statuses are exit codes already.
  if (IsOwnStatus(status)) return status;
  // Only the low byte reaches the parent: -1536 would read as success, and
  // -22012 as a refused parameter (4).
  const int low = static_cast<int>(static_cast<std::uint32_t>(status) & 0xFFu);
  return IsOwnStatus(low) ? kExitCodeAmbiguous : low;
}

#endif

}  // namespace dbrunner
