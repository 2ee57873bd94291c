// Tests of the statement file loader: file name, the read loop with a
// recording reader, diagnostic output and whole files on disk.
#include "statement/statement_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>

#include "statement/statement_file_internal.h"
#include "tests/test_util.h"

namespace dbrunner {
namespace {

// A reader that keeps the profile contract over a map of values and records
// the keys it is asked for, each once however often it is read.
struct RecordingReader {
  // The value the reader answers for each key; a key absent from the map reads as empty text,
  // which LoadStatement takes as the end of the statement.
  std::map<std::string, std::string> values;
  // Each key in the order the loop first asks for it; the re-read of a key with a tripled buffer
  // is not recorded again, so the list shows which keys were reached, not how many reads were
  // made.
  std::vector<std::string> keys;

  PieceReader Reader() {
    return [this](std::string_view key, char* buffer, std::int32_t size) {
      // Only a repeat of the key asked for just before is folded; a key asked for again after
      // another one would be recorded twice.
      if (keys.empty() || keys.back() != key) keys.emplace_back(key);
      const auto it = values.find(std::string(key));
      const std::string value = it == values.end() ? "" : it->second;
      // Cuts to size - 1 as the profile contract does: a value of 100 characters read with the
      // first capacity 80 (size 81) returns 80, which LoadStatement takes as possibly cut and
      // reads again with size 241.
      const std::size_t count = std::min(value.size(), static_cast<std::size_t>(size) - 1);
      std::memcpy(buffer, value.data(), count);
      buffer[count] = '\0';
      return static_cast<std::int32_t>(count);
    };
  }
};

using testing::CaptureOutput;

// Every path is relative, so the file is looked up in whatever the working directory is.
TEST(StatementFilePath, NamesAFileInTheWorkingDirectoryOnly) {
#ifdef _WIN32
  const std::string prefix = ".\\DBRUNNER.";
#else
  const std::string prefix = "DBRUNNER.";
#endif
  struct Row {
    std::string db_sys;
    bool accepted;
  };
  // The empty DbSys and ".." are accepted, since only separators, ':' and NUL are refused. Exactly
  // kDbSysMaxChars is accepted and one more is refused.
  const Row rows[] = {
      {"ORA11", true},
      {"", true},  // DBRUNNER..INI
      {"..", true},
      {std::string(kDbSysMaxChars, 'D'), true},
      {std::string(kDbSysMaxChars + 1, 'D'), false},
      {"sub/x", false},
      {"sub\\x", false},
      {"C:x", false},
      {std::string("X\0Y", 3), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.db_sys);
    const std::optional<std::string> path = StatementFilePath(row.db_sys);
    // ASSERT ends the whole test at the first row that disagrees, so the path is compared only
    // when both sides agree it exists.
    ASSERT_EQ(path.has_value(), row.accepted);
    if (path) {
      EXPECT_EQ(*path, prefix + row.db_sys + ".INI");
    }
  }
}

TEST(AppendSqlLine, PutsABlankBeforeEveryPiece) {
  std::optional<std::string> sql_text;
  EXPECT_EQ(AppendSqlLine(sql_text, "UPDATE X"), 1);
  EXPECT_EQ(sql_text, " UPDATE X");
  EXPECT_EQ(AppendSqlLine(sql_text, "SET A = 1"), 1);
  EXPECT_EQ(sql_text, " UPDATE X SET A = 1");
}

// Pieces of every length come back whole, whatever buffer reads them.
TEST(LoadStatement, ReadsPiecesWholeUpToTheFirstMissingKey) {
  const std::string x500(500, 'x'), a100(100, 'a'), b100(100, 'b');
  struct Row {
    const char* name;
    std::map<std::string, std::string> values;
    std::vector<std::string> keys;
    std::optional<std::string> text;
  };
  // In "long pieces", 79 fits at once; 80 returns the full capacity and is read again with 240;
  // 500 goes 80, then 240, then is read whole at 720. In the third row the capacity stays 240
  // after SQL001, so SQL002 is read once. The empty key that ends each statement is recorded last.
  const Row rows[] = {
      {"short", {{"SQL001", "UPDATE T"}}, {"SQL001", "SQL002"}, " UPDATE T"},
      {"long pieces",
       {{"SQL001", std::string(79, 'x')}, {"SQL002", std::string(80, 'y')}, {"SQL003", x500}},
       {"SQL001", "SQL002", "SQL003", "SQL004"},
       " " + std::string(79, 'x') + " " + std::string(80, 'y') + " " + x500},
      {"a long piece, then short ones",
       {{"SQL001", a100}, {"SQL002", b100}, {"SQL003", "c"}},
       {"SQL001", "SQL002", "SQL003", "SQL004"},
       " " + a100 + " " + b100 + " c"},
      {"a gap ends the statement",
       {{"SQL001", "UPDATE T"}, {"SQL002", "SET A = 1"}, {"SQL004", "WHERE ID = 2"}},
       {"SQL001", "SQL002", "SQL003"},
       " UPDATE T SET A = 1"},
      {"no SQL001, no statement", {{"SQL002", "UPDATE T"}}, {"SQL001"}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingReader fake{row.values, {}};
    std::optional<std::string> sql_text;
    const std::int32_t status = LoadStatement(fake.Reader(), nullptr, sql_text);
    EXPECT_EQ(status, row.text ? 0 : kStatusNoStatement);
    EXPECT_EQ(fake.keys, row.keys);
    EXPECT_EQ(sql_text, row.text);
  }
}

// "SQL%03d" with 1000 gives "SQL1000", a key the loop never reaches. Each of the 999 pieces "p"
// adds " p", so the text is 1998 characters.
TEST(LoadStatement, StopsAfterSql999) {
  RecordingReader fake;
  char key[16];
  for (int n = 1; n <= 1000; ++n) {
    std::snprintf(key, sizeof key, "SQL%03d", n);
    fake.values[key] = n == 1000 ? "beyond" : "p";
  }
  std::optional<std::string> sql_text;
  EXPECT_EQ(LoadStatement(fake.Reader(), nullptr, sql_text), 0);
  ASSERT_EQ(fake.keys.size(), 999u);
  EXPECT_EQ(fake.keys.back(), "SQL999");
  EXPECT_EQ(sql_text->size(), 999u * 2);
  EXPECT_EQ(sql_text->find("beyond"), std::string::npos);
}

// A piece that does not fit into the largest buffer leaves no statement at
// all, rather than a statement with the piece cut.
TEST(LoadStatement, PieceBeyondTheLargestBufferLeavesNoStatement) {
  // With max_capacity 240, SQL002 goes from 80 to 240, then fills 240 again; 240 > 240 / 3, so the
  // load gives up. The SQL001 already appended is dropped with it.
  RecordingReader fake{{{"SQL001", "UPDATE T"}, {"SQL002", std::string(500, 'x')}}, {}};
  std::optional<std::string> sql_text;
  EXPECT_EQ(LoadStatement(fake.Reader(), nullptr, sql_text, /*max_capacity=*/240),
            kStatusNoStatement);
  EXPECT_EQ(sql_text, std::nullopt);
}

TEST(LoadStatement, CountsOutsideTheContractAreSafe) {
  // -1 ends the loop before anything is appended. For 1000 and the int32 maximum the capacity
  // grows 80, 240, 720 and then exceeds 720 / 3, so the text is reset. The reader writes only
  // buffer[0], which every buffer has.
  for (std::int32_t count : {-1, 1000, 2147483647}) {
    SCOPED_TRACE(count);
    std::optional<std::string> sql_text;
    const PieceReader liar = [count](std::string_view, char* buffer, std::int32_t) {
      buffer[0] = '\0';
      return count;
    };
    EXPECT_EQ(LoadStatement(liar, nullptr, sql_text, 720), kStatusNoStatement);
    EXPECT_EQ(sql_text, std::nullopt);
  }
}

TEST(LoadStatement, PrintsDiagnosticsInDebugMode) {
  RecordingReader found{{{"SQL001", "UPDATE X"}, {"SQL002", "SET A = 'b'"}}, {}};
  std::optional<std::string> sql_text;
  // The header is printed before any key is read. The statement is printed between single quotes,
  // keeping the blank before its first piece.
  EXPECT_EQ(CaptureOutput([&](std::FILE* out) {
              EXPECT_EQ(LoadStatement(found.Reader(), out, sql_text), 0);
            }),
            "\nStr GetIniValues\n\nSQL-Statement :\n' UPDATE X SET A = 'b''\n\n");

  // With nothing read, sql_text stays absent and only the header is printed.
  RecordingReader empty;
  std::optional<std::string> none;
  EXPECT_EQ(CaptureOutput([&](std::FILE* out) {
              EXPECT_EQ(LoadStatement(empty.Reader(), out, none), kStatusNoStatement);
            }),
            "\nStr GetIniValues\n");
}

// Runs each test inside a fresh directory, as the statement file is found
// in the working directory.
class GetIniValuesTest : public ::testing::Test {
 protected:
  // The working directory is changed for the whole process, so TearDown must restore it even when
  // a test fails.
  void SetUp() override {
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(old_cwd_); }

  testing::ScopedTempDir dir_;
  std::filesystem::path old_cwd_;
};

TEST_F(GetIniValuesTest, LoadsTheStatementOfTheSection) {
  // The first [getterm] matches "GETTERM" with case folded, and keys of [OTHER] are never read.
  // The lower-case "sql002 =" matches with its value trimmed. The lone CR still ends the SQL003
  // line. The quoted piece of 100 loses its quotes and needs the grown buffer. The later [GETTERM]
  // is never used, so SQL004 never appears.
  testing::WriteFile(dir_.File("DBRUNNER.ORA.INI"),
                     "; statements for ORA\r\n"
                     "[OTHER]\r\n"
                     "SQL001=DELETE FROM T\r\n"
                     "[getterm]\r\n"
                     "SQL001=\"" +
                         std::string(100, 'U') +
                         "\"\r\n"
                         "sql002 =   SET A = '$parm01'  \n"
                         "SQL003=WHERE ID = $parm02\r"
                         "[GETTERM]\r\n"
                         "SQL004=never\r\n");
  std::optional<std::string> sql_text;
  const std::string out = CaptureOutput(
      [&](std::FILE* file) { EXPECT_EQ(GetIniValues("GETTERM", "ORA", file, sql_text), 0); });
  // Quoted and longer than the first buffer, they come back whole.
  const std::string expected =
      " " + std::string(100, 'U') + " SET A = '$parm01' WHERE ID = $parm02";
  EXPECT_EQ(sql_text, expected);
  EXPECT_EQ(out, "\nStr GetIniValues\n\nSQL-Statement :\n'" + expected + "'\n\n");
}

// Each file exists, so every refusal below comes from the name check alone and not from a missing
// file.
TEST_F(GetIniValuesTest, RefusesNamesBeyondTheirFields) {
  const std::string section31(kSectionNameMaxChars, 'S');
  const std::string section32(kSectionNameMaxChars + 1, 'S');
  const std::string db_sys24(kDbSysMaxChars, 'D');
  const std::string db_sys25(kDbSysMaxChars + 1, 'D');
  const std::string content =
      "[" + section31 + "]\r\nSQL001=A\r\n[" + section32 + "]\r\nSQL001=B\r\n[S]\r\nSQL001=C\r\n";
  testing::WriteFile(dir_.File("DBRUNNER.ORA.INI"), content);
  testing::WriteFile(dir_.File("DBRUNNER..INI"), "[S]\r\nSQL001=empty\r\n");
  testing::WriteFile(dir_.File("DBRUNNER." + db_sys24 + ".INI"), "[S]\r\nSQL001=24\r\n");
  testing::WriteFile(dir_.File("DBRUNNER." + db_sys25 + ".INI"), "[S]\r\nSQL001=25\r\n");
  std::filesystem::create_directory(dir_.path() / "DBRUNNER.sub");
  // The file "DBRUNNER.sub/x.INI" exists, yet "sub/x" must still be refused.
  testing::WriteFile(dir_.path() / "DBRUNNER.sub" / "x.INI", "[S]\r\nSQL001=sub\r\n");
  testing::WriteFile(dir_.File("DBRUNNER.C:x.INI"), "[S]\r\nSQL001=colon\r\n");

  struct Row {
    std::string section;
    std::string db_sys;
    std::optional<std::string> text;
  };
  const Row rows[] = {
      {section31, "ORA", " A"},
      {section32, "ORA", std::nullopt},
      {"S", "", " empty"},
      {"S", db_sys24, " 24"},
      {"S", db_sys25, std::nullopt},
      {"S", "sub/x", std::nullopt},
      {"S", "C:x", std::nullopt},
      {"S", "MISSING", std::nullopt},
      {"NOSECTION", "ORA", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("[" + row.section + "] " + row.db_sys);
    std::optional<std::string> sql_text;
    // Starts at -1 so that a call which never ran cannot pass for either expected status.
    std::int32_t status = -1;
    const std::string out = CaptureOutput(
        [&](std::FILE* file) { status = GetIniValues(row.section, row.db_sys, file, sql_text); });
    EXPECT_EQ(sql_text, row.text);
    if (row.text) {
      EXPECT_EQ(status, 0);
    } else {
      EXPECT_EQ(status, kStatusNoStatement);
      // Every refusal, whether by a name check, a missing file or a missing section, prints the
      // header line and nothing more.
      EXPECT_EQ(out, "\nStr GetIniValues\n");
    }
  }
}

}  // namespace
}  // namespace dbrunner
