// The traps of statement files, one small file each, with the finding and
// the line where it stands.
#include "statements/statement_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "statements/statement_scan.h"

namespace dbrunner {
namespace {

using namespace std::string_literals;

// Read as a session of `dialect` with `setting` (NAME=VALUE) would.
std::vector<StatementFinding> Check(const std::string& content, const char* dialect = "sqlite",
                                    const char* setting = "") {
  // The session is built through SetDialectName and AddDialectSetting; a failure there is only a
  // non-fatal expectation, so the file is still checked and the error shows beside the findings.
  StatementDialect session;
  std::string error;
  EXPECT_TRUE(SetDialectName(dialect, &session, &error)) << error;
  // An empty `setting` means none, so each call can state at most one session setting.
  if (*setting != '\0') {
    EXPECT_TRUE(AddDialectSetting(setting, &session, &error)) << error;
  }
  // The scan and the check are given the same bytes, as CheckStatementFile expects of `content`
  // and `file`.
  return CheckStatementFile(content, ScanStatementFile(content), session);
}

// Renders findings as "LINE: message" lines, so an empty result means no finding; the tests use it
// as failure text and, for plain files, as the value compared.
std::string Show(const std::vector<StatementFinding>& findings) {
  std::string text;
  for (const StatementFinding& f : findings)
    text += std::to_string(f.line) + ": " + f.message + "\n";
  return text;
}

// A file in UTF-16LE with its byte order mark.
std::string Utf16Le(std::u16string_view text) {
  // Each UTF-16 code unit goes out low byte first after the FF FE mark: '[' (0x005B) becomes 5B
  // 00. Only single code units are written, which is enough for U+2601, one unit of the basic
  // plane.
  std::string bytes = "\xFF\xFE";
  for (const char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// One trap is a file that must yield exactly one finding, at `line`, whose message contains
// `message`; `dialect` and `setting` go to Check unchanged.
struct Trap {
  const char* what;
  std::string file;
  std::size_t line;
  const char* message;  // a part of the finding
  const char* dialect = "sqlite";
  const char* setting = "";
};

const Trap kTraps[] = {
    {"gap in the numbering", "[S]\nSQL001=UPDATE T SET A=1\nSQL002=WHERE 1=1\nSQL004=AND 2=2\n", 4,
     "SQL004 is never read: there is no SQL003"},
    {"empty key ends early", "[S]\nSQL001=UPDATE T SET A=1\nSQL002=\nSQL003=WHERE 1=1\n", 3,
     "SQL002 is empty as dbrunner reads it, which ends the statement: SQL003 (line 4)"},
    {"quotes that leave nothing", "[S]\nSQL001=UPDATE T SET A=1\nSQL002=''\nSQL003=WHERE 1=1\n", 3,
     "SQL002 is empty"},
    {"later duplicate section", "[S]\nSQL001=UPDATE T SET A=1\n[s]\nSQL001=UPDATE T SET A=2\n", 3,
     "section [s] is never read: dbrunner reads only the first section of a name (line 1"},
    {"later duplicate key", "[S]\nSQL001=UPDATE T SET A=1\nsql001=UPDATE T SET A=2\n", 3,
     "key sql001 is never read: line 2 defines it first"},
    {"outer quotes removed", "[S]\nSQL001=UPDATE T SET A=1 WHERE B=\nSQL002='done'\n", 3,
     "dbrunner reads done instead of 'done'"},
    {"two digits", "[S]\nSQL001=UPDATE T SET A=1\nSQL02=WHERE 1=1\n", 3,
     "key SQL02 is not a statement key"},
    {"letter missing", "[S]\nSQL001=UPDATE T SET A=1\nSQ002=WHERE 1=1\n", 3,
     "key SQ002 is not a statement key"},
    {"four digits", "[S]\nSQL001=UPDATE T SET A=1\nSQL0002=WHERE 1=1\n", 3,
     "key SQL0002 is not a statement key"},
    {"SQL000", "[S]\nSQL000=UPDATE T\nSQL001=UPDATE T SET A=1\n", 2,
     "the statement starts at SQL001"},
    {"long section name",
     "[S]\nSQL001=UPDATE T SET A=1\n[" + std::string(32, 'N') + "]\nSQL001=x\n", 3,
     "its name has 32 characters"},
    {"second placeholder", "[S]\nSQL001=UPDATE T SET A='$parm01'\nSQL002=WHERE B='$parm01'\n", 3,
     "this $parm01 stays in the statement"},
    {"first placeholder in a comment",
     "[S]\nSQL001=UPDATE T SET A=1 /* by $parm01 */\nSQL002=WHERE ID = '$parm01'\n", 3,
     "this $parm01 stays in the statement: dbrunner replaces only the first occurrence of each "
     "placeholder (line 2, in a comment, takes the value)"},
    {"bind parameter", "[S]\nSQL001=UPDATE T SET A='$parm01'\nSQL002=WHERE B=?\n", 3,
     "dbrunner refuses to run this statement and ends with exit status 5: "},
    {"two statements", "[S]\nSQL001=DELETE FROM T;\nSQL002=DELETE FROM U\n", 3,
     "dbrunner refuses to run this statement and ends with exit status 5: "},
    {"placeholder glued to a literal", "[S]\nSQL001=UPDATE T SET A=X$parm01'a'\n", 2,
     "$parm01 stands where dbrunner refuses every value but an empty one"},
    {"placeholder after an escaping backslash", "[S]\nSQL001=UPDATE T SET A=E'\\$parm01'\n", 2,
     "$parm01 stands where dbrunner refuses every value, even an empty one", "postgresql"},
    {"backslash escaping in a plain literal", "[S]\nSQL001=UPDATE T SET A='\\$parm01'\n", 2,
     "$parm01 stands where dbrunner refuses every value, even an empty one", "postgresql",
     "standard_conforming_strings=off"},
    {"undeclared name", "[S]\nSQL001=UPDATE T SET \"$parm01\" = 1\n", 2,
     "$parm01 stands where dbrunner refuses every value"},
    {"upper-case placeholder", "[S]\nSQL001=UPDATE T SET A='$PARM01'\n", 2,
     "$PARM01 is not a placeholder"},
    {"one digit", "[S]\nSQL001=UPDATE T SET A='$parm1'\n", 2, "$parm1 is not a placeholder"},
    {"third digit", "[S]\nSQL001=UPDATE T SET A='$parm011'\n", 2,
     "$parm011 is read as $parm01 followed by 1"},
    {"comment runs on", "[S]\nSQL001=UPDATE T SET A=1 -- all rows?\nSQL002=WHERE ID=2\n", 3,
     "SQL002 is commented out"},
    {"literal across pieces", "[S]\nSQL001=UPDATE T SET A='x\nSQL002=y'\n", 3,
     "a quoted text continues from the piece before into SQL002"},
    {"no statement", "[S]\nSQL001=\n", 1, "section [S] holds no statement"},
    {"key before any header", "SQL001=UPDATE T SET A=1\n[S]\nSQL001=UPDATE T SET A=2\n", 1,
     "key SQL001 stands before the first section header"},
    {"line without '='", "[S]\nSQL001=UPDATE T SET A=1\n  AND ID > 2\n", 3,
     "this line has no '=' and is never read"},
    {"continuation line with '='", "[S]\nSQL001=UPDATE T SET A=1\n  WHERE ID = 2\n", 3,
     "this line defines the key 'WHERE ID', which dbrunner never reads"},
    {"key after the header", "[S] SQL001=UPDATE T\nSQL001=UPDATE T SET A=1\n", 1,
     "the text after ']' is ignored, so this key is never read"},
    {"lone carriage return", "[S]\nSQL001=UPDATE T SET A=1\rSQL002=WHERE ID=2\n", 3,
     "a carriage return without a line feed"},
    {"NUL byte", "[S]\nSQL001=UPDATE T SET A=1 \0WHERE ID=2\n"s, 2,
     "a NUL byte ends the value of SQL001"},
    {"UTF-8 byte order mark", "\xEF\xBB\xBF[S]\r\n", 1, "UTF-8 byte order mark"},
    {"UTF-16 big-endian", "\xFE\xFF\0[\0S\0]"s, 1, "UTF-16 big-endian"},
    {"character missing from the code page", Utf16Le(u"[S]\nSQL001=UPDATE T SET A='x\u2601'\n"), 2,
     "become '?' in SQL001"},
};

// ASSERT_EQ inside the loop returns from the whole test, so a trap with a wrong number of findings
// keeps the later traps from being checked; `what` names the trap in each failure.
TEST(CheckStatementFile, FindsEachTrapWhereItStands) {
  for (const Trap& trap : kTraps) {
    const std::vector<StatementFinding> findings = Check(trap.file, trap.dialect, trap.setting);
    ASSERT_EQ(findings.size(), 1u) << trap.what << "\n" << Show(findings);
    EXPECT_EQ(findings[0].line, trap.line) << trap.what;
    // A substring match, so a trap's message may hold only the telling part of the finding.
    EXPECT_NE(findings[0].message.find(trap.message), std::string::npos) << trap.what << "\n"
                                                                         << findings[0].message;
  }
}

// Files that look odd but read as meant: CRLF line ends with a ; comment, a trailing -- comment
// closed by an empty SQL002, a block comment spanning pieces, a #-prefixed key and a NAMEPARMS of
// 02 with no $parm02, a quoted $parm01 that NAMEPARMS declares, and bare CR line ends throughout,
// which unlike one CR among LFs give no finding.
TEST(CheckStatementFile, PlainFilesHaveNothingToReport) {
  for (const char* file : {
           "",
           "; a comment\r\n[GETTERM]\r\nSQL001=UPDATE TERMS\r\nSQL002=   SET STATE = 'done'\r\n"
           "SQL003= WHERE ID = $parm01\r\n\r\n[OTHER]\r\nsql001 = DELETE FROM X WHERE N = "
           "'$parm01' AND M = '$parm02'\r\n",
           "[S]\nSQL001=UPDATE T SET A='x' -- a comment at the end\nSQL002=\n",
           "[S]\nSQL001=UPDATE T /* a comment\nSQL002=across pieces */ SET A=1\n",
           "[S]\nSQL001=UPDATE T SET A=1\n#SQL002=put out of the way\nNAMEPARMS=02\n",
           "[S]\nSQL001=UPDATE T SET \"$parm01\" = 1\nNAMEPARMS=01\n",
           "[S] ; a comment after the header\rSQL001=UPDATE T SET A=1\rSQL002=WHERE ID=2\r",
       }) {
    // Comparing the rendered text prints every unexpected finding on failure.
    EXPECT_EQ(Show(Check(file)), "") << file;
  }
}

TEST(CheckStatementFile, GapHidesEveryLaterKey) {
  const std::vector<StatementFinding> findings =
      Check("[S]\nSQL001=UPDATE T SET A=1\nSQL005=x\nSQL003=y\nSQL004=z\n");
  ASSERT_EQ(findings.size(), 1u) << Show(findings);
  EXPECT_EQ(findings[0].line, 4u);
  EXPECT_NE(findings[0].message.find("SQL003 (and 2 later keys) is never read"), std::string::npos)
      << findings[0].message;
}

TEST(CheckStatementFile, SectionsAreCheckedEachAndFindingsComeInLineOrder) {
  const std::vector<StatementFinding> findings =
      Check("[A]\nSQL002=x\n[B]\nSQL001=UPDATE T SET A='$parm01', B='$parm01'\n[a]\n");
  EXPECT_EQ(Show(findings).size() > 0, true);
  std::vector<std::size_t> lines;
  for (const StatementFinding& f : findings) lines.push_back(f.line);
  EXPECT_EQ(lines, (std::vector<std::size_t>{1, 2, 4, 5})) << Show(findings);
}

}  // namespace
}  // namespace dbrunner
