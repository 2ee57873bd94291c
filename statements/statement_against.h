// Checking statement files against the database they will run on: every
// statement prepared, none executed.
#ifndef DBRUNNER_STATEMENTS_STATEMENT_AGAINST_H_
#define DBRUNNER_STATEMENTS_STATEMENT_AGAINST_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/backend.h"
#include "db/session.h"
#include "statements/statement_check.h"
#include "statements/statement_scan.h"

namespace dbrunner {

// A database session opened as dbrunner opens it, for prepares only; it
// ends with a rollback when destroyed.
class PrepareSession {
 public:
  // Connects with the credential file at `credfile`, with its backend and
  // the schema switch. `status()` is 0 when connected.
  explicit PrepareSession(const std::string& credfile,
                          const BackendFactory& factory = ChooseBackend);

  std::int32_t status() const { return status_; }
  std::string error() const;
  // How the connected session reads statement text.
  const StatementDialect& dialect() const { return dialect_; }
  // Whether the database itself checks what is prepared.
  bool PrepareChecks() const;

  // The findings of the database for every statement of `file`: each
  // section's statement, with harmless values in its placeholders,
  // prepared; what it rejects is reported at the section's first piece.
  // Statements it cannot have checked go to `notes`.
  std::vector<StatementFinding> Check(const ScannedFile& file,
                                      std::vector<StatementFinding>* notes);

 private:
  StatementDialect dialect_;
  DbSession session_;
  std::int32_t status_ = 0;
};

}  // namespace dbrunner

#endif  // DBRUNNER_STATEMENTS_STATEMENT_AGAINST_H_
