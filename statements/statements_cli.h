// The dbrunner-statements command line: list, show, check.
#ifndef DBRUNNER_STATEMENTS_STATEMENTS_CLI_H_
#define DBRUNNER_STATEMENTS_STATEMENTS_CLI_H_

#include <cstdio>
#include <string_view>
#include <vector>

namespace dbrunner {

inline constexpr int kStatementsExitOk = 0;
inline constexpr int kStatementsExitFindings = 1;  // check found something
inline constexpr int kStatementsExitError = 2;     // wrong usage, or a file cannot be read
// show: as dbrunner ends, no statement (3) or a refused parameter (4).

// Runs one command; `args` are the arguments after the program name.
// Results go to `out`, errors to `err`.
int RunStatementsCommand(const std::vector<std::string_view>& args, std::FILE* out, std::FILE* err);

}  // namespace dbrunner

#endif  // DBRUNNER_STATEMENTS_STATEMENTS_CLI_H_
