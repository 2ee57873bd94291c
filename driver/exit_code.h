// Narrowing a 32-bit run status to what the platform's process exit keeps.
#ifndef DBRUNNER_DRIVER_EXIT_CODE_H_
#define DBRUNNER_DRIVER_EXIT_CODE_H_

#include <cstdint>

namespace dbrunner {

// Where only 8 bits survive, this stands for a database status whose low
// byte would read as success (0) or as one of the program's own exit
// statuses (1, 3, 4), so that no database failure passes for either.
inline constexpr int kExitCodeAmbiguous = 255;

// Windows keeps the full 32-bit status. POSIX keeps the low 8 bits, with
// kExitCodeAmbiguous where those would be 0, 1, 3 or 4 for any status other
// than 0, 1, 3 and 4 themselves.
int ToExitCode(std::int32_t status);

}  // namespace dbrunner

#endif  // DBRUNNER_DRIVER_EXIT_CODE_H_
