// Tests for the credential file: field helpers and the record lookup.
#include "credentials/credential_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "credentials/credential_text.h"
#include "credentials/hex_decrypt.h"
#include "tests/test_util.h"

namespace dbrunner {
namespace {

// A record that answers only the lookup of its key (or its number).
std::string Record(std::string_view number_text, std::string_view key, std::string_view plain) {
  // The lookups below find such a record under group DB, with its group line at an odd line number
  // and its value decrypted back to `plain`.
  return CredentialRecordText(number_text, key, plain);
}

// Group "" and number 0 answer too: a record whose group line yields an empty group, or whose
// number reads 0, answers any key, so most tests pass -1, a number none of their records carries.
CryptRecord Lookup(std::string_view key, std::string_view text, std::int32_t number = 0) {
  CryptRecord record;
  GetCryptValue("", key, number, text, record);
  return record;
}

TEST(FindCharPos, CountsAndFallsBackToLastOccurrence) {
  struct Row {
    std::string_view line;
    char c;
    std::int32_t n;
    std::int32_t pos;
  };
  // In "a;bc" the only ';' is at 1, so n = 2 also answers 1, which ExtractCryptFields relies on
  // for a line with one separator.
  constexpr Row kRows[] = {
      {"a;b;c", ';', 1, 1},
      {"a;b;c", ';', 2, 3},
      {"a;b;c", ';', 3, 3},  // fewer than n: the last
                             // one, not -1
      {"a;bc", ';', 2, 1},
      {"abc", ';', 1, -1},
      {"", ';', 1, -1},
      {"ab\n", '\n', 1, 2},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.line) + " n=" + std::to_string(row.n));
    EXPECT_EQ(FindCharPos(row.line, row.c, row.n), row.pos);
  }
}

TEST(SubString, LengthRulesAndClamping) {
  struct Row {
    std::string_view line;
    std::int32_t start;
    std::int32_t length;
    std::string_view result;  // the target starts as "old"
  };
  // For "abc\n" from 4 the zero length becomes 4 - 4 + 1 = 1, cut by min to size - from = 0, so
  // nothing is copied; a start of 10 clamps to 3 with the same result, and -5 clamps to 0.
  constexpr Row kRows[] = {
      {"abcdef", 1, 3, "bcd"},
      {"abc\n", 1, 0, "bc\n"},  // zero length: the rest, line feed
                                // included
      {"abc\n", 4, 0, ""},
      {"abc", 0, -1, "old"},  // negative length: target untouched
      {"abc", 1, 10, "bc"},   // the copy ends with the line
      {"abc", 10, 2, ""},
      {"abc", -5, 2, "ab"},
      {"abc", 10, 0, ""},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.line) + " " + std::to_string(row.start) + "," +
                 std::to_string(row.length));
    std::string target = "old";
    SubString(row.line, row.start, row.length, target);
    EXPECT_EQ(target, row.result);
  }
}

