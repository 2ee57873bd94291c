// The checks of dbrunner-statements: every trap of the reader, the loader
// and the substitution that a statement file can fall into.
#include "statements/statement_check.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "statement/parameters.h"
#include "statement/statement_file.h"
#include "statements/dialect_adapter.h"

namespace dbrunner {
namespace {

// Every placeholder is the stem and two digits, seven characters in all, so "$parm07" is replaced
// as a whole and a third digit after it stays in the text.
constexpr std::string_view kPlaceholderStem = "$parm";
constexpr std::size_t kPlaceholderChars = 7;
// Longer texts are cut in messages, which should fit a terminal line.
constexpr std::size_t kQuotedMaxChars = 40;

// Folds ASCII letters only and ignores the locale, so key and stem comparisons do not depend on
// the machine's settings.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Keeps the first 40 characters and marks the cut with "...", so a long value or header tail still
// fits one message line.
std::string Quoted(std::string_view text) {
  if (text.size() > kQuotedMaxChars) return std::string(text.substr(0, kQuotedMaxChars)) + "...";
  return std::string(text);
}

// Formats with three digits, so 4 gives "SQL004"; the 16-byte buffer holds any int the format can
// produce.
std::string KeyName(int number) {
  std::array<char, 16> key{};
  std::snprintf(key.data(), key.size(), "SQL%03d", number);
  return key.data();
}

// The number of a key that dbrunner reads as a statement piece: SQL001 to
// SQL999, any case; 0 for every other name.
int StatementKeyNumber(std::string_view name) {
  // Exactly six characters, so "sql012" gives 12 and "SQL0012" gives 0; "SQL000" also gives 0,
  // which is why CheckKeys tests that name separately before this one.
  if (name.size() != 6 || Upper(name[0]) != 'S' || Upper(name[1]) != 'Q' || Upper(name[2]) != 'L')
    return 0;
  if (!IsDigit(name[3]) || !IsDigit(name[4]) || !IsDigit(name[5])) return 0;
  return (name[3] - '0') * 100 + (name[4] - '0') * 10 + (name[5] - '0');
}

// At most one edit (a letter added, dropped, changed, or two swapped) from "SQL".
bool NearSql(std::string_view letters) {
  // With equal length, one differing letter passes ("SQI"), and the only swaps accepted are those
  // of neighbouring letters ("QSL", "SLQ"), not "LQS".
  constexpr std::string_view kSql = "SQL";
  if (letters == kSql) return true;
  if (letters.size() == kSql.size()) {
    std::size_t differ = 0;
    for (std::size_t i = 0; i < kSql.size(); ++i) differ += letters[i] != kSql[i] ? 1 : 0;
    if (differ == 1) return true;
    return letters == "QSL" || letters == "SLQ";
  }
  // With lengths one apart, the longer text is tried with each letter dropped in turn; "SQ"
  // matches "SQL" with its L dropped, and "SQLL" matches with one L dropped.
  const std::string_view longer = letters.size() > kSql.size() ? letters : kSql;
  const std::string_view shorter = letters.size() > kSql.size() ? kSql : letters;
  if (longer.size() != shorter.size() + 1) return false;
  for (std::size_t skip = 0; skip < longer.size(); ++skip) {
    std::string rest(longer.substr(0, skip));
    rest += longer.substr(skip + 1);
    if (rest == shorter) return true;
  }
  return false;
}

// A key its author most likely meant as a statement piece: SQL02, SQ003,
// SQL0011, SQL_003, SQL00O... A name starting with '#' was put out of the
// way on purpose.
bool LooksLikeStatementKey(std::string_view name) {
  // Real statement keys give a nonzero number and are excluded here; blanks, '_', '-' and '.' are
  // dropped before the test, so "SQL_003" folds to "SQL003".
  if (name.empty() || name.front() == '#' || StatementKeyNumber(name) != 0) return false;
  std::string folded;
  for (const char c : name) {
    if (c != ' ' && c != '\t' && c != '_' && c != '-' && c != '.') folded += Upper(c);
  }
  std::size_t letters = 0;
  while (letters < folded.size() && folded[letters] >= 'A' && folded[letters] <= 'Z') ++letters;
  const std::string_view digits = std::string_view(folded).substr(letters);
  // The tail must begin with a real digit, so a name that is letters alone, or "SQLX" followed by
  // nothing, is not taken for a statement key.
  if (digits.empty() || !IsDigit(digits.front())) return false;
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return IsDigit(c) || c == 'O'; }))
    return false;
  return NearSql(folded.substr(0, letters));
}

