// The statement file DBRUNNER.<DbSys>.INI: numbered pieces SQL001, SQL002, ...
// of one section, joined into the statement text.
#ifndef DBRUNNER_STATEMENT_STATEMENT_FILE_H_
#define DBRUNNER_STATEMENT_STATEMENT_FILE_H_

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "statement/parameters.h"
#include "statement/profile_reader.h"

namespace dbrunner {

// The section name is held in a field of 32 bytes.
inline constexpr std::size_t kSectionNameMaxChars = 31;
// The statement file's path is built in 40 bytes: ".\DBRUNNER." + DbSys + ".INI".
inline constexpr std::size_t kDbSysMaxChars = 24;

// Whether `db_sys` names a statement file at all. It does not when it is
// longer than kDbSysMaxChars or holds '/', '\\', ':' or NUL, any of which
// could take the name out of the working directory; every run with such a
// DbSys finds no statement.
bool DbSysNamesStatementFile(std::string_view db_sys);

// One piece of a loaded statement: the key it was read from and where it
// stands in the statement text (after the blank put before it).
struct StatementPiece {
  std::string key;
  std::size_t offset = 0;
  std::size_t length = 0;
};

// Whether a section name fits the field of kSectionNameMaxChars characters
// it is held in; a longer one finds no statement.
bool SectionNameFits(std::string_view section);

// Loads the statement of a section already read from its file, as
// GetIniValues does; with `pieces`, each appended piece is recorded there.
[[nodiscard]] std::int32_t LoadSectionStatement(const ProfileSection& profile, std::FILE* debug_out,
                                                std::optional<std::string>& sql_text,
                                                std::vector<StatementPiece>* pieces = nullptr);

// Loads the statement of `section` from the statement file of `db_sys`.
// `debug_out` is null unless diagnostic output is wanted. A section name
// longer than kSectionNameMaxChars, or a DbSys that names no file, finds no
// statement.
[[nodiscard]] std::int32_t GetIniValues(std::string_view section, std::string_view db_sys,
                                        std::FILE* debug_out, std::optional<std::string>& sql_text);

// The placeholders that the section declares as names with its NAMEPARMS key
// (see ParseNameParameters); none when the file, section or key is missing.
NameParameters GetNameParameters(std::string_view section, std::string_view db_sys);
// The same for a section already read from its file.
NameParameters NameParametersOf(const ProfileSection& profile);

}  // namespace dbrunner

#endif  // DBRUNNER_STATEMENT_STATEMENT_FILE_H_
