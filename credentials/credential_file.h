// The credential file: two-line records of a group line and an entry line,
// whose values are encrypted hex text, read with Windows text-mode rules.
#ifndef DBRUNNER_CREDENTIALS_CREDENTIAL_FILE_H_
#define DBRUNNER_CREDENTIALS_CREDENTIAL_FILE_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "credentials/credential_format.h"

namespace dbrunner {

// The record under inspection; after a lookup it holds the matching record
// with its value decrypted, or its reset state (0 and empty texts).
struct CryptRecord {
  std::int32_t number = 0;
  std::string group;
  std::string key;
  std::string value;
  // 1-based number of the line read as the record's group line; 0 when none matched.
  std::size_t line = 0;
};

// Position of the n-th `c` in `line` (n >= 1); if the line has fewer, the
// position of the last one; -1 when it has none.
std::int32_t FindCharPos(std::string_view line, char c, std::int32_t n);

// Copies `length` characters from `start` into `target`. A length of 0 takes
// the rest of the line, line feed included; a negative length leaves `target`
// as it was.
void SubString(std::string_view line, std::int32_t start, std::int32_t length, std::string& target);

// Fills group, number, key and the still encrypted value text of `record` from
// one record's lines, each already cut at its first zero byte. Fields the lines
// do not define keep their content; so does `number_text`, the call's number text.
void ExtractCryptFields(std::string_view group_line, std::string_view entry_line,
                        std::string& number_text, CryptRecord& record);

// What one lookup asks for; a record answers when any of the three is equal.
struct CryptQuery {
  std::string_view group;
  std::string_view key;
  std::int32_t number = 0;
};

// A run's lookup of each of kLookupKeys, in that order.
inline constexpr CryptQuery kLoginQueries[kLookupKeys.size()] = {
    {"", kLookupKeys[kNet8Lookup], 0},
    {"", kLookupKeys[kLoginLookup], 0},
    {"", kLookupKeys[kPassLookup], 0},
    {"", kLookupKeys[kDbSystemLookup], 0},
};

// Finds the first record of the credential file `bytes` (held in memory, read
// in text mode) whose group equals `group`, or whose key equals `key`, or whose
// number equals `number`, and leaves it in `record` with its value decrypted;
// otherwise `record` is left reset.
void GetCryptValue(std::string_view group, std::string_view key, std::int32_t number,
                   std::string_view bytes, CryptRecord& record);

// The same for every query at once, in one streaming pass over the file at
// `path` that stops when each query has its record: records[i] is what a
// lookup of queries[i] from the file's first line finds. A file that cannot be
// opened, or fails to read before every query has its record, leaves every
// record reset. REQUIRES: records.size() == queries.size().
void GetCryptValue(const std::string& path, std::span<const CryptQuery> queries,
                   std::span<CryptRecord> records);

// Fills `login` from the credential file at `path`, with the four lookups
// of a run. The file is read once; every lookup still scans it from its
// first line, so one record may answer several. Returns why DbName stays
// empty, for the run's explanation; empty when it does not.
std::string ReadDbLogin(const std::string& path, DbLogin& login);

}  // namespace dbrunner

#endif  // DBRUNNER_CREDENTIALS_CREDENTIAL_FILE_H_
