// The one reading of the credential file's layout: the pieces the reader reads
// as lines, the records they pair into with their fields, and where each piece
// lies in the file. dbrunner's lookup and dbrunner-crypt's edits and checks
// both follow it.
#ifndef DBRUNNER_CREDENTIALS_CREDENTIAL_SCANNER_H_
#define DBRUNNER_CREDENTIALS_CREDENTIAL_SCANNER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "credentials/credential_file.h"

namespace dbrunner {

// One piece the reader reads as a line: a whole file line, or a part of one
// that is longer than the reader's buffer. The file is read in text mode: CR
// LF counts as LF, a lone CR is a character, and Ctrl-Z ends the file.
struct CredentialLine {
  std::string text;             // what the reader sees: the piece up to its first zero byte
  std::size_t chars = 0;        // the piece's characters, line feed included
  std::uint64_t raw_begin = 0;  // byte offset in the file of its first character
  std::uint64_t raw_end = 0;    // one past its last byte (a CR dropped before LF included)
  std::uint64_t number = 0;     // 1-based count of the pieces read so far
  std::uint64_t line = 0;       // file line the piece starts on, 1-based
  std::uint64_t column = 1;     // character of that line it starts at, 1-based
  bool is_group_line = false;   // read into the group line's buffer
  bool ends_line = false;       // ends with the line's line feed

  bool has_zero_byte() const { return text.size() < chars; }
  // The file offset of character `i` of the piece (i <= chars).
  std::uint64_t RawOffset(std::size_t i) const;
};

// A record as the reader extracts it: the base holds group, number, key and
// the still encrypted value text (cut to its field), and `line` is the group
// line's piece number.
struct CredentialRecord : CryptRecord {
  CredentialLine group_line;
  CredentialLine entry_line;    // the piece right after the group line
  std::string number_text;      // the text the number was read from
  std::size_t value_chars = 0;  // the value text's length before it was cut to its field
  // True when the entry line holds no ";": key is empty, the value is the whole
  // line and the number is left over from the record before.
  bool entry_without_separator = false;
  // Offsets in the entry line's text of the value (after the key's ";") and
  // of the line feed that ends it; -1 when the piece holds no line feed.
  std::int32_t value_begin = 0;
  std::int32_t line_feed = -1;
};

// The match rule: a lookup stops at the first record whose group, key or
// number equals the one it asks for.
bool RecordAnswers(const CryptRecord& record, std::string_view group, std::string_view key,
                   std::int32_t number);
// A run's lookup of `key` (group "", number 0).
bool AnswersLookup(const CryptRecord& record, std::string_view key);
// The group is empty or the number reads as 0: the record answers every lookup
// a run makes, whatever its key.
bool AnswersEveryLookup(const CryptRecord& record);

// Reads the records of a credential file one after another, in one pass,
// holding no more than the record at hand and a read buffer.
class CredentialScanner {
 public:
  // Reads the file at `path` as it goes. A file that cannot be opened or read
  // (missing, a directory, no permission) gives no records and failed().
  explicit CredentialScanner(const std::string& path);
  // Scans file bytes held in memory; `bytes` must outlive the scanner.
  explicit CredentialScanner(std::string_view bytes);

  // The next record, into `record` (whose buffers are reused); false at the end.
  bool Next(CredentialRecord& record);

  // At the end: an odd last piece that the reader never pairs, let alone reads.
  const std::optional<CredentialLine>& trailing_line() const { return trailing_line_; }
  // At the end: the offset where the text ends, the file's end or its Ctrl-Z.
  std::uint64_t text_end() const { return raw_offset_ + pos_; }
  bool failed() const { return failed_; }

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  // Makes at least `wanted` bytes available from pos_ unless the file ends first.
  bool Available(std::size_t wanted);
  bool ReadPiece(std::size_t max_chars, bool is_group_line, CredentialLine& piece);

  std::unique_ptr<std::FILE, FileCloser> file_;
  std::unique_ptr<char[]> buffer_;  // a window of the file (file source only)
  std::string_view data_;           // the bytes at hand: the window, or all bytes in memory
  std::size_t pos_ = 0;
  std::uint64_t raw_offset_ = 0;  // the file offset of data_[0]
  bool at_end_ = false;           // no more bytes come after data_
  bool ended_ = false;            // the text has ended (file end or Ctrl-Z)
  bool failed_ = false;
  std::uint64_t pieces_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t column_ = 1;
  // The number text belongs to the reading and survives between records: an
  // entry line without ";" leaves it as the record before wrote it.
  std::string number_text_;
  std::optional<CredentialLine> trailing_line_;
};

// All of a credential file's records, for the tools that look at more than
// the first answer.
struct CredentialScan {
  std::vector<CredentialRecord> records;
  std::optional<CredentialLine> trailing_line;
  std::uint64_t text_end = 0;        // where the text ends in the bytes: their end, or the Ctrl-Z
  bool text_empty = true;            // the reader reads no character at all
  bool ends_with_line_feed = false;  // the text's last character is a line feed

  bool has_trailing_line() const { return trailing_line.has_value(); }
};

CredentialScan ScanCredentialBytes(std::string_view bytes);

// Index of the record a run's lookup of `key` stops at; nullopt when none answers.
std::optional<std::size_t> FirstAnswer(const CredentialScan& scan, std::string_view key);

// "line 5", or "line 5, character 200" for a piece that starts inside a line.
std::string DescribePlace(const CredentialLine& line);

}  // namespace dbrunner

#endif  // DBRUNNER_CREDENTIALS_CREDENTIAL_SCANNER_H_
