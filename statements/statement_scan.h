// A statement file as dbrunner reads it, line by line: its sections, their
// keys, and the statement dbrunner loads from each section it can find.
#ifndef DBRUNNER_STATEMENTS_STATEMENT_SCAN_H_
#define DBRUNNER_STATEMENTS_STATEMENT_SCAN_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "statement/profile_reader.h"
#include "statement/statement_file.h"

namespace dbrunner {

struct ScannedKey {
  std::size_t line = 0;
  std::string name;       // trimmed, as written
  std::string raw_value;  // trimmed, before the outer quotes go
  std::string value;      // as dbrunner reads it
  bool name_readable = true;
  bool value_readable = true;
  std::size_t first_line = 0;  // the line of the first key of this name: this one when read
};

struct ScannedSection {
  std::size_t line = 0;
  std::string name;    // trimmed, as written
  std::string header;  // the whole header line
  bool name_readable = true;
  std::size_t first_line = 0;  // the line of the first section of this name: this one when read
  std::vector<ScannedKey> keys;
  std::vector<std::size_t> text_lines;  // lines without '=': they define nothing

  // dbrunner finds it: the first of its name, a name that fits and can be asked for.
  bool Findable() const;
  std::optional<std::string> statement;  // what dbrunner loads; set when Findable
  std::vector<StatementPiece> pieces;
  NameParameters names;  // the placeholders its NAMEPARMS key declares as names
  // The line of the first key of `name` (SQLnnn), 0 when there is none.
  std::size_t KeyLine(std::string_view key) const;
};

struct ScannedFile {
  ProfileEncoding encoding = ProfileEncoding::kBytes;
  bool utf8_mark = false;  // starts with EF BB BF
  std::vector<ScannedKey> keys_before_header;
  std::vector<std::size_t> lone_cr_lines;  // lines that start after a CR without LF
  std::vector<ScannedSection> sections;
};

// Reads `content` (a statement file's bytes) with dbrunner's reader and
// loads each section it can find with dbrunner's loader.
ScannedFile ScanStatementFile(std::string_view content);

}  // namespace dbrunner

#endif  // DBRUNNER_STATEMENTS_STATEMENT_SCAN_H_