// A name such as NAMEPARMS: a key of another purpose, not a piece of text.
bool IsPlainName(std::string_view name) {
  // Empty and '#' names count as plain so that they raise no finding; a name with a blank or '='
  // in it, as a statement line without its key yields, is not plain.
  if (name.empty() || name.front() == '#') return true;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '_';
  });
}

// Where byte `at` of the statement filled with `params` (first occurrences,
// in order, as the substitution puts them) stood before: a byte of a value
// maps to its placeholder.
std::size_t OffsetBeforeFilling(std::string text, const std::vector<std::string>& params,
                                std::size_t at) {
  // Each edit records where a value went in the text as already filled by the edits before it, so
  // the edits are undone below in reverse order.
  struct Edit {
    std::size_t pos;
    std::size_t length;
  };
  std::vector<Edit> edits;
  // Entries for absent placeholders are empty strings and their pattern is not found, so they add
  // no edit.
  for (std::size_t n = 1; n <= params.size(); ++n) {
    std::string pattern(kPlaceholderStem);
    pattern += static_cast<char>('0' + n / 10);
    pattern += static_cast<char>('0' + n % 10);
    const std::size_t pos = text.find(pattern);
    if (pos == std::string::npos) continue;
    // A harmless value is put in as it is: nothing in it needs doubling.
    text.replace(pos, kPlaceholderChars, params[n - 1]);
    edits.push_back({pos, params[n - 1].size()});
  }
  // Example: "A=$parm01 B" with "17" gives "A=17 B" and an edit at 2 of length 2; byte 5 ('B')
  // maps to 5-2+7 = 10, the 'B' of the original, and byte 3 (the '7') maps to 2, the placeholder's
  // start.
  for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
    if (at >= edit->pos + edit->length) {
      at = at - edit->length + kPlaceholderChars;
    } else if (at >= edit->pos) {
      at = edit->pos;
    }
  }
  return at;
}

// Collects findings for one scanned file; it holds references to the content, the scan and the
// dialect, so it must not outlive them.
class Checker {
 public:
  Checker(std::string_view content, const ScannedFile& file, const StatementDialect& dialect)
      : content_(content), file_(file), dialect_(dialect) {}

  // Findings are gathered file-wide first, then section by section; the stable sort orders them by
  // line and keeps the order of adding among findings on the same line.
  std::vector<StatementFinding> Run() {
    CheckEncoding();
    for (const ScannedKey& key : file_.keys_before_header) {
      Add(key.line,
          "key " + key.name + " stands before the first section header and is never read");
    }
    // A file with CR line ends throughout reads as its editor shows it; a
    // stray CR in a file of LF line ends splits what looks like one line.
    const bool lf_file = content_.find('\n') != std::string_view::npos;
    // A file with no LF at all uses CR as its line end, so lone CRs are reported only when the
    // file has LF line ends.
    for (const std::size_t line : lf_file ? file_.lone_cr_lines : std::vector<std::size_t>{}) {
      Add(line,
          "a carriage return without a line feed ends the line before: dbrunner reads this text "
          "as a line of its own");
    }
    for (const ScannedSection& section : file_.sections) CheckSection(section);
    std::stable_sort(
        findings_.begin(), findings_.end(),
        [](const StatementFinding& a, const StatementFinding& b) { return a.line < b.line; });
    // The findings are moved out, so Run gives a useful result only once per Checker.
    return std::move(findings_);
  }

