// Reading values from an INI (profile) file with the rules Windows applies,
// on every platform, so a statement file yields the same text everywhere.
#ifndef DBRUNNER_STATEMENT_PROFILE_READER_H_
#define DBRUNNER_STATEMENT_PROFILE_READER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace dbrunner {

// The keys of one section, parsed once. Keys are stored folded to ASCII lower
// case; the first key line of a name wins. Values are final: trimmed and with
// their outer quote pair removed.
struct ProfileSection {
  bool found = false;  // a section of that name exists
  std::unordered_map<std::string, std::string> values;
};

// How the reader takes a file's bytes.
enum class ProfileEncoding {
  kBytes,    // 8-bit text in the code page (also with a UTF-8 byte order mark)
  kUtf16Le,  // byte order mark FF FE: decoded, read, converted to the code page
  kUtf16Be,  // byte order mark FE FF: not understood, nothing is ever found
};

enum class ProfileLineKind {
  kComment,  // starts with ';'
  kSection,  // starts with '['
  kKey,      // holds '='
  kText,     // anything else: defines nothing
};

// One non-empty line as the reader takes it. The views point into the
// scanner's text and live as long as the visit.
struct ProfileLine {
  ProfileLineKind kind = ProfileLineKind::kText;
  // As editors count: LF, CR LF and a CR alone each end a line.
  std::size_t number = 0;
  std::string_view text;  // the line, blanks trimmed
  // kSection: the name up to the first ']' (or the line's end), trimmed;
  // kKey: the text before the first '=', trimmed.
  std::string_view name;
  // False when the name holds a character the code page lacks (UTF-16
  // files): no 8-bit name asks for it, so it is never found.
  bool name_readable = true;
  bool after_lone_cr = false;  // the line before it ended at a CR without LF

  // kKey: the text after the first '=', trimmed.
  std::string_view RawValue() const;
  // kKey: the value returned (cut at a NUL, one outer pair of quotes removed).
  std::string_view Value() const;
  // False when characters the code page lacks became '?' in the value.
  bool ValueReadable() const;

  // Set by the scanner: the text after '=', and one mark per byte of `text`
  // for characters the code page lacks (empty for 8-bit files).
  std::string_view after_equals;
  std::string_view lacking;
};

// Calls `visit` for every non-empty line in file order until it returns
// false, and tells how the bytes were taken. This is the one reading of the
// lines that every lookup rests on.
ProfileEncoding ScanProfile(std::string_view content,
                            const std::function<bool(const ProfileLine&)>& visit);

// Folds ASCII letters as the reader compares names.
bool ProfileNamesEqual(std::string_view a, std::string_view b);

// Parses `content` (the file's bytes) and collects the first section whose
// name matches `section` (blanks at its ends ignored, ASCII case folded).
ProfileSection ParseProfileSection(std::string_view content, std::string_view section);

// Reads and parses the file at `path`; a file that cannot be read gives an
// empty section (found == false), as Windows answers with the default.
ProfileSection ReadProfileSection(const std::string& path, std::string_view section);

// The profile contract: copies the value of `key` (or empty text when it is
// missing) into `buffer`, cut to size - 1 characters, terminates it, and
// returns the number of characters copied. With size 0 nothing is written.
std::int32_t GetProfileString(const ProfileSection& section, std::string_view key, char* buffer,
                              std::int32_t size);

}  // namespace dbrunner

#endif  // DBRUNNER_STATEMENT_PROFILE_READER_H_
