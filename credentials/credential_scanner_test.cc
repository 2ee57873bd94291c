// Tests for the credential scanner: pieces and their places in the file, text
// mode, and lookups that equal those of the plain whole-file reading.
#include "credentials/credential_scanner.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "credentials/credential_file.h"
#include "credentials/credential_format.h"
#include "credentials/credential_text.h"
#include "credentials/hex_decrypt.h"
#include "credentials/reference_reader.h"
#include "tests/test_util.h"

namespace dbrunner {
namespace {

using namespace std::string_literals;

std::string Entry(std::string_view number, std::string_view key, std::string_view plain,
                  std::string_view eol = "\n") {
  return CredentialEntryLine(number, key, plain, eol);
}

// Every piece the scanner reads, in order, the unpaired last one included.
std::vector<CredentialLine> Pieces(const CredentialScan& scan) {
  std::vector<CredentialLine> pieces;
  for (const CredentialRecord& record : scan.records) {
    pieces.push_back(record.group_line);
    pieces.push_back(record.entry_line);
  }
  if (scan.trailing_line) pieces.push_back(*scan.trailing_line);
  return pieces;
}

TEST(CredentialScanner, TextModeAsTheReaderSeesIt) {
  struct Row {
    std::string raw;
    std::string text;  // the pieces' texts one after another
    std::uint64_t text_end;
  };
  const Row kRows[] = {
      {"a\r\nb\r\n", "a\nb\n", 6},   {"a\rb\r", "a\rb\r", 4},  // a lone CR stays
      {"a\r\r\n", "a\r\n", 4},  // only the one right before the LF goes
      {"ab\x1A\ncd\n", "ab", 2},     {"\x1A", "", 0},         {"a\r\x1A\n", "a\r", 2},
      {"a\n\0b\nc\n"s, "a\nc\n", 7},  // a zero byte ends the piece's text, not the piece
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.raw);
    const CredentialScan scan = ScanCredentialBytes(row.raw);
    std::string text;
    for (const CredentialLine& piece : Pieces(scan)) text += piece.text;
    EXPECT_EQ(text, row.text);
    EXPECT_EQ(scan.text_end, row.text_end);
  }
}

TEST(CredentialScanner, LongLinesSplitIntoPiecesThatKeepTheirFileLine) {
  // A group line of 199 characters and its line feed is one character too
  // long: the line feed alone becomes the entry line of the first record.
  const std::string text = "a;G;" + std::string(195, 'x') + "\n" + "b;G;c\n" +
                           Entry("1", "NET8", "n") + std::string(450, 'y') + "\n";
  const CredentialScan scan = ScanCredentialBytes(text);
  struct Piece {
    std::uint64_t line;
    std::uint64_t column;
    std::size_t chars;
  };
  const Piece kPieces[] = {{1, 1, 199}, {1, 200, 1}, {2, 1, 6},
                           {3, 1, 24},  {4, 1, 199}, {4, 200, 252}};
  const std::vector<CredentialLine> pieces = Pieces(scan);
  ASSERT_EQ(pieces.size(), std::size(kPieces));
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pieces[i].line, kPieces[i].line);
    EXPECT_EQ(pieces[i].column, kPieces[i].column);
    EXPECT_EQ(pieces[i].chars, kPieces[i].chars);
    EXPECT_EQ(pieces[i].number, i + 1);
    EXPECT_EQ(pieces[i].is_group_line, i % 2 == 0);
  }
  EXPECT_FALSE(scan.has_trailing_line());
  ASSERT_EQ(scan.records.size(), 3u);
  // The line feed alone: no ";", so the number is left over (none yet: 0).
  EXPECT_TRUE(scan.records[0].entry_without_separator);
  EXPECT_TRUE(AnswersEveryLookup(scan.records[0]));
  EXPECT_EQ(scan.records[1].key, "NET8");
  EXPECT_EQ(scan.records[1].number, 1);
  EXPECT_EQ(scan.records[1].line, 3u);
  EXPECT_EQ(scan.records[2].value_chars, 252u);  // no ";": the whole piece, line feed included
  EXPECT_EQ(DescribePlace(pieces[5]), "line 4, character 200");
  EXPECT_EQ(FirstAnswer(scan, "NET8"), 0u);
}