TEST(ExtractCryptFields, EntryLines) {
  struct Row {
    std::string entry_line;
    std::int32_t number;
    std::string key;
    std::string value_text;
  };
  // In "12;NET8\n" both ';' positions are 2, so the key length is -1 and the key stays empty while
  // the value runs from 3 to the line feed at 7; "12;;ABCD\n" gives a key length of 0, so the key
  // takes the rest of the line.
  const Row kRows[] = {
      {"12;NET8;ABCD\n", 12, "NET8", "ABCD"},
      {"12;NET8;ABCD;XY\n", 12, "NET8", "ABCD;XY"},
      {"12;NET8\n", 12, "", "NET8"},  // the second ";" falls back to the first
      {"12;;ABCD\n", 12, ";ABCD\n", "ABCD"},
      {";NET8;AB\n", 0, "NET8", "AB"},
      {"ABCDEF\n", 0, "", "ABCDEF\n"},   // no ";": whole line; empty number text gives 0
      {"12;NET8;ABCD", 12, "NET8", ""},  // no line feed: no value
      {"12;NET8;\n", 12, "NET8", "\n"},
      {"abc;NET8;AB\n", 0, "NET8", "AB"},
      {" \t-7x;K;V\n", -7, "K", "V"},
      {"+0000000000000012;K;V\n", 12, "K", "V"},  // longer than 11 characters
      {"4294967296;K;V\n", 0, "K", "V"},          // modulo 2^32
      {"4294967295;K;V\n", -1, "K", "V"},
      {"-2147483648;K;V\n", INT32_MIN, "K", "V"},
      {"1;" + std::string(250, 'k') + ";V\n", 1, std::string(200, 'k'), "V"},
      {"1;K;" + std::string(300, 'v') + "\n", 1, "K", std::string(200, 'v')},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.entry_line);
    CryptRecord record;
    std::string number_text;
    // The group line is fixed, so number, key and value come from the entry line alone; in
    // "12;NET8;\n" the line feed follows the second ';', so the value length is 0 and the value is
    // that line feed.
    ExtractCryptFields("x;G;y\n", row.entry_line, number_text, record);
    // 4294967295 wraps to -1 as a 32-bit integer; the key of 250 'k' and the value of 300 'v' are
    // cut to 200 characters each.
    EXPECT_EQ(record.number, row.number);
    EXPECT_EQ(record.key, row.key);
    EXPECT_EQ(record.value, row.value_text);
  }
}

TEST(ExtractCryptFields, EntryLineWithoutSemicolonKeepsNumberText) {
  CryptRecord record;
  std::string number_text = "34";
  // With no ';' the number text is not overwritten, so its earlier "34" is read again.
  ExtractCryptFields("", "ABCDEF\n", number_text, record);
  EXPECT_EQ(record.number, 34);
}

TEST(ExtractCryptFields, GroupLines) {
  struct Row {
    std::string_view group_line;
    std::string_view group;
  };
  // In ";; \n" the two ';' are at 0 and 1, so the group length is 0 and the group is the rest from
  // 1; "a;bc\n" has one ';', both positions are 1, the length is -1 and the group stays empty.
  constexpr Row kRows[] = {
      {"x;GRP;y\n", "GRP"},
      {"a;b;c;d\n", "b"},
      {"a;;bc\n", ";bc\n"},
      {"abc\n", ""},
      {"a;bc\n", ""},
      {"\n", ""},
      {"", ""},
      {";; \n", "; \n"},
      {"; G ;\n", " G "},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.group_line);
    CryptRecord record;
    std::string number_text;
    ExtractCryptFields(row.group_line, "1;K;V\n", number_text, record);
    EXPECT_EQ(record.group, row.group);
  }
}

TEST(GetCryptValue, FindsEachKeyWithItsRecord) {
  const std::string text =
      Record("1", "NET8", "orcl") + Record("2", "LOGIN", "scott") + Record("3", "PASS", "Tiger!42");
  struct Row {
    std::string_view key;
    std::int32_t number;
    std::string_view value;
    std::size_t line;
  };
  constexpr Row kRows[] = {
      {"NET8", 1, "orcl", 1}, {"LOGIN", 2, "scott", 3}, {"PASS", 3, "Tiger!42", 5}};
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.key);
    const CryptRecord record = Lookup(row.key, text, -1);
    EXPECT_EQ(record.value, row.value);
    EXPECT_EQ(record.number, row.number);
    EXPECT_EQ(record.key, row.key);
    EXPECT_EQ(record.group, "DB");
    EXPECT_EQ(record.line, row.line);
  }
}

TEST(GetCryptValue, NoMatchLeavesRecordReset) {
  CryptRecord record{7, "g", "k", "v", 9};
  GetCryptValue("", "PASS", -1, Record("1", "NET8", "orcl"), record);
  EXPECT_EQ(record.number, 0);
  EXPECT_EQ(record.group, "");
  EXPECT_EQ(record.key, "");
  EXPECT_EQ(record.value, "");
  EXPECT_EQ(record.line, 0u);

  // Empty text has no line at all, so nothing answers and the record is reset again.
  record = {7, "g", "k", "v", 9};
  GetCryptValue("", "PASS", 0, std::string_view(), record);
  EXPECT_EQ(record.value, "");
  EXPECT_EQ(record.line, 0u);
}

