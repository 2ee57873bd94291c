// Test support: the credential lookup read the plain way, as the reference the
// streaming reader is held to. The whole file in text mode, then each lookup
// on its own from the first line: pieces of 199 and 399 characters, first
// record that answers wins. Slow and simple on purpose; tests and the fuzz
// target only.
#ifndef DBRUNNER_CREDENTIALS_REFERENCE_READER_H_
#define DBRUNNER_CREDENTIALS_REFERENCE_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "credentials/credential_file.h"
#include "credentials/credential_format.h"
#include "credentials/hex_decrypt.h"

namespace dbrunner::reference {

// Text mode on a whole file: it ends at the first Ctrl-Z, and a CR right
// before an LF is dropped.
inline std::string TextMode(std::string_view raw) {
  raw = raw.substr(0, raw.find('\x1A'));
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text += raw[i];
  }
  return text;
}

// One line as read into a buffer of max_chars + 1 bytes; false at the end.
inline bool ReadLine(std::string_view text, std::size_t& pos, std::size_t max_chars,
                     std::string_view& line) {
  if (pos >= text.size()) return false;
  std::string_view chunk = text.substr(pos, max_chars);
  const std::size_t feed = chunk.find('\n');
  if (feed != std::string_view::npos) chunk = chunk.substr(0, feed + 1);
  pos += chunk.size();
  line = chunk.substr(0, chunk.find('\0'));
  return true;
}

// One lookup from the first line of `raw`.
inline CryptRecord Lookup(std::string_view group, std::string_view key, std::int32_t number,
                          std::string_view raw) {
  const std::string text = TextMode(raw);
  std::string number_text;
  std::size_t pos = 0;
  std::size_t lines_read = 0;
  std::string_view group_line;
  std::string_view entry_line;
  while (true) {
    CryptRecord record;
    ReadLine(text, pos, kGroupLineMaxChars, group_line);
    const std::size_t group_line_number = ++lines_read;
    if (!ReadLine(text, pos, kEntryLineMaxChars, entry_line)) return CryptRecord{};
    ++lines_read;
    ExtractCryptFields(group_line, entry_line, number_text, record);
    if (record.group == group || record.key == key || record.number == number) {
      record.value = DecryptHexString(record.value);
      record.line = group_line_number;
      return record;
    }
  }
}

}  // namespace dbrunner::reference

#endif  // DBRUNNER_CREDENTIALS_REFERENCE_READER_H_