 private:
  void Add(std::size_t line, std::string message) {
    findings_.push_back({line, std::move(message)});
  }

  void CheckEncoding() {
    // Nothing else is reported about encoding for such a file, since the reader finds no section
    // in it.
    if (file_.encoding == ProfileEncoding::kUtf16Be) {
      Add(1,
          "the file is UTF-16 big-endian, which dbrunner does not read: it finds no section in "
          "it; save it in the ANSI code page or as UTF-16 little-endian");
      return;
    }
    if (file_.utf8_mark) {
      // Skips the three bytes of the mark and any blanks, and reports only when a header follows
      // on that first line.
      std::string_view rest = content_.substr(3);
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
      if (!rest.empty() && rest.front() == '[') {
        Add(1,
            "the file starts with a UTF-8 byte order mark: dbrunner does not take this line for "
            "a section header, and never reads the keys up to the next header; save the file "
            "without the mark");
      }
    }
  }

  void CheckSection(const ScannedSection& section) {
    const std::string label = "section [" + section.name + "]";
    // Each of the first three checks ends the section's checking, since a section that is never
    // read has no keys or statement that matter.
    if (!section.name_readable) {
      Add(section.line, label +
                            " has characters that the Windows-1252 code page lacks: no job can "
                            "name it, and it is never read");
      return;
    }
    if (section.first_line != section.line) {
      Add(section.line, label + " is never read: dbrunner reads only the first section of a name" +
                            " (line " + std::to_string(section.first_line) +
                            "; names are compared without regard to case)");
      return;
    }
    if (!SectionNameFits(section.name)) {
      Add(section.line, label + " is never found: its name has " +
                            std::to_string(section.name.size()) +
                            " characters, and dbrunner finds no section name over " +
                            std::to_string(kSectionNameMaxChars));
      return;
    }
    // A comment after the header is fine; a key written there is lost.
    const std::size_t bracket = section.header.find(']');
    // Only an '=' after the closing bracket counts; a plain comment there raises nothing.
    if (bracket != std::string::npos && section.header.find('=', bracket) != std::string::npos) {
      Add(section.line, "the text after ']' is ignored, so this key is never read: " +
                            Quoted(section.header.substr(bracket + 1)));
    }
    for (const std::size_t line : section.text_lines) {
      Add(line,
          "this line has no '=' and is never read: every statement piece needs a key of its own "
          "(SQLnnn=...)");
    }
    CheckKeys(section);
    // Without a statement there is nothing to join or fill, so the piece and placeholder checks
    // are skipped.
    if (!section.statement) {
      Add(section.line, label +
                            " holds no statement (SQL001 is missing or empty): dbrunner ends with "
                            "exit status 3 for it");
      return;
    }
    CheckPieces(section);
    CheckPlaceholders(section);
  }

