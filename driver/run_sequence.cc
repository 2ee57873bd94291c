// The run sequence: command line, credentials, connect, statement, parameters,
// execute, commit, in this order and no other.
#include "driver/run_sequence.h"

#include <iterator>

#include "credentials/credential_file.h"
#include "db/dbrunner_sql.h"
#include "db/sqlhlp.h"
#include "driver/command_line.h"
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

}  // namespace

void ReadDbLogin(const std::string& path, DbLogin& login) {
  login = DbLogin{};
  CryptRecord records[std::size(kLoginQueries)];
  GetCryptValue(path, kLoginQueries, records);

  const std::string& db_name = records[kNet8Lookup].value;
  // A value longer than the field, 41 characters included, is left out rather
  // than cut: a cut name would connect to another database.
  if (db_name.size() <= kDbNameMaxChars) login.DbName = db_name;
  login.User = records[kLoginLookup].value;
  login.Password = records[kPassLookup].value;
  // Kept whole; a DbSys too long to name a statement file finds no statement.
  login.DbSys = records[kDbSystemLookup].value;
}

std::int32_t RunSequence(int argc, const char* const* argv, std::FILE* out,
                         const BackendFactory& factory) {
  RunState state;
  state.exit_status = CheckParameters(argc, argv, state, out);
  if (state.exit_status != 0) return state.exit_status;

  ReadDbLogin(argv[2], state.db_login);
  const DbLogin& login = state.db_login;
  if (state.debug_mode) PrintDbLogin(login, out);

  DbSession session(factory);
  state.exit_status = dbConnect(session, login.User, login.Password, login.DbName, kSchemaName);
  if (state.exit_status != 0) {
    std::fprintf(out, "dbConnect_Status: %d\n", static_cast<int>(state.exit_status));
    // The failed connection's status, not 0: a batch job must see the failure.
    return state.exit_status;
  }

  std::FILE* debug_out = state.debug_mode ? out : nullptr;
  state.exit_status = GetIniValues(state.section_name, login.DbSys, debug_out, state.sql_text);
  if (state.exit_status != 0) return state.exit_status;

  // The connected session decides how the text is read.
  const Dialect dialect = session.Describe();
  const NameParameters names = GetNameParameters(state.section_name, login.DbSys);
  int refused = 0;
  if (ReplaceParameters(*state.sql_text, state.param_list, dialect, names, &refused) != 0) {
    // Nothing has been executed; the session ends without a commit.
    std::fprintf(out, "Unzulaessiger Wert fuer Platzhalter $parm%02d\n", refused);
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
    std::fprintf(out, "%s\n", StatementFaultText(check, *state.sql_text).c_str());
    return kStatusStatementRefused;
  }

  state.exit_status = dbExecute(session, *state.sql_text);
  if (state.debug_mode) {
    std::fprintf(out, "\n SQL-Fehler : %d\n", static_cast<int>(state.exit_status));
  }

  // The commit is issued after a failed execute as well, and answers whether
  // it committed. When the execute succeeded, a commit that did not is the
  // run's result: nothing was committed.
  const std::int32_t commit_status = dbCommit(session);
  const bool committed = commit_status == 0;
  if (!committed && state.exit_status == 0) state.exit_status = commit_status;
  return state.exit_status;
}

}  // namespace dbrunner
