// The run sequence: command line, credentials, connect, statement, parameters,
// execute, commit, in this order and no other.
#include "driver/run_sequence.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include "common/status.h"
#include "credentials/credential_file.h"
#include "db/dbrunner_sql.h"
#include "db/sqlhlp.h"
#include "driver/command_line.h"
#include "driver/messages.h"
#include "statement/parameters.h"
#include "statement/statement_file.h"

namespace dbrunner {

namespace {

void PrintDbLogin(const DbLogin& login, std::FILE* out) {
  std::fputs("\n DB-Informationen:\n", out);
  std::fprintf(out, "  DbSys    = '%s'\n", login.DbSys.c_str());
  std::fprintf(out, "  DbName   = '%s'\n", login.DbName.c_str());
  std::fprintf(out, "  Benutzer = '%s'\n", login.User.c_str());
  std::fprintf(out, "  Passwort = '%s'\n", login.Password.c_str());
}

std::string SessionMessage(const DbSession& session) { return session.LastError(); }

// The stage a failure names: `stage`, or the time limit when that was reached.
std::string_view StageOf(const DbSession& session, std::string_view stage) {
  return session.TimeLimitReached() ? kStageTimeLimit : stage;
}

}  // namespace

RunOptions ReadRunOptions(const std::function<const char*(const char* name)>& get) {
  RunOptions options;
  const char* messages = get("DBRUNNER_MESSAGES");
  if (messages != nullptr && std::string_view(messages) == "1") options.messages = stderr;

  const char* timeout = get("DBRUNNER_STATEMENT_TIMEOUT");
  if (timeout != nullptr && *timeout != '\0') {
    std::int64_t seconds = 0;
    bool usable = true;
    for (const char* c = timeout; *c != '\0' && usable; ++c) {
      usable = *c >= '0' && *c <= '9';
      if (usable) seconds = seconds * 10 + (*c - '0');
      usable = usable && seconds <= kMaxTimeLimit.count();
    }
    if (usable) {
      options.limits.statement = std::chrono::seconds(seconds);
    } else {
      // Running without the limit the job asked for would be worse than
      // not running.
      options.invalid = "DBRUNNER_STATEMENT_TIMEOUT=" + std::string(timeout) +
                        " is not a whole number of seconds from 0 to " +
                        std::to_string(kMaxTimeLimit.count());
    }
  }
  return options;
}

RunOptions RunOptionsFromEnvironment() { return ReadRunOptions(std::getenv); }

std::int32_t RunSequence(int argc, const char* const* argv, std::FILE* out,
                         const BackendFactory& factory, const RunOptions& options) {
  RunState state;
  if (!options.invalid.empty()) {
    // Said even without DBRUNNER_MESSAGES: the job set a variable of ours.
    ReportFailure(options.messages != nullptr ? options.messages : stderr, kStageCommandLine,
                  kStatusWrongArgumentCount, options.invalid);
    return kStatusWrongArgumentCount;
  }
  state.exit_status = CheckParameters(argc, argv, state, out);
  if (state.exit_status != 0) {
    ReportFailure(options.messages, kStageCommandLine, state.exit_status,
                  "fewer than three arguments: SECTION CREDFILE [PARAM ...] [/D]");
    return state.exit_status;
  }

  const std::string why_no_db_name = ReadDbLogin(argv[2], state.db_login);
  const DbLogin& login = state.db_login;
  if (state.debug_mode) PrintDbLogin(login, out);

  SessionOptions session_options;
  session_options.limits = options.limits;
  if (options.messages != nullptr) {
    session_options.notices = [messages = options.messages](std::string_view text) {
      ReportNotice(messages, text);
    };
  }
  // Where a client stays blocked on a server that answers nothing, the run
  // cannot return: it says what it would have said and ends at once. The
  // session's destructors cannot run while the client holds the main thread;
  // ending the process closes the connection, and the server rolls back.
  std::atomic<bool> executing = false;
  std::atomic<bool> committing = false;
  session_options.abandon = [&](std::int32_t status, bool time_limit, std::string_view message) {
    if (!executing) {
      std::fprintf(out, "dbConnect_Status: %d\n", static_cast<int>(status));
    } else if (state.debug_mode) {
      std::fprintf(out, "\n SQL-Fehler : %d\n", static_cast<int>(status));
    }
    // Set before the client call the handler ends, so read here in order.
    std::string_view stage = message.find("the connect") != std::string_view::npos
                                 ? kStageConnection
                                 : kStageSchemaSwitch;
    if (executing) stage = committing ? kStageCommit : kStageExecute;
    ReportFailure(options.messages, time_limit ? kStageTimeLimit : stage, status, message);
    std::fflush(nullptr);
    std::_Exit(ToExitCode(status));
  };
  DbSession session(factory, std::move(session_options));
  state.exit_status = dbConnect(session, login.User, login.Password, login.DbName, kSchemaName);
  if (state.exit_status != 0) {
    std::fprintf(out, "dbConnect_Status: %d\n", static_cast<int>(state.exit_status));
    if (login.DbName.empty()) {
      ReportFailure(options.messages, kStageCredentialFile, state.exit_status, why_no_db_name);
    } else {
      // A session still open failed at the schema switch.
      const std::string_view stage = session.IsConnected() ? kStageSchemaSwitch : kStageConnection;
      ReportFailure(options.messages, StageOf(session, stage), state.exit_status,
                    SessionMessage(session));
    }
    // The failed connection's status, not 0: a batch job must see the failure.
    return state.exit_status;
  }

  std::FILE* debug_out = state.debug_mode ? out : nullptr;
  state.exit_status = GetIniValues(state.section_name, login.DbSys, debug_out, state.sql_text);
  if (state.exit_status != 0) {
    ReportFailure(options.messages, kStageStatementFile, state.exit_status,
                  WhyNoStatement(state.section_name, login.DbSys));
    return state.exit_status;
  }

  // The connected session decides how the text is read.
  const Dialect dialect = session.Describe();
  const NameParameters names = GetNameParameters(state.section_name, login.DbSys);
  int refused = 0;
  if (ReplaceParameters(*state.sql_text, state.param_list, dialect, names, &refused) != 0) {
    // Nothing has been executed; the session ends without a commit.
    std::fprintf(out, "Unzulaessiger Wert fuer Platzhalter $parm%02d\n", refused);
    char placeholder[8];
    std::snprintf(placeholder, sizeof placeholder, "$parm%02d", refused);
    ReportFailure(options.messages, kStageParameter, kStatusParameterRefused,
                  std::string("the value for ") + placeholder +
                      " was refused for its place in the statement; nothing was executed");
    return kStatusParameterRefused;
  }
  if (state.debug_mode) {
    std::fputs("\nSQL-Statement modifiziert:\n", out);
    std::fprintf(out, "'%s'\n\n", state.sql_text->c_str());
  }
  // Nothing is bound, so a text the database reads as having parameters, or
  // as several statements, is not run at all.
  const StatementCheck check = CheckStatement(dialect, *state.sql_text);
  if (check.fault != StatementFault::kNone) {
    const std::string text = StatementFaultText(check, *state.sql_text);
    std::fprintf(out, "%s\n", text.c_str());
    ReportFailure(options.messages, kStageExecute, kStatusStatementRefused,
                  text + "; nothing was executed");
    return kStatusStatementRefused;
  }

  executing = true;
  state.exit_status = dbExecute(session, *state.sql_text);
  if (state.debug_mode) {
    std::fprintf(out, "\n SQL-Fehler : %d\n", static_cast<int>(state.exit_status));
  }
  const std::string execute_message =
      state.exit_status != 0 ? SessionMessage(session) : std::string();
  const std::string_view execute_stage = StageOf(session, kStageExecute);

  // The commit is issued after a failed execute as well, and answers whether
  // it committed. When the execute succeeded (no row processed included), a
  // commit that did not is the run's result: nothing was committed.
  committing = true;
  const std::int32_t commit_status = dbCommit(session);
  const bool committed = commit_status == 0;
  const bool executed = state.exit_status == 0 || state.exit_status == kStatusNoRow;
  if (!committed && executed) {
    state.exit_status = commit_status;
    if (state.debug_mode) {
      // Without it, the last line read "SQL-Fehler : 0" for a run that failed.
      std::fprintf(out, "\n COMMIT-Fehler : %d\n", static_cast<int>(commit_status));
    }
    ReportFailure(options.messages, StageOf(session, kStageCommit), commit_status,
                  SessionMessage(session));
  } else if (state.exit_status != 0) {
    ReportFailure(options.messages, execute_stage, state.exit_status, execute_message);
  }
  return state.exit_status;
}

}  // namespace dbrunner
