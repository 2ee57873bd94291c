// Support for tests and benchmarks: credential records written the way
// dbrunner-crypt writes them, so that fixtures come from one place.
#ifndef DBRUNNER_CREDENTIALS_CREDENTIAL_TEXT_H_
#define DBRUNNER_CREDENTIALS_CREDENTIAL_TEXT_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "credentials/credential_format.h"
#include "credentials/hex_decrypt.h"

namespace dbrunner {

// A group line whose group is not empty: the record answers only the lookup
// of its own key.
inline constexpr std::string_view kFixtureGroupLine = "KORVALDEN;DB;x";

// An entry line "NUMBER;KEY;HEX" with `hex` as it stands in the file (any
// text, for broken values).
inline std::string CredentialEntryLineHex(std::string_view number, std::string_view key,
                                          std::string_view hex, std::string_view eol = "\n") {
  std::string text(number);
  text += ';';
  text += key;
  text += ';';
  text += hex;
  text += eol;
  return text;
}

// The same with `plain` encrypted under the built-in key.
inline std::string CredentialEntryLine(std::string_view number, std::string_view key,
                                       std::string_view plain, std::string_view eol = "\n") {
  return CredentialEntryLineHex(number, key, EncryptHexString(plain), eol);
}

// One record: the group line and the entry line.
inline std::string CredentialRecordHex(std::string_view number, std::string_view key,
                                       std::string_view hex, std::string_view eol = "\n") {
  return std::string(kFixtureGroupLine) + std::string(eol) +
         CredentialEntryLineHex(number, key, hex, eol);
}

// One record with `plain` encrypted under the built-in key.
inline std::string CredentialRecordText(std::string_view number, std::string_view key,
                                        std::string_view plain, std::string_view eol = "\n") {
  return CredentialRecordHex(number, key, EncryptHexString(plain), eol);
}

// A run's four values, one record each in lookup order, numbered from
// `first_number` on.
inline std::string CredentialFileText(const DbLogin& login, std::string_view eol = "\n",
                                      std::size_t first_number = 1) {
  const std::array<std::string_view, kLookupKeys.size()> values = {login.DbName, login.User,
                                                                   login.Password, login.DbSys};
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    text += CredentialRecordText(std::to_string(first_number + i), kLookupKeys[i], values[i], eol);
  }
  return text;
}

}  // namespace dbrunner

#endif  // DBRUNNER_CREDENTIALS_CREDENTIAL_TEXT_H_