  void CheckKeys(const ScannedSection& section) {
    // The number of pieces read is the highest key number the reader took, since it stops at the
    // first missing or empty key.
    const int read = static_cast<int>(section.pieces.size());
    // The statement keys beyond the last piece read, in order of number.
    std::vector<const ScannedKey*> unread;
    const ScannedKey* ender = nullptr;  // the empty key that ended the statement
    for (const ScannedKey& key : section.keys) {
      if (!key.name_readable) {
        Add(key.line, "key " + key.name +
                          " has characters that the Windows-1252 code page lacks and is never "
                          "read");
        continue;
      }
      if (key.first_line != key.line) {
        Add(key.line, "key " + key.name + " is never read: line " + std::to_string(key.first_line) +
                          " defines it first");
        continue;
      }
      const int number = StatementKeyNumber(key.name);
      if (number == 0) {
        if (ProfileNamesEqual(key.name, "SQL000")) {
          Add(key.line, "key " + key.name + " is never read: the statement starts at SQL001");
        } else if (LooksLikeStatementKey(key.name)) {
          Add(key.line, "key " + key.name +
                            " is not a statement key and is never read: statement keys are SQL "
                            "and three digits, SQL001 to SQL999");
        } else if (!IsPlainName(key.name)) {
          Add(key.line, "this line defines the key '" + Quoted(key.name) +
                            "', which dbrunner never reads: every statement piece needs a key "
                            "of its own (SQLnnn=...)");
        }
        continue;
      }
      // Example: with SQL001 and SQL002 read, an empty SQL003 is the key that ended the statement
      // and SQL004 goes to unread; an earlier key whose raw value differs lost quotes or text to a
      // NUL.
      if (number == read + 1 && key.value.empty()) {
        ender = &key;
      } else if (number > read) {
        unread.push_back(&key);
      } else if (key.raw_value != key.value) {
        CheckValueChange(key);
      }
      // Unreadable characters matter only in pieces that are read; unread keys already have a
      // finding of their own.
      if (number <= read && !key.value_readable) {
        Add(key.line, "characters that the Windows-1252 code page lacks become '?' in " + key.name);
      }
    }
    if (unread.empty()) return;
    std::sort(unread.begin(), unread.end(), [](const ScannedKey* a, const ScannedKey* b) {
      return StatementKeyNumber(a->name) < StatementKeyNumber(b->name);
    });
    // Three unread keys give " (and 2 later keys)"; a single one adds nothing.
    const std::string more = unread.size() > 1
                                 ? " (and " + std::to_string(unread.size() - 1) + " later key" +
                                       (unread.size() > 2 ? "s" : "") + ")"
                                 : "";
    // With an empty key that ended the statement, the finding stands on that key's line; otherwise
    // it stands on the first unread key and names the missing one, SQL003 in the example above.
    if (ender != nullptr) {
      Add(ender->line,
          "key " + ender->name +
              " is empty as dbrunner reads it, which ends the statement: " + unread.front()->name +
              " (line " + std::to_string(unread.front()->line) + ")" + more + " is never read");
    } else {
      Add(unread.front()->line, "key " + unread.front()->name + more +
                                    " is never read: there is no " + KeyName(read + 1) +
                                    ", and the first missing key ends the statement");
    }
  }

  void CheckValueChange(const ScannedKey& key) {
    // The NUL check comes first: a value cut at a NUL differs from its raw text without any quotes
    // being removed.
    if (key.raw_value.find('\0') != std::string::npos) {
      Add(key.line,
          "a NUL byte ends the value of " + key.name + ": dbrunner reads only the text before it");
      return;
    }
    Add(key.line, "one pair of outer quotes is removed from " + key.name + ": dbrunner reads " +
                      Quoted(key.value) + " instead of " + Quoted(key.raw_value) +
                      "; wrap the value in one more pair to keep them");
  }

  // Where the pieces meet: dbrunner joins them with one blank into one line.
  void CheckPieces(const ScannedSection& section) {
    const std::string& sql = *section.statement;
    for (std::size_t i = 1; i < section.pieces.size(); ++i) {
      const StatementPiece& piece = section.pieces[i];
      const std::size_t line = section.KeyLine(piece.key);
      // The context is taken at the joining blank just before the piece, so it tells what the
      // earlier pieces left open at the seam.
      const SqlContext context = ContextAt(dialect_, sql, piece.offset - 1);
      if (context == SqlContext::kLineComment) {
        Add(line, piece.key +
                      " is commented out: the -- comment before it runs to the end of "
                      "the statement, since dbrunner joins the pieces into one line");
        // Only the first commented-out piece is reported.
        return;  // every later piece is commented out too
      }
      if (context == SqlContext::kStringLiteral || context == SqlContext::kEscapeLiteral ||
          context == SqlContext::kAltQuoteLiteral || context == SqlContext::kQuotedName ||
          context == SqlContext::kBracketName || context == SqlContext::kBacktickName) {
        Add(line, "a quoted text continues from the piece before into " + piece.key +
                      ": the blank that joins the pieces becomes part of it");
      }
    }
  }