TEST(GetCryptValue, OddLineCountIgnoresLastLine) {
  // The last line has no partner line, so it is never read as a record and PASS is not found.
  const std::string text =
      Record("1", "NET8", "orcl") + "7;PASS;" + EncryptHexString("secret") + "\n";
  EXPECT_EQ(Lookup("PASS", text, -1).line, 0u);
}

TEST(GetCryptValue, KeyIsCaseSensitiveAndUntrimmed) {
  const std::string text = Record("1", "pass", "a") + Record("2", " PASS", "b") +
                           Record("3", "PASS ", "c") + Record("4", "PASS", "d");
  const CryptRecord record = Lookup("PASS", text, -1);
  EXPECT_EQ(record.value, "d");
  EXPECT_EQ(record.line, 7u);
}

TEST(GetCryptValue, RecordsThatAnswerEveryLookup) {
  struct Row {
    std::string first_record;
    std::string_view value;
  };
  const std::string pass = EncryptHexString("any");
  // Number texts "0", "abc", "" and "4294967296" all read as 0, the lookup's number; group lines
  // "\n", "abc\n" and "a;bc\n" give an empty group, the lookup's group; either way the first
  // record answers PASS.
  const Row kRows[] = {
      {Record("0", "NET8", "any"), "any"},   {Record("abc", "NET8", "any"), "any"},
      {Record("", "NET8", "any"), "any"},    {Record("4294967296", "NET8", "any"), "any"},
      {"\n5;NET8;" + pass + "\n", "any"},  // empty group line
      {"abc\n5;NET8;" + pass + "\n", "any"}, {"a;bc\n5;NET8;" + pass + "\n", "any"},
      {Record("5", "NET8", "any"), "real"},  // an ordinary record does not
  };
  const std::string wanted = Record("9", "PASS", "real");
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.first_record);
    EXPECT_EQ(Lookup("PASS", row.first_record + wanted, 0).value, row.value);
  }
}

TEST(GetCryptValue, FirstOfTwoMatchingRecordsWins) {
  const std::string text = Record("1", "PASS", "first") + Record("2", "PASS", "second");
  const CryptRecord record = Lookup("PASS", text, -1);
  EXPECT_EQ(record.value, "first");
  EXPECT_EQ(record.line, 1u);
}

TEST(GetCryptValue, NumberTextCarriesOverWithinOneCall) {
  // The entry line without ";" keeps the number text of the record before it;
  // as the first record of a call it finds the number text empty, so 0.
  const std::string no_semicolon = "x;B;y\nNOSEMI\n";
  CryptRecord record;
  GetCryptValue("B", "none", -1, Record("5", "K", "v") + no_semicolon, record);
  EXPECT_EQ(record.line, 3u);
  EXPECT_EQ(record.number, 5);
  GetCryptValue("B", "none", -1, no_semicolon, record);
  EXPECT_EQ(record.line, 1u);
  EXPECT_EQ(record.number, 0);
}

TEST(GetCryptValue, LongLinesShiftThePairing) {
  // 199 and 399 characters with the line feed still fit; one more splits the
  // line and the later lines pair the other way round. A split entry line
  // leaves a lone line feed as the next group line, which answers any lookup.
  struct Row {
    std::size_t group_chars;
    std::size_t entry_chars;
    std::size_t line;
    std::string_view key;
  };
  constexpr Row kRows[] = {
      {199, 20, 7, "PASS"}, {200, 20, 0, ""}, {20, 399, 7, "PASS"}, {20, 400, 5, "DB"}};
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::to_string(row.group_chars) + "/" + std::to_string(row.entry_chars));
    std::string group_line = "x;G;";
    group_line.resize(row.group_chars - 1, 'g');
    std::string entry_line = "5;K;";
    entry_line.resize(row.entry_chars - 1, 'A');
    const std::string text = Record("1", "K0", "v") + group_line + "\n" + entry_line + "\n" +
                             Record("3", "LOGIN", "w") + Record("4", "PASS", "secret");
    const CryptRecord record = Lookup("PASS", text, -1);
    EXPECT_EQ(record.line, row.line);
    EXPECT_EQ(record.key, row.key);
    if (row.key == "PASS") {
      EXPECT_EQ(record.value, "secret");
    }
  }
}

