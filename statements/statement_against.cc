// Statement files against the database: prepared, never executed.
#include "statements/statement_against.h"

#include <string>
#include <utility>
#include <vector>

#include "common/status.h"
#include "credentials/credential_file.h"
#include "db/sqlhlp.h"
#include "statement/parameters.h"

namespace dbrunner {

PrepareSession::PrepareSession(const std::string& credfile, const BackendFactory& factory)
    : session_(factory) {
  // The session of a run: the same credential file, choice of backend,
  // connect and schema switch. Only the statements differ: they are
  // prepared, never executed.
  DbLogin login;
  ReadDbLogin(credfile, login);
  status_ = dbConnect(session_, login.User, login.Password, login.DbName, kSchemaName);
  // The connected session says how it reads statement text.
  if (status_ == 0) dialect_ = session_.Describe();
}

std::string PrepareSession::error() const {
  return session_.LastError().empty() ? "no database named by NET8" : session_.LastError();
}

bool PrepareSession::PrepareChecks() const { return session_.PrepareChecks(); }

std::vector<StatementFinding> PrepareSession::Check(const ScannedFile& file,
                                                    std::vector<StatementFinding>* notes) {
  std::vector<StatementFinding> findings;
  for (const ScannedSection& section : file.sections) {
    if (!section.Findable() || !section.statement) continue;
    const std::size_t line = section.KeyLine(section.pieces.front().key);
    std::string text = *section.statement;
    // A name comes from the job alone: a statement that names a column or
    // table through a placeholder can only be checked when it runs.
    bool names_something = false;
    for (int number = 1; number <= kMaxPlaceholders; ++number) {
      const std::string pattern = std::string("$parm") + static_cast<char>('0' + number / 10) +
                                  static_cast<char>('0' + number % 10);
      names_something = names_something || (section.names.test(static_cast<std::size_t>(number)) &&
                                            text.find(pattern) != std::string::npos);
    }
    if (names_something) {
      notes->push_back({line, "not prepared: a placeholder of [" + section.name +
                                  "] stands for a name, which only the job gives"});
      continue;
    }
    int refused = 0;
    if (SubstituteFor(dialect_, section.names, text,
                      HarmlessParameters(dialect_, section.names, text), &refused) != 0) {
      findings.push_back({line, "not prepared: $parm" + std::string(refused < 10 ? "0" : "") +
                                    std::to_string(refused) + " refuses even a harmless value"});
      continue;
    }
    const std::int32_t status = session_.Prepare(text);
    if (status == kStatusClientUnavailable) {
      notes->push_back({line, "not prepared: " + session_.LastError()});
      continue;
    }
    if (status != 0) {
      std::string message = session_.LastError();
      while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
      }
      for (char& c : message) {
        if (c == '\n' || c == '\r') c = ' ';
      }
      findings.push_back({line, "the database rejects the statement of [" + section.name +
                                    "] (status " + std::to_string(status) + "): " + message});
    }
  }
  return findings;
}

}  // namespace dbrunner