  void CheckPlaceholders(const ScannedSection& section) {
    const std::string& sql = *section.statement;
    // Offsets are stored plus one so that a zero entry means "not seen", even for a placeholder at
    // offset 0.
    std::array<std::size_t, kMaxPlaceholders + 1> first{};  // offset + 1; 0: not seen
    // The stem is matched without regard to case so that "$PARM02" is found and reported; the
    // cases below are tested in order, and each one that ends in continue keeps that occurrence
    // from counting as a first occurrence.
    for (std::size_t at = 0; at + kPlaceholderStem.size() <= sql.size(); ++at) {
      if (!ProfileNamesEqual(std::string_view(sql).substr(at, kPlaceholderStem.size()),
                             kPlaceholderStem)) {
        continue;
      }
      const std::size_t line = LineOfOffset(section, at);
      const bool exact = sql.compare(at, kPlaceholderStem.size(), kPlaceholderStem) == 0;
      // Example: "$parm1" at the end of the text fails this test, and six characters are shown;
      // "$parm012" passes, reads as $parm01, and shows its third digit as trailing text.
      const bool two_digits =
          at + kPlaceholderChars <= sql.size() && IsDigit(sql[at + 5]) && IsDigit(sql[at + 6]);
      const std::string shown = sql.substr(at, kPlaceholderChars + 1);
      if (!two_digits) {
        Add(line, Quoted(sql.substr(at, 6)) +
                      " is not a placeholder and stays in the "
                      "statement: placeholders have two digits, $parm01 "
                      "to $parm99");
        continue;
      }
      const int number = (sql[at + 5] - '0') * 10 + (sql[at + 6] - '0');
      const std::string name = sql.substr(at, kPlaceholderChars);
      if (!exact) {
        Add(line, name +
                      " is not a placeholder and stays in the statement: placeholders are "
                      "written in lower case, $parm" +
                      name.substr(5));
        continue;
      }
      if (number == 0) {
        Add(line, "$parm00 is never replaced: placeholders run from $parm01 to $parm99");
        continue;
      }
      // No continue here: a placeholder followed by a digit still takes its value, so it is
      // recorded as a first occurrence below.
      if (at + kPlaceholderChars < sql.size() && IsDigit(sql[at + kPlaceholderChars])) {
        Add(line, shown + " is read as " + name + " followed by " + shown.substr(7));
      }
      // A later occurrence keeps its text; when the first occurrence lies in a comment, the value
      // goes into that comment.
      if (first[static_cast<std::size_t>(number)] != 0) {
        const std::size_t first_at = first[static_cast<std::size_t>(number)] - 1;
        const SqlContext where = ContextAt(dialect_, sql, first_at);
        const bool in_comment =
            where == SqlContext::kLineComment || where == SqlContext::kBlockComment;
        Add(line, "this " + name +
                      " stays in the statement: dbrunner replaces only the first occurrence of "
                      "each placeholder (line " +
                      std::to_string(LineOfOffset(section, first_at)) +
                      (in_comment ? ", in a comment, takes the value)" : ")"));
        continue;
      }
      first[static_cast<std::size_t>(number)] = at + 1;
    }
    // Values that the substitution should take, one per number up to the highest placeholder used,
    // with gaps left empty.
    const std::vector<std::string> harmless = HarmlessParameters(dialect_, section.names, sql);
    for (int number = 1; number <= kMaxPlaceholders; ++number) {
      const std::size_t at = first[static_cast<std::size_t>(number)];
      if (at == 0) continue;
      const std::optional<bool> empty_too = RefusesEveryValue(section.names, sql, harmless, number);
      if (!empty_too) continue;
      // The stored offset is one past the real one, so at - 1 + 5 points at the two digits of the
      // placeholder.
      Add(LineOfOffset(section, at - 1),
          "$parm" + sql.substr(at - 1 + 5, 2) + " stands where dbrunner refuses every value" +
              (*empty_too ? ", even an empty one" : " but an empty one") +
              ": a job that passes one ends with exit status 4");
    }
    // What dbrunner will not run even with every placeholder filled: a
    // leftover placeholder or bind parameter, or more than one statement.
    std::string filled = sql;
    int refused = 0;
    // When even harmless values are refused, the later run check is skipped.
    if (SubstituteFor(dialect_, section.names, filled, harmless, &refused) != 0) return;
    if (const std::optional<RunRefusal> refusal = RefusalToRun(dialect_, filled)) {
      // The refusal's offset lies in the filled text and is mapped back so that the finding names
      // the line that holds that byte of the file.
      Add(LineOfOffset(section, OffsetBeforeFilling(sql, harmless, refusal->at)),
          "dbrunner refuses to run this statement and ends with exit status 5: " + refusal->text);
    }
  }

