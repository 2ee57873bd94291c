// ASCII character classes and case folding. Texts here are bytes in no
// particular code page: the C library's classes depend on the locale, and
// take bytes from 0x80 up for letters in some of them.
#ifndef DBRUNNER_COMMON_ASCII_H_
#define DBRUNNER_COMMON_ASCII_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace dbrunner {

// A char promotes to int; a byte from 0x80 up is in none of these classes.
constexpr bool IsAsciiDigit(int c) { return c >= '0' && c <= '9'; }
constexpr bool IsAsciiUpper(int c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsAsciiLower(int c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsAsciiLetter(int c) { return IsAsciiUpper(c) || IsAsciiLower(c); }

constexpr char ToAsciiLower(char c) {
  return IsAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ToAsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = ToAsciiLower(c);
  return lower;
}

constexpr bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToAsciiLower(a[i]) != ToAsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace dbrunner

#endif  // DBRUNNER_COMMON_ASCII_H_
