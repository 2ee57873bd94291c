// Running a dbrunner-statements command in-process, for its tests: the
// status and all it printed to each stream.
#ifndef DBRUNNER_STATEMENTS_STATEMENTS_CLI_RUN_H_
#define DBRUNNER_STATEMENTS_STATEMENTS_CLI_RUN_H_

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "statements/statements_cli.h"
#include "tests/test_util.h"

namespace dbrunner::testing {

struct CliResult {
  int status;
  std::string out;
  std::string err;
};

// All of `file` from its start; closes it.
inline std::string ContentsAndClose(std::FILE* file) {
  std::string text;
  std::rewind(file);
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
    text.push_back(static_cast<char>(c));
  std::fclose(file);
  return text;
}

inline CliResult RunStatementsCli(const std::vector<std::string_view>& args) {
  std::FILE* out = TempFile();
  std::FILE* err = TempFile();
  const int status = RunStatementsCommand(args, out, err);
  return {status, ContentsAndClose(out), ContentsAndClose(err)};
}

}  // namespace dbrunner::testing

#endif  // DBRUNNER_STATEMENTS_STATEMENTS_CLI_RUN_H_