TEST(CredentialScanner, RawOffsetsFollowTextMode) {
  // "K;G;x\r\n" "1;PASS;AB\r\n" "K;G;x\n" "2;NET8;\rC"
  const std::string raw = "K;G;x\r\n1;PASS;AB\r\nK;G;x\n2;NET8;\rC";
  const CredentialScan scan = ScanCredentialBytes(raw);
  ASSERT_EQ(scan.records.size(), 2u);
  const CredentialLine& first = scan.records[0].entry_line;
  EXPECT_EQ(first.raw_begin, 7u);
  EXPECT_EQ(first.raw_end, 18u);
  EXPECT_EQ(first.chars, 10u);
  EXPECT_EQ(first.RawOffset(7), 14u);  // "A"
  EXPECT_EQ(first.RawOffset(9), 17u);  // the line feed, after the dropped CR
  EXPECT_EQ(first.RawOffset(10), 18u);
  const CredentialLine& last = scan.records[1].entry_line;
  EXPECT_FALSE(last.ends_line);
  EXPECT_EQ(last.RawOffset(7), raw.size() - 2);  // a lone CR is a character
  EXPECT_EQ(scan.text_end, raw.size());
  EXPECT_FALSE(scan.ends_with_line_feed);
}

// The file's bytes for a failure message, control characters as \xNN.
std::string Escaped(std::string_view raw) {
  std::string shown;
  for (const char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      shown += c;
      continue;
    }
    shown += "\\x";
    shown += "0123456789ABCDEF"[byte >> 4];
    shown += "0123456789ABCDEF"[byte & 0x0F];
  }
  return shown;
}

// The lookups to compare: the run's four, and some that match by group or
// number alone.
constexpr CryptQuery kQueries[] = {
    {"", "NET8", 0},    {"", "LOGIN", 0},     {"", "PASS", 0},  {"", "DB_SYSTEM", 0},
    {"DB", "\x01", -1}, {"\x01", "\x01", 12}, {"\x01", "K", 7},
};

// Both ways of the streaming reader, from memory and from the file, against
// one plain whole-file reading per lookup.
void ExpectSameAsReference(const testing::ScopedTempDir& dir, const std::string& raw) {
  const std::string path = dir.File("cred.ini");
  // A new file each time: rewriting one in place makes the file system flush it.
  std::filesystem::remove(path);
  testing::WriteFile(path, raw);
  std::vector<CryptRecord> streamed(std::size(kQueries));
  GetCryptValue(path, kQueries, streamed);
  for (std::size_t i = 0; i < std::size(kQueries); ++i) {
    const CryptQuery& query = kQueries[i];
    SCOPED_TRACE("query " + std::to_string(i));
    const CryptRecord expected = reference::Lookup(query.group, query.key, query.number, raw);
    CryptRecord in_memory;
    GetCryptValue(query.group, query.key, query.number, raw, in_memory);
    for (const CryptRecord* got : {&streamed[i], &in_memory}) {
      EXPECT_EQ(got->line, expected.line);
      EXPECT_EQ(got->number, expected.number);
      EXPECT_EQ(got->group, expected.group);
      EXPECT_EQ(got->key, expected.key);
      EXPECT_EQ(got->value, expected.value);
    }
  }
}

TEST(GetCryptValue, OnePassEqualsFourReadsOnOddFiles) {
  const std::string kLong = "a;G;" + std::string(195, 'x') + "\n";
  const std::string kFiles[] = {
      "",
      "only one line\n",
      "a;G;b\n" + Entry("1", "NET8", "n") + "a;G;b\n" + Entry("0", "PASS", "p"),
      "a;G;b\n" + Entry("4294967296", "LOGIN", "l") + "a;G;b\n" + Entry("2", "NET8", "n"),
      "a;G;b\n" + Entry("7", "NET8", "n") + "a;G;b\nno separator\n" + "a;G;b\n" +
          Entry("8", "PASS", "p"),
      "a;G;b\nno separator\na;G;b\n" + Entry("8", "PASS", "p"),
      "no group\n" + Entry("3", "LOGIN", "l") + "a;G;b\n" + Entry("4", "PASS", "p"),
      "a;G;b\n;NET8;" + EncryptHexString("n") + "\n",
      "a;G;b\n" + Entry("1", "NET8", "n") + "a;G;b\n1;PASS;ABC",
      "a;G;b\n5;PA\0SS;00\n"s + "a;G;b\n" + Entry("6", "PASS", "p"),
      std::string(450, 'z') + "\n" + Entry("1", "NET8", "n") + "a;G;b\n" + Entry("2", "PASS", "p"),
      kLong + Entry("1", "NET8", "n") + "a;G;b\n" + Entry("2", "PASS", "p"),
      "a;G;b\n" + Entry("1", "net8", "n") + "a;G;b\n" + Entry("2", " PASS", "p"),
      "a;G;b\r\n" + Entry("1", "NET8", "n", "\r\n") + "a;G;b\r\r\n" + Entry("2", "PASS", "p"),
      "a;G;b\n" + Entry("1", "NET8", "n") + "\x1A" + "a;G;b\n" + Entry("2", "PASS", "p"),
      "a;G;b\n" + Entry("1", "PASS", "first") + "a;G;b\n" + Entry("2", "PASS", "second"),
  };
  testing::ScopedTempDir dir;
  for (const std::string& raw : kFiles) {
    SCOPED_TRACE(Escaped(raw));
    ExpectSameAsReference(dir, raw);
  }
}