  // Tries values of every kind for one placeholder, the others holding
  // harmless values, or empty ones where a harmless value is refused.
  // Nothing when some non-empty value is taken; otherwise whether an empty
  // one is refused as well.
  std::optional<bool> RefusesEveryValue(const NameParameters& names, const std::string& sql,
                                        std::vector<std::string> params, int number) {
    // Probes of several kinds: numbers, a decimal, names, a quoted text, a blank and an embedded
    // quote; a single accepted one ends the test.
    static const char* const kProbes[] = {"0", "1", "-1", "1.5", "x", "X_1", "'x'", "x y", "a'b"};
    for (const char* probe : kProbes) {
      if (Accepts(names, sql, params, number, probe)) return std::nullopt;
    }
    return !Accepts(names, sql, params, number, "");
  }

  bool Accepts(const NameParameters& names, const std::string& sql,
               std::vector<std::string>& params, int number, std::string_view value) {
    // Params is the caller's copy, so values cleared for other placeholders stay cleared for the
    // later probes too.
    params[static_cast<std::size_t>(number - 1)] = std::string(value);
    // Each round either returns or empties one more non-empty value, so the loop ends after at
    // most as many rounds as there are values plus one.
    for (;;) {
      std::string text = sql;
      int refused = 0;
      if (SubstituteFor(dialect_, names, text, params, &refused) == 0) return true;
      if (refused == number) return false;
      // Another placeholder refused its harmless value: it gets an empty
      // one, and a refusal of that says nothing about this placeholder.
      std::string& other = params[static_cast<std::size_t>(refused - 1)];
      // An empty value that is refused again gives no answer about this placeholder, so it is
      // taken as accepted.
      if (other.empty()) return true;
      other.clear();
    }
  }

  std::string_view content_;
  const ScannedFile& file_;
  const StatementDialect& dialect_;
  std::vector<StatementFinding> findings_;
};

}  // namespace

// Pieces are tried in order, so the joining blank after a piece falls to the next piece's key
// line; an offset past every piece falls back to the header line.
std::size_t LineOfOffset(const ScannedSection& section, std::size_t offset) {
  for (const StatementPiece& piece : section.pieces) {
    if (offset < piece.offset + piece.length) return section.KeyLine(piece.key);
  }
  return section.line;
}

// Only exact lower-case placeholders are looked for; a statement with $parm01 and $parm03 gives
// three values, the second of them empty.
std::vector<std::string> HarmlessParameters(const StatementDialect& dialect,
                                            const NameParameters& names,
                                            std::string_view statement) {
  std::vector<std::string> params;
  for (int number = 1; number <= kMaxPlaceholders; ++number) {
    std::string pattern(kPlaceholderStem);
    pattern += static_cast<char>('0' + number / 10);
    pattern += static_cast<char>('0' + number % 10);
    const std::size_t at = statement.find(pattern);
    if (at == std::string_view::npos) continue;
    params.resize(static_cast<std::size_t>(number));
    params.back() = HarmlessValue(dialect, names, statement, at, number);
  }
  return params;
}

// A temporary Checker, so the references it holds last only for this call.
std::vector<StatementFinding> CheckStatementFile(std::string_view content, const ScannedFile& file,
                                                 const StatementDialect& dialect) {
  return Checker(content, file, dialect).Run();
}

}  // namespace dbrunner
