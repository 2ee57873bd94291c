// Portable INI reader: the line, section, key, blank and quote rules that
// Windows applies when it reads one value of a profile file.
#include "statement/profile_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "common/ascii.h"
#include "common/file.h"

namespace dbrunner {
namespace {

// Windows-1252 bytes 0x80-0x9F. The five bytes the code page leaves
// undefined map to the C1 control of the same number, as Windows maps them
// both ways, so every byte survives a round trip.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The Windows-1252 byte of `c`, or nothing when the code page lacks it.
std::optional<char> ToCp1252(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(static_cast<unsigned char>(c));
  for (std::size_t i = 0; i < kCp1252High.size(); ++i) {
    if (kCp1252High[i] == c) return static_cast<char>(static_cast<unsigned char>(0x80 + i));
  }
  return std::nullopt;
}

// Blanks trimmed from lines, names and values. Space, TAB and VT are the
// documented ones; FF and Ctrl-Z are trimmed as well, the no-break space
// 0xA0 is not.
bool IsBlank(char c) { return c == 0x20 || c == 0x09 || c == 0x0B || c == 0x0C || c == 0x1A; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Requested names lose spaces only: a TAB at their edge stays and so never
// matches, since names in the file have been trimmed of it.
std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The value as returned: a NUL ends it (the text beyond was never visible
// through the 8-bit interface), then one outer pair of equal quotes goes.
// Quotes go before any cut to the buffer, so a quoted value that fits
// exactly comes back whole.
std::string_view FinalValue(std::string_view value) {
  const std::size_t nul = value.find('\0');
  if (nul != std::string_view::npos) value = value.substr(0, nul);
  if (value.size() >= 2) {
    const char first = value.front();
    if ((first == '"' || first == '\'') && value.back() == first) {
      value = value.substr(1, value.size() - 2);
    }
  }
  return value;
}

// UTF-16LE code units to code points. A surrogate without its partner
// stays as it is (and becomes '?' in the code page); an odd last byte is
// not a character.
std::u32string DecodeUtf16Le(std::string_view bytes) {
  std::u32string text;
  text.reserve(bytes.size() / 2);
  auto unit_at = [&bytes](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[i]) |
                                 (static_cast<unsigned char>(bytes[i + 1]) << 8));
  };
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char32_t unit = unit_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t low = unit_at(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        text.push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    text.push_back(unit);
  }
  return text;
}

// Whether a part of a line's text holds a character the code page lacks.
bool Lacks(std::string_view text, std::string_view lacking, std::string_view part) {
  if (lacking.empty() || part.empty()) return false;
  const auto at = static_cast<std::size_t>(part.data() - text.data());
  return lacking.substr(at, part.size()).find('\1') != std::string_view::npos;
}

// One pass over the lines of `content`, the file's bytes or a UTF-16 file
// converted to the code page, where `lacking` marks with '\1' each
// character the code page lacks (it became '?'). Lines end at CR or LF (a
// run of them leaves empty lines, which are skipped); each line is trimmed;
// ';' starts a comment line, '[' a header, and other lines with '=' are
// keys. Values are worked out only when asked for: a lookup passes over
// most lines of a file.
template <typename Visit>
void ScanLines(std::string_view content, std::string_view lacking, Visit&& visit) {
  std::size_t pos = 0;
  std::size_t number = 1;
  bool after_lone_cr = false;
  while (pos < content.size()) {
    std::size_t end = pos;
    while (end < content.size() && content[end] != '\r' && content[end] != '\n') ++end;
    ProfileLine line;
    line.number = number;
    line.after_lone_cr = after_lone_cr;
    line.text = TrimBlanks(content.substr(pos, end - pos));
    if (!lacking.empty() && !line.text.empty()) {
      line.lacking = lacking.substr(static_cast<std::size_t>(line.text.data() - content.data()),
                                    line.text.size());
    }
    // The numbering follows editors; the reader itself only sees line ends.
    after_lone_cr = false;
    if (end < content.size()) {
      ++number;
      if (content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n') {
        ++end;
      } else if (content[end] == '\r') {
        after_lone_cr = true;
      }
    }
    pos = end < content.size() ? end + 1 : end;
    if (line.text.empty()) continue;

    const char first = line.text.front();
    if (first == ';') {
      line.kind = ProfileLineKind::kComment;
    } else if (first == '[') {
      // The name ends at the first ']' or, without one, at the end of the
      // line; whatever follows the ']' is ignored, even text with '='.
      line.kind = ProfileLineKind::kSection;
      std::string_view name = line.text.substr(1);
      name = name.substr(0, name.find(']'));
      line.name = TrimBlanks(name);
    } else {
      const std::size_t equals = line.text.find('=');
      // A line without '=' defines nothing.
      if (equals != std::string_view::npos) {
        line.kind = ProfileLineKind::kKey;
        line.name = TrimBlanks(line.text.substr(0, equals));
        line.after_equals = line.text.substr(equals + 1);
      }
    }
    line.name_readable = !Lacks(line.text, line.lacking, line.name);
    if (!visit(line)) return;
  }
}

// Calls ScanLines on the text that `content` holds; its encoding.
template <typename Visit>
ProfileEncoding ScanContent(std::string_view content, Visit&& visit) {
  // A byte order mark FF FE makes the file UTF-16LE. FE FF (UTF-16BE) is
  // not understood and finds nothing; the UTF-8 mark is not recognised at
  // all and stays three bytes at the start of the first line.
  if (content.size() >= 2 && content[0] == '\xFF' && content[1] == '\xFE') {
    const std::u32string decoded = DecodeUtf16Le(content.substr(2));
    // Every character becomes one byte, so the lines, names and values read
    // from the bytes are those of the characters.
    std::string bytes(decoded.size(), '?');
    std::string lacking(decoded.size(), '\0');
    for (std::size_t i = 0; i < decoded.size(); ++i) {
      const std::optional<char> byte = ToCp1252(decoded[i]);
      if (byte) {
        bytes[i] = *byte;
      } else {
        lacking[i] = '\1';
      }
    }
    ScanLines(bytes, lacking, visit);
    return ProfileEncoding::kUtf16Le;
  }
  if (content.size() >= 2 && content[0] == '\xFE' && content[1] == '\xFF') {
    return ProfileEncoding::kUtf16Be;
  }
  ScanLines(content, {}, visit);
  return ProfileEncoding::kBytes;
}

}  // namespace

std::string_view ProfileLine::RawValue() const { return TrimBlanks(after_equals); }

std::string_view ProfileLine::Value() const { return FinalValue(RawValue()); }

bool ProfileLine::ValueReadable() const { return !Lacks(text, lacking, Value()); }

ProfileEncoding ScanProfile(std::string_view content,
                            const std::function<bool(const ProfileLine&)>& visit) {
  return ScanContent(content, visit);
}

bool ProfileNamesEqual(std::string_view a, std::string_view b) { return EqualsAsciiNoCase(a, b); }

ProfileSection ParseProfileSection(std::string_view content, std::string_view section) {
  const std::string_view wanted = TrimSpaces(section);
  ProfileSection result;
  bool inside = false;
  ScanContent(content, [&](const ProfileLine& line) {
    if (line.kind == ProfileLineKind::kSection) {
      // Only the first section whose name matches is collected: a later one
      // of the same name is ignored, so the pass ends at the header after it.
      if (inside) return false;
      if (line.name_readable && ProfileNamesEqual(line.name, wanted)) {
        inside = true;
        result.found = true;
      }
    } else if (line.kind == ProfileLineKind::kKey && inside && line.name_readable) {
      // Key lines outside the wanted section, and those before any header,
      // are never read. The first line of a name wins, even with an empty
      // value.
      result.values.try_emplace(ToAsciiLower(line.name), line.Value());
    }
    return true;
  });
  return result;
}

ProfileSection ReadProfileSection(const std::string& path, std::string_view section) {
  const std::optional<std::string> content = ReadWholeRegularFile(path);
  if (!content) return {};
  return ParseProfileSection(*content, section);
}

std::int32_t GetProfileString(const ProfileSection& section, std::string_view key, char* buffer,
                              std::int32_t size) {
  if (size <= 0 || buffer == nullptr) return 0;
  std::string_view value;
  const auto it = section.values.find(ToAsciiLower(TrimSpaces(key)));
  if (it != section.values.end()) value = it->second;
  const std::size_t count = std::min(value.size(), static_cast<std::size_t>(size) - 1);
  if (count > 0) std::memcpy(buffer, value.data(), count);
  buffer[count] = '\0';
  return static_cast<std::int32_t>(count);
}

}  // namespace dbrunner
