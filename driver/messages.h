// The explanations a run gives on request: with DBRUNNER_MESSAGES=1, one line
// on standard error for a run that fails, and one for each notice of the
// database or its driver. Standard output never changes.
#ifndef DBRUNNER_DRIVER_MESSAGES_H_
#define DBRUNNER_DRIVER_MESSAGES_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace dbrunner {

// The stage a failure line names.
inline constexpr std::string_view kStageCommandLine = "command line";
inline constexpr std::string_view kStageCredentialFile = "credential file";
inline constexpr std::string_view kStageConnection = "connection";
inline constexpr std::string_view kStageSchemaSwitch = "schema switch";
inline constexpr std::string_view kStageStatementFile = "statement file";
inline constexpr std::string_view kStageParameter = "parameter";
inline constexpr std::string_view kStageExecute = "execute";
inline constexpr std::string_view kStageCommit = "commit";
inline constexpr std::string_view kStageTimeLimit = "time limit";

// `text` on one line: each line break, with the blanks around it, becomes a
// single blank, and blanks at either end go.
std::string OneLine(std::string_view text);

// Writes "dbrunner: STAGE: status N: TEXT" and a line feed to `messages`;
// nothing when `messages` is null.
void ReportFailure(std::FILE* messages, std::string_view stage, std::int32_t status,
                   std::string_view text);

// Writes "dbrunner: notice: TEXT" and a line feed; nothing when `messages` is
// null.
void ReportNotice(std::FILE* messages, std::string_view text);

}  // namespace dbrunner

#endif  // DBRUNNER_DRIVER_MESSAGES_H_
