// The statuses the program reports itself, beside those of the databases, and
// the narrowing of a run's status to what the platform's process exit keeps.
// Statuses follow the SQLCODE convention: 0 success, negative for the
// database's errors; the program's own positive ones end a run early.
#ifndef DBRUNNER_COMMON_STATUS_H_
#define DBRUNNER_COMMON_STATUS_H_

#include <cstdint>

namespace dbrunner {

// Fewer than three arguments: banner and usage text.
inline constexpr std::int32_t kStatusWrongArgumentCount = 1;
// The statement file gave no statement text.
inline constexpr std::int32_t kStatusNoStatement = 3;
// A parameter value was refused for its place in the statement.
inline constexpr std::int32_t kStatusParameterRefused = 4;
// The finished statement is not run: a placeholder in code that no parameter
// filled, a bind parameter, or more than one statement.
inline constexpr std::int32_t kStatusStatementRefused = 5;

// Connect failures that the program finds itself, before or beside the
// client. DbName is empty or of a form no backend claims: the status the
// legacy client gave a net service name it could not resolve (ORA-12154).
inline constexpr std::int32_t kStatusNoBackend = -12154;
// A server client library cannot be found or loaded, or lacks an entry point.
inline constexpr std::int32_t kStatusClientUnavailable = -9999;
// The server backends' statuses of failures without a SQLSTATE from the
// server, as their SQLSTATEs read (see SqlStateStatus in db/sqlstate.h):
// no connection could be made (08001),
inline constexpr std::int32_t kStatusConnectFailed = -8001;
// the connection broke during an operation (08006),
inline constexpr std::int32_t kStatusConnectionLost = -8006;
// an operation without an open connection (08003),
inline constexpr std::int32_t kStatusSqlNotConnected = -8003;
// the schema switch did not take (3F000).
inline constexpr std::int32_t kStatusSchemaNotSet = -5838688;
// Oracle's own: an operation without an open session (ORA-03114),
inline constexpr std::int32_t kStatusOracleNotConnected = -3114;
// and a client failure without an error record.
inline constexpr std::int32_t kStatusOracleClientFailure = -9998;

// Where only 8 bits survive, this stands for a nonzero status whose low byte
// is 0, so that no failure ever exits with 0.
inline constexpr int kExitCodeLowByteZero = 255;

// Windows keeps the full 32-bit status; POSIX keeps the low 8 bits, with
// kExitCodeLowByteZero where those are 0 but the status is not.
int ToExitCode(std::int32_t status);

}  // namespace dbrunner

#endif  // DBRUNNER_COMMON_STATUS_H_
