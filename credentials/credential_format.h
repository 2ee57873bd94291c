// The credential file's format in numbers and names: the reader's line
// buffers, the field sizes, the keys a run looks up and the values it fills.
#ifndef DBRUNNER_CREDENTIALS_CREDENTIAL_FORMAT_H_
#define DBRUNNER_CREDENTIALS_CREDENTIAL_FORMAT_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "credentials/hex_decrypt.h"

namespace dbrunner {

// A group line is read into 200 bytes and an entry line into 400, line feed
// and terminator included; a longer line is read in pieces, and each further
// piece counts as a line of its own.
inline constexpr std::size_t kGroupLineMaxChars = 199;
inline constexpr std::size_t kEntryLineMaxChars = 399;
// Group, key and value are held in fields of 200 characters; for a value that
// is 200 hex digits.
inline constexpr std::size_t kCryptFieldMaxChars = 200;
// The longest plaintext a value field holds: 8 characters per whole group of
// 16 digits.
inline constexpr std::size_t kMaxValueChars = kCryptFieldMaxChars / kHexGroupDigits * 8;
// DbName is a field of 41 bytes.
inline constexpr std::size_t kDbNameMaxChars = 40;

// The keys a run looks up, in the order it does; every lookup asks for group
// "" and number 0 as well.
inline constexpr std::array<std::string_view, 4> kLookupKeys = {"NET8", "LOGIN", "PASS",
                                                                "DB_SYSTEM"};
// Their places in kLookupKeys.
inline constexpr std::size_t kNet8Lookup = 0;
inline constexpr std::size_t kLoginLookup = 1;
inline constexpr std::size_t kPassLookup = 2;
inline constexpr std::size_t kDbSystemLookup = 3;

// The connection values from the credential file.
struct DbLogin {
  std::string DbName;    // NET8, at most kDbNameMaxChars
  std::string User;      // LOGIN
  std::string Password;  // PASS
  std::string DbSys;     // DB_SYSTEM: names the statement file
};

}  // namespace dbrunner

#endif  // DBRUNNER_CREDENTIALS_CREDENTIAL_FORMAT_H_