// Random files from the pieces that matter to the format: separators, line
// ends in both forms, CRs, Ctrl-Z, zero bytes, the lookup keys, numbers that
// read as 0, values, and runs long enough to be read in pieces.
std::string RandomFile(std::mt19937& random) {
  static const std::string kTokens[] = {";",
                                        ";",
                                        ";",
                                        "\n",
                                        "\n",
                                        "\n",
                                        "\r\n",
                                        "\r\n",
                                        "\r",
                                        "\0"s,
                                        "\x1A",
                                        "0",
                                        "1",
                                        "7",
                                        "12",
                                        "abc",
                                        "4294967296",
                                        "NET8",
                                        "LOGIN",
                                        "PASS",
                                        "DB_SYSTEM",
                                        "DB",
                                        "K",
                                        " ",
                                        EncryptHexString("value"),
                                        EncryptHexString("sqlite:a.db"),
                                        std::string(120, 'A'),
                                        "KV;DB;x\n",
                                        "KV;DB;x\r\n",
                                        "x;;y\n"};
  std::uniform_int_distribution<std::size_t> count(0, 80);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kTokens) - 1);
  std::string raw;
  for (std::size_t n = count(random); n > 0; --n) {
    const std::string& token = kTokens[pick(random)];
    // Ctrl-Z only now and then, or most files would end early.
    if (token == "\x1A" && random() % 4 != 0) continue;
    raw += token;
  }
  return raw;
}

TEST(GetCryptValue, OnePassEqualsFourReadsOnRandomFiles) {
  std::mt19937 random(20261212);
  testing::ScopedTempDir dir;
  for (int i = 0; i < 1500; ++i) {
    const std::string raw = RandomFile(random);
    SCOPED_TRACE(Escaped(raw));
    ExpectSameAsReference(dir, raw);
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(GetCryptValue, OnePassEqualsFourReadsAcrossTheReadWindow) {
  // The file is read in windows of 64 KiB: a CR LF pair, a Ctrl-Z or a piece
  // may straddle the edge. A filler of chosen length puts the first CR of
  // what follows at each place around it.
  constexpr std::size_t kWindow = 65536;
  testing::ScopedTempDir dir;
  const std::string wanted = "KV;DB;x\r\n" + Entry("1", "NET8", "n", "\r\n") + "KV;DB;x\r\n" +
                             Entry("2", "PASS", "p", "\r\n");
  std::string base;
  while (base.size() < kWindow - 600) base += "F;F;F\r\n9;FILL;0123456789ABCDEF\r\n";
  for (const std::string& tail :
       {wanted, "\x1A" + wanted, "\r\x1A" + wanted, std::string(250, 'B') + "\r\n" + wanted}) {
    const std::size_t first_cr = tail.find('\r');
    for (std::size_t cr_at = kWindow - 3; cr_at <= kWindow + 1; ++cr_at) {
      SCOPED_TRACE(std::to_string(cr_at) + ": " + tail.substr(0, 20));
      const std::size_t pad = cr_at - first_cr - base.size() - 16;
      const std::string raw = base + "F;F;F\r\n9;FILL;" + std::string(pad, 'A') + "\r\n" + tail;
      ASSERT_EQ(raw.find('\r', cr_at - first_cr), cr_at);
      ExpectSameAsReference(dir, raw);
    }
  }
}

}  // namespace
}  // namespace dbrunner