TEST(GetCryptValue, ZeroByteEndsTheLineTextButNotTheLine) {
  const std::string text = std::string("x;A;y\n5;K;AB\0CD;PASS;\n", 22) +
                           Record("6", "NET8", "orcl") + "x;A;y\n7;PASS;" +
                           EncryptHexString("secret") + std::string("\0\n", 2);
  const CryptRecord net8 = Lookup("NET8", text, -1);
  EXPECT_EQ(net8.value, "orcl");
  EXPECT_EQ(net8.line, 3u);
  const CryptRecord pass = Lookup("PASS", text, -1);
  EXPECT_EQ(pass.line, 5u);  // matched, but the value had no line feed before the zero byte
  EXPECT_EQ(pass.value, "");
}

// The run's four lookups in one pass over a file.
std::vector<CryptRecord> LookUpFile(const std::string& path) {
  // Sized to kLoginQueries, as GetCryptValue requires, and indexed by kNet8Lookup and the other
  // lookup indices.
  std::vector<CryptRecord> records(std::size(kLoginQueries));
  GetCryptValue(path, kLoginQueries, records);
  return records;
}

TEST(GetCryptValueFromFile, CrLfAndCtrlZAsInTextMode) {
  testing::ScopedTempDir dir;
  const std::string lf = Record("1", "NET8", "orcl") + Record("2", "PASS", "secret");
  std::string crlf;
  // The CR LF copy must read exactly as the LF one, line numbers included, as the loop below
  // checks.
  for (const char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  testing::WriteFile(dir.File("lf.ini"), lf);
  testing::WriteFile(dir.File("crlf.ini"), crlf);
  // A Ctrl-Z ends the text in text mode, so the PASS record after it is never read.
  testing::WriteFile(dir.File("ctrlz.ini"),
                     Record("1", "NET8", "orcl") + "\x1A\n" + Record("2", "PASS", "secret"));

  for (const char* name : {"lf.ini", "crlf.ini"}) {
    SCOPED_TRACE(name);
    const std::vector<CryptRecord> records = LookUpFile(dir.File(name));
    EXPECT_EQ(records[kNet8Lookup].value, "orcl");
    EXPECT_EQ(records[kPassLookup].value, "secret");
    EXPECT_EQ(records[kPassLookup].line, 3u);
    // Neither file has a LOGIN record, so that lookup stays reset.
    EXPECT_EQ(records[kLoginLookup].line, 0u);
  }
  const std::vector<CryptRecord> cut = LookUpFile(dir.File("ctrlz.ini"));
  EXPECT_EQ(cut[kNet8Lookup].value, "orcl");
  EXPECT_EQ(cut[kPassLookup].line, 0u);
  EXPECT_EQ(cut[kPassLookup].value, "");
}

TEST(GetCryptValueFromFile, UnreadableFileLeavesEveryRecordReset) {
  testing::ScopedTempDir dir;
  // A missing file fails to open, and the directory fails either to open or to read; both must
  // reset records that start out filled with other values.
  for (const std::string& path : {dir.File("missing.ini"), dir.path().string()}) {
    SCOPED_TRACE(path);
    std::vector<CryptRecord> records(std::size(kLoginQueries), CryptRecord{7, "g", "k", "v", 9});
    GetCryptValue(path, kLoginQueries, records);
    for (const CryptRecord& record : records) {
      EXPECT_EQ(record.number, 0);
      EXPECT_EQ(record.key, "");
      EXPECT_EQ(record.value, "");
      EXPECT_EQ(record.line, 0u);
    }
  }
}

}  // namespace
}  // namespace dbrunner
