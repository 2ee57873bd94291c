// Finding what makes dbrunner read a statement file otherwise than its
// author meant.
#ifndef DBRUNNER_STATEMENTS_STATEMENT_CHECK_H_
#define DBRUNNER_STATEMENTS_STATEMENT_CHECK_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "statements/dialect_adapter.h"
#include "statements/statement_scan.h"

namespace dbrunner {

struct StatementFinding {
  std::size_t line = 0;
  std::string message;
};

// The findings for a scanned file, ordered by line; `content` is the file's
// bytes. Placeholders are judged by the substitution for `dialect`.
std::vector<StatementFinding> CheckStatementFile(std::string_view content, const ScannedFile& file,
                                                 const StatementDialect& dialect);

// The line of the piece that holds byte `offset` of a section's statement.
std::size_t LineOfOffset(const ScannedSection& section, std::size_t offset);

// The parameters that fill every placeholder of `statement` with a value
// that changes nothing (see HarmlessValue): as many as its highest
// placeholder number.
std::vector<std::string> HarmlessParameters(const StatementDialect& dialect,
                                            const NameParameters& names,
                                            std::string_view statement);

}  // namespace dbrunner

#endif  // DBRUNNER_STATEMENTS_STATEMENT_CHECK_H_
