// The credential file read as the reader reads it: text mode on the fly,
// pieces of at most 199 or 399 characters, records of two pieces.
#include "credentials/credential_scanner.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/file.h"
#include "credentials/credential_file.h"
#include "credentials/credential_format.h"

namespace dbrunner {
namespace {

constexpr char kCtrlZ = '\x1A';
// The read window: large enough for few reads, small enough that memory does
// not grow with the file.
constexpr std::size_t kWindowBytes = 65536;

}  // namespace

std::uint64_t CredentialLine::RawOffset(std::size_t i) const {
  if (i >= chars) return raw_end;
  // Only the line feed can stand where a CR LF pair was; every other
  // character is one byte of the file.
  if (ends_line && i == chars - 1) return raw_end - 1;
  return raw_begin + i;
}

bool RecordAnswers(const CryptRecord& record, std::string_view group, std::string_view key,
                   std::int32_t number) {
  return record.group == group || record.key == key || record.number == number;
}

bool AnswersLookup(const CryptRecord& record, std::string_view key) {
  return RecordAnswers(record, "", key, 0);
}

bool AnswersEveryLookup(const CryptRecord& record) {
  return record.group.empty() || record.number == 0;
}

CredentialScanner::CredentialScanner(const std::string& path) : file_(OpenRegularFile(path)) {
  if (!file_) {
    failed_ = true;
    at_end_ = true;
    ended_ = true;
  }
}

CredentialScanner::CredentialScanner(std::string_view bytes) : data_(bytes), at_end_(true) {}

bool CredentialScanner::Available(std::size_t wanted) {
  while (data_.size() - pos_ < wanted && !at_end_) {
    // Left uninitialised: clearing 64 KiB cost a small file's run more than
    // reading it.
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kWindowBytes);
    // Keeps the bytes not yet read and fills the window behind them.
    const std::size_t kept = data_.size() - pos_;
    if (kept > 0) std::memmove(buffer_.get(), data_.data() + pos_, kept);
    raw_offset_ += pos_;
    pos_ = 0;
    const std::size_t got = std::fread(buffer_.get() + kept, 1, kWindowBytes - kept, file_.get());
    data_ = std::string_view(buffer_.get(), kept + got);
    if (got == 0) {
      at_end_ = true;
      // A directory opens on POSIX and fails here, on its first read.
      if (std::ferror(file_.get()) != 0) failed_ = true;
    }
  }
  return data_.size() - pos_ >= wanted;
}

bool CredentialScanner::ReadPiece(std::size_t max_chars, bool is_group_line,
                                  CredentialLine& piece) {
  if (ended_ || !Available(1) || data_[pos_] == kCtrlZ) {
    ended_ = true;
    return false;
  }
  piece.text.clear();
  piece.chars = 0;
  piece.raw_begin = raw_offset_ + pos_;
  piece.number = ++pieces_;
  piece.line = line_;
  piece.column = column_;
  piece.is_group_line = is_group_line;
  piece.ends_line = false;
  // As a line read into a buffer of max_chars + 1 bytes: at most max_chars
  // characters, stopping after a line feed. The text ends at the first zero
  // byte, though the whole piece is consumed.
  bool zero_byte = false;
  while (piece.chars < max_chars) {
    if (pos_ == data_.size() && !Available(1)) {
      ended_ = true;
      break;
    }
    // Characters without a rule of their own are taken as one run; a large
    // file is mostly such runs.
    const char* begin = data_.data() + pos_;
    std::size_t run = std::min(data_.size() - pos_, max_chars - piece.chars);
    for (const char special : {'\n', '\r', kCtrlZ, '\0'}) {
      if (const void* at = std::memchr(begin, special, run)) {
        run = static_cast<std::size_t>(static_cast<const char*>(at) - begin);
      }
    }
    if (run > 0) {
      if (!zero_byte) piece.text.append(begin, run);
      pos_ += run;
      piece.chars += run;
      continue;
    }
    char c = data_[pos_];
    if (c == kCtrlZ) {
      ended_ = true;
      break;
    }
    // CR LF reads as LF; any other CR stays a character of the line.
    if (c == '\r' && Available(2) && data_[pos_ + 1] == '\n') {
      ++pos_;
      c = '\n';
    }
    ++pos_;
    ++piece.chars;
    zero_byte = zero_byte || c == '\0';
    if (!zero_byte) piece.text.push_back(c);
    if (c == '\n') {
      piece.ends_line = true;
      break;
    }
  }
  piece.raw_end = raw_offset_ + pos_;
  if (piece.ends_line) {
    ++line_;
    column_ = 1;
  } else {
    column_ += piece.chars;
  }
  return true;
}

bool CredentialScanner::Next(CredentialRecord& record) {
  // Whether the group line could be read does not matter: at the end of the
  // text the entry line cannot be read either.
  if (!ReadPiece(kGroupLineMaxChars, true, record.group_line)) return false;
  if (!ReadPiece(kEntryLineMaxChars, false, record.entry_line)) {
    trailing_line_ = std::move(record.group_line);
    return false;
  }
  // Every record starts from the reset state, as the reader resets its record
  // after each one that does not answer.
  record.number = 0;
  record.group.clear();
  record.key.clear();
  record.value.clear();
  const std::string_view group_line = record.group_line.text;
  const std::string_view entry_line = record.entry_line.text;
  ExtractCryptFields(group_line, entry_line, number_text_, record);
  record.line = record.group_line.number;
  record.number_text = number_text_;

  // Where the value lies, for the edits and the places the tools name.
  const std::int32_t q1 = FindCharPos(entry_line, ';', 1);
  const std::int32_t q2 = FindCharPos(entry_line, ';', 2);
  record.entry_without_separator = q1 == -1;
  record.value_begin = q2 + 1;
  record.line_feed = FindCharPos(entry_line, '\n', 1);
  if (record.value.size() < kCryptFieldMaxChars) {
    record.value_chars = record.value.size();
  } else {
    std::string uncut;
    SubString(entry_line, q2 + 1, q1 == -1 ? 0 : record.line_feed - q2 - 1, uncut);
    record.value_chars = uncut.size();
  }
  return true;
}

CredentialScan ScanCredentialBytes(std::string_view bytes) {
  CredentialScan scan;
  CredentialScanner scanner(bytes);
  CredentialRecord record;
  while (scanner.Next(record)) scan.records.push_back(record);
  scan.trailing_line = scanner.trailing_line();
  scan.text_end = scanner.text_end();
  const CredentialLine* last = scan.trailing_line     ? &*scan.trailing_line
                               : scan.records.empty() ? nullptr
                                                      : &scan.records.back().entry_line;
  scan.text_empty = last == nullptr;
  scan.ends_with_line_feed = last != nullptr && last->ends_line;
  return scan;
}

std::optional<std::size_t> FirstAnswer(const CredentialScan& scan, std::string_view key) {
  for (std::size_t i = 0; i < scan.records.size(); ++i) {
    if (AnswersLookup(scan.records[i], key)) return i;
  }
  return std::nullopt;
}

std::string DescribePlace(const CredentialLine& line) {
  std::string place = "line " + std::to_string(line.line);
  if (line.column > 1) place += ", character " + std::to_string(line.column);
  return place;
}

}  // namespace dbrunner
