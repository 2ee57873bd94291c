// Fuzz target: dbrunner-statements' reading and checking of a statement
// file. Whatever the bytes, the pieces it records make up the statement
// dbrunner loads, and every finding is one line at a line of the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "statements/statement_check.h"
#include "statements/statement_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dbrunner;
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const ScannedFile file = ScanStatementFile(content);
  for (const ScannedSection& section : file.sections) {
    if (!section.statement) {
      FUZZ_CHECK(section.pieces.empty());
      continue;
    }
    const std::string& sql = *section.statement;
    std::size_t end = 0;
    for (const StatementPiece& piece : section.pieces) {
      FUZZ_CHECK(piece.offset == end + 1 && sql[end] == ' ');
      end = piece.offset + piece.length;
      FUZZ_CHECK(end <= sql.size());
      FUZZ_CHECK(section.KeyLine(piece.key) != 0);
    }
    FUZZ_CHECK(end == sql.size());
  }
  // Lines as editors count them, UTF-16 files by their characters: at most
  // one more than there are bytes.
  const std::size_t lines =
      static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n') +
                               std::count(content.begin(), content.end(), '\r')) +
      1;
  for (const StatementFinding& finding : CheckStatementFile(content, file, StatementDialect{})) {
    FUZZ_CHECK(finding.line >= 1 && finding.line <= lines);
    FUZZ_CHECK(!finding.message.empty());
    FUZZ_CHECK(finding.message.find_first_of("\r\n") == std::string::npos);
  }
  return 0;
}
