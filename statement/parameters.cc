// Parameter substitution: $parm01..$parm99 replaced by the command-line values,
// each value made safe for the place where its placeholder stands, and the
// checks of the finished statement.
#include "statement/parameters.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ascii.h"
#include "db/dialect.h"

// The statement runs without bind values, so a value spliced in unchanged
// could reshape it: x' OR '1'='1 inside '$parm01' would turn an UPDATE of one
// row into an UPDATE of every row. Each value is therefore judged by the
// place of its placeholder, as the database of the session reads the text
// (db/dialect), and either made safe there or refused.
//
// Substitution
//  - For n = 1 .. min(count, 99), in ascending order, the first occurrence of
//    "$parm" + n in two digits in the current text is replaced; later
//    occurrences stay, so do placeholders beyond the count. A value holding a
//    later placeholder may be replaced by that later parameter. "$parm011" is
//    $parm01 followed by "1"; "$PARM01" and "$parm1" are not placeholders.
//    Parameters after the 99th cannot be named and are never looked at.
//  - An empty value removes the placeholder (unless the last check below
//    finds that the bytes it leaves side by side now read differently).
//  - A refused value stops the substitution: the run must not execute the text.
//
// Making a non-empty value safe for its place
//  - Everywhere: refused when it holds a NUL byte (a C client interface would
//    end the statement there). Through ODBC: refused when it holds { or }
//    unless the driver leaves escape clauses alone (NOSCAN), and when it
//    holds ? anywhere but inside a literal (a parameter marker).
//  - A literal: PostgreSQL's own escaping of the connection where it fits
//    the literal (plain '...', or any literal with
//    standard_conforming_strings off); otherwise the closing quote doubled,
//    and the backslash too where it escapes. Refused: a backslash where the
//    DBMS's mode is unknown (MySQL, unknown DBMS), and a byte above 0x7F in
//    a client encoding whose characters may end in a quote or backslash byte
//    when the client's escaping cannot be used.
//  - Oracle's q'X...X': refused when it holds the closing character.
//  - "..." [...] `...`: names, so only for placeholders the statement file
//    declares as names, and no function or type name (x."f" calls f(x) on
//    PostgreSQL); the closing character doubled; Oracle's "..." and
//    SQLite's [...] cannot hold their closer, so it is refused; SQL Server's
//    ]] doubled.
//  - -- comment: refused when it holds CR or LF. /* */: refused when it holds
//    "*/" or "/*", also formed with the byte on either side.
//  - Code: only numbers ([+-], digits, .digits, e[+-]digits), '...'
//    literals (read as the session reads '...'), and comma-separated lists of
//    them, with blanks around items, only as a whole item of IN (...). On
//    SQLite, which reads a '...' as a name wherever a name may stand, a value
//    holding a literal only where nothing but an expression can. A
//    placeholder the statement file declares as a name takes one plain
//    identifier that is not a reserved word and not a function or type name.
//    Refused as well: a value that would join the name or number beside it
//    into one (T_$parm01, 1$parm01).
//  - U&'...', B'...', X'...', $tag$...$tag$ (a string or a function body) and
//    everything after a construct that cannot be read with certainty take no
//    value but the empty one.
//  - Last check, everywhere, empty values included: the new text is read
//    again; the value must stay in its place (outside code), end in the same
//    place it started in, and the text on both sides must read exactly as it
//    did before. Otherwise the value is refused.

namespace dbrunner {
namespace {

// "$parm" and two digits.
constexpr std::size_t kPlaceholderChars = 7;

bool IsBlank(int c) { return c == ' ' || c == '\t'; }
bool IsSpace(int c) { return IsBlank(c) || c == '\n' || c == '\r' || c == '\f'; }

// A byte that joins a neighbouring number or name into one token.
bool JoinsToken(int c) {
  return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_' || c == '$' || c == '#' || c == '.' ||
         c >= 0x80;
}

// The byte at `i` of `text` as 0..255, or -1 outside it.
int ByteAt(std::string_view text, std::size_t i) {
  return i < text.size() ? static_cast<unsigned char>(text[i]) : -1;
}

bool IsPlaceholderAt(std::string_view text, std::size_t i) {
  return text.compare(i, 5, "$parm") == 0 && IsAsciiDigit(ByteAt(text, i + 5)) &&
         IsAsciiDigit(ByteAt(text, i + 6));
}

// A byte the databases take into a name: ASCII letters, digits, '_', '$'
// and every byte of a multi-byte character.
bool InName(int c) {
  return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_' || c == '$' || c >= 0x80;
}

// Where the name around the placeholder at `at` begins and ends: the runs
// of name characters on both sides. Where the session reads by characters
// a multi-byte character is one, whatever its later bytes (表 is 95 5C in
// SJIS).
std::pair<std::size_t, std::size_t> NameAround(const Dialect& dialect, std::string_view text,
                                               std::size_t at) {
  std::size_t begin = at;
  std::size_t end = at + kPlaceholderChars;
  if (!ReadsByCharacters(dialect)) {
    while (begin > 0 && InName(ByteAt(text, begin - 1))) --begin;
    while (InName(ByteAt(text, end))) ++end;
    return {begin, end};
  }
  begin = 0;
  SqlLexer lexer(dialect, text);
  const auto name_unit = [&](std::size_t p) {
    return InName(ByteAt(text, p)) && (lexer.pos() == p + 1 || ByteAt(text, p) >= 0x80);
  };
  while (lexer.pos() < at && !lexer.AtEnd()) {
    const std::size_t p = lexer.pos();
    lexer.Step();
    if (!name_unit(p)) begin = lexer.pos();
  }
  lexer.SkipTo(end);
  while (!lexer.AtEnd()) {
    const std::size_t p = lexer.pos();
    lexer.Step();
    if (!name_unit(p)) break;
    end = lexer.pos();
  }
  return {std::min(begin, at), end};
}

// The name that `value` lands in when it replaces the placeholder at `at`:
// a file may build one from parts (T_$parm01, "$parm01_MASTER").
std::string LandedName(const Dialect& dialect, std::string_view text, std::size_t at,
                       std::string_view value) {
  const auto [begin, end] = NameAround(dialect, text, at);
  std::string name(text.substr(begin, at - begin));
  name += value;
  name += text.substr(at + kPlaceholderChars, end - at - kPlaceholderChars);
  return name;
}

// Whether the name built from parts around a name value is one the value
// alone would not be allowed to be.
bool LandsOnForbiddenName(const Dialect& dialect, std::string_view text, std::size_t at,
                          std::string_view value, bool code) {
  const std::string landed = LandedName(dialect, text, at, value);
  if (landed == value) return false;
  return (code && IsReservedWord(landed)) || IsFunctionName(dialect, landed);
}

bool HoldsHighBytes(std::string_view value) {
  return std::any_of(value.begin(), value.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::string Doubled(std::string_view value, std::string_view to_double) {
  std::string out;
  out.reserve(value.size() + value.size() / 4);
  for (const char c : value) {
    out += c;
    if (to_double.find(c) != std::string_view::npos) out += c;
  }
  return out;
}

// Whether a backslash inside a literal of `grammar` may mean what the
// session's mode says, which this program cannot see.
bool BackslashUnsure(SqlGrammar grammar) {
  return grammar == SqlGrammar::kMysql || grammar == SqlGrammar::kGeneric;
}

// The inside of a literal ending in `closer` in `context` holding `value`.
bool MakeLiteral(const Dialect& dialect, SqlContext context, char closer, std::string_view value,
                 std::string* out) {
  const SqlGrammar grammar = GrammarOf(dialect);
  const bool escapes = context == SqlContext::kEscapeLiteral;
  if (grammar == SqlGrammar::kPostgres) {
    // libpq escapes by the session's encoding, doubling backslashes exactly
    // when standard_conforming_strings is off: right for a plain literal
    // always, and for E'...' only then.
    if (dialect.escape_literal && (!escapes || !dialect.standard_conforming_strings)) {
      return dialect.escape_literal(value, out);
    }
    if (ReadsByCharacters(dialect) && HoldsHighBytes(value)) return false;
    *out = Doubled(value, escapes ? "'\\" : "'");
    return true;
  }
  if (BackslashUnsure(grammar) && value.find('\\') != std::string_view::npos) return false;
  *out = Doubled(value, std::string_view(&closer, 1));
  return true;
}

// Each Read* reads one item of a code value at `*i` and moves past it; false
// when no such item starts there.
bool ReadNumber(std::string_view v, std::size_t* i) {
  std::size_t j = *i;
  auto digits = [&] {
    const std::size_t start = j;
    while (j < v.size() && IsAsciiDigit(v[j])) ++j;
    return j > start;
  };
  if (j < v.size() && (v[j] == '+' || v[j] == '-')) ++j;
  const bool whole = digits();
  bool fraction = false;
  if (j < v.size() && v[j] == '.') {
    ++j;
    fraction = digits();
    if (!fraction) return false;  // "1." and a lone "." are not taken
  }
  if (!whole && !fraction) return false;
  if (j < v.size() && (v[j] == 'e' || v[j] == 'E')) {
    ++j;
    if (j < v.size() && (v[j] == '+' || v[j] == '-')) ++j;
    if (!digits()) return false;
  }
  *i = j;
  return true;
}

// A '...' literal with '' inside; `backslash_ok` and `high_ok` tell whether
// its body may hold a backslash and bytes above 0x7F, as the session reads
// '...'.
bool ReadQuoted(std::string_view v, std::size_t* i, bool backslash_ok, bool high_ok) {
  std::size_t j = *i;
  if (j >= v.size() || v[j] != '\'') return false;
  ++j;
  while (j < v.size()) {
    const char c = v[j];
    if (c == '\\' && !backslash_ok) return false;
    if (static_cast<unsigned char>(c) >= 0x80 && !high_ok) return false;
    if (c == '\'') {
      if (j + 1 < v.size() && v[j + 1] == '\'') {
        j += 2;
        continue;
      }
      *i = j + 1;
      return true;
    }
    ++j;
  }
  return false;  // unterminated
}

// A number, a '...' literal or a list of them, and nothing else; `items`
// gets how many.
bool IsCodeList(const Dialect& dialect, std::string_view v, std::size_t* items) {
  const SqlGrammar grammar = GrammarOf(dialect);
  const bool backslash_ok =
      grammar == SqlGrammar::kSqlite || grammar == SqlGrammar::kOracle ||
      grammar == SqlGrammar::kSqlServer ||
      (grammar == SqlGrammar::kPostgres && dialect.standard_conforming_strings);
  const bool high_ok = !ReadsByCharacters(dialect);
  std::size_t i = 0;
  for (*items = 1;; ++*items) {
    while (i < v.size() && IsBlank(v[i])) ++i;
    if (!ReadNumber(v, &i) && !ReadQuoted(v, &i, backslash_ok, high_ok)) return false;
    while (i < v.size() && IsBlank(v[i])) ++i;
    if (i == v.size()) return true;
    if (v[i] != ',') return false;
    ++i;
  }
}

// Whether a code value would join the token beside it: a name or number
// running into it, or a quote after a name (E'..', N'..', q'..).
bool JoinsNeighbours(int before, std::string_view value, int after) {
  const int first = static_cast<unsigned char>(value.front());
  const int last = static_cast<unsigned char>(value.back());
  const bool first_joins = JoinsToken(first) || first == '\'';
  const bool last_joins = JoinsToken(last) || last == '\'';
  return (before != -1 && JoinsToken(before) && first_joins) ||
         (after != -1 && (JoinsToken(after) || after == '\'' || after == '"') && last_joins);
}

// A token of code before a place, as the place readings see it.
struct CodeToken {
  enum class Kind { kWord, kPunct, kOperand };
  Kind kind;
  std::string_view word;                   // kWord: in upper case
  char punct = 0;                          // kPunct
  SqlContext operand = SqlContext::kCode;  // kOperand: the literal or quoted name it opens
};

// Reads the code of `text` before `at` token by token and hands each to
// `on_token`: words in upper case (with '$' and every byte above 0x7F, which
// the databases take into a name: Sæby is a name, not a word ending in BY),
// punctuation, and each literal or quoted name as one operand. Blanks and
// comments only separate tokens. Returns the reader standing at `at`.
template <typename OnToken>
SqlLexer ReadCodeTokens(const Dialect& dialect, std::string_view text, std::size_t at,
                        OnToken on_token) {
  std::string word;
  const auto end_word = [&] {
    if (word.empty()) return;
    on_token(CodeToken{CodeToken::Kind::kWord, word});
    word.clear();
  };
  SqlLexer lexer(dialect, text);
  while (lexer.pos() < at && !lexer.AtEnd()) {
    const std::size_t p = lexer.pos();
    const bool code = lexer.context() == SqlContext::kCode;
    lexer.Step();
    if (!code) continue;
    const int c = ByteAt(text, p);
    const bool stays = lexer.context() == SqlContext::kCode;
    if (stays && lexer.pos() == p + 1 && InName(c)) {
      word += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      continue;
    }
    // A multi-byte character, whatever its later bytes: 表IN is no IN.
    if (stays && c >= 0x80) {
      word += text.substr(p, lexer.pos() - p);
      continue;
    }
    end_word();
    if (stays) {
      if (!IsSpace(c)) on_token(CodeToken{CodeToken::Kind::kPunct, {}, static_cast<char>(c)});
    } else if (lexer.context() != SqlContext::kLineComment &&
               lexer.context() != SqlContext::kBlockComment) {
      on_token(CodeToken{CodeToken::Kind::kOperand, {}, 0, lexer.context()});
    }
  }
  end_word();
  return lexer;
}

// The first byte of code at or after where `lexer` stands, past the rest of
// a literal or name it stands in, blanks and comments; -1 at the end.
int NextCodeByte(SqlLexer lexer, std::string_view text) {
  while (!lexer.AtEnd()) {
    SqlLexer next = lexer;
    next.Step();
    const bool comment =
        next.context() == SqlContext::kLineComment || next.context() == SqlContext::kBlockComment;
    if (!comment && lexer.context() == SqlContext::kCode && !IsSpace(ByteAt(text, lexer.pos()))) {
      return ByteAt(text, lexer.pos());
    }
    lexer = next;
  }
  return -1;
}

// Whether the placeholder at `at` gives a PostgreSQL U& text its escape
// character (UESCAPE '$parm01' or UESCAPE $parm01): the character decides
// what the file's own U&"..." or U&'...' decodes to, as the text itself does.
bool ChoosesUnicodeEscape(const Dialect& dialect, std::string_view text, std::size_t at) {
  if (GrammarOf(dialect) != SqlGrammar::kPostgres) return false;
  // Most texts have no UESCAPE: then they need no reading.
  bool mentioned = false;
  for (std::size_t i = 0; !mentioned && i + 7 <= at; ++i) {
    mentioned = EqualsAsciiNoCase(text.substr(i, 7), "UESCAPE");
  }
  if (!mentioned) return false;
  bool after_uescape = false;  // the last token, or the one before the operand the value is in
  bool last_uescape = false;
  ReadCodeTokens(dialect, text, at, [&](const CodeToken& token) {
    after_uescape = token.kind == CodeToken::Kind::kOperand && last_uescape;
    last_uescape = token.kind == CodeToken::Kind::kWord && token.word == "UESCAPE";
  });
  return last_uescape || after_uescape;
}

// Whether the placeholder at `at` is a whole item of a list opened right
// after IN: IN ($parm01) or IN ('x', $parm01). Only there do a value's
// commas make more items of the same list; anywhere else they would add
// arguments to the file's call (GREATEST(ID - $parm01, 0)), columns to its
// VALUES, or an offset to SQLite's LIMIT.
bool IsInListItem(const Dialect& dialect, std::string_view text, std::size_t at) {
  std::vector<bool> in_list(1, false);
  std::string last_word;
  char last_punct = 0;
  ReadCodeTokens(dialect, text, at, [&](const CodeToken& token) {
    if (token.kind == CodeToken::Kind::kWord) {
      // IN (SELECT a FROM b, c): a query's commas are its own.
      if (token.word == "SELECT" || token.word == "WITH" || token.word == "VALUES") {
        in_list.back() = false;
      }
      last_word = token.word;
      last_punct = 0;
      return;
    }
    if (token.punct == '(') {
      in_list.push_back(last_word == "IN");
    } else if (token.punct == ')' && in_list.size() > 1) {
      in_list.pop_back();
    }
    last_word.clear();
    last_punct = token.kind == CodeToken::Kind::kPunct ? token.punct : 'x';
  });
  if (!in_list.back() || (last_punct != '(' && last_punct != ',')) return false;
  // The item ends at the placeholder: a ',' or ')' comes next.
  SqlLexer after(dialect, text);
  after.SkipTo(at + kPlaceholderChars);
  const int next = NextCodeByte(after, text);
  return next == ',' || next == ')';
}

// The byte before `at`, or 0x80 where a multi-byte character ends there: in
// SJIS, BIG5 and the like its last byte may be an ASCII one (表 is 95 5C),
// and the character still belongs to the name a value would run into.
int ByteBefore(const Dialect& dialect, std::string_view text, std::size_t at) {
  if (at == 0) return -1;
  if (ReadsByCharacters(dialect)) {
    SqlLexer lexer(dialect, text);
    std::size_t last = 0;
    while (lexer.pos() < at && !lexer.AtEnd()) {
      last = lexer.pos();
      lexer.Step();
    }
    if (at - last > 1 && ByteAt(text, last) >= 0x80) return 0x80;
  }
  return ByteAt(text, at - 1);
}

// Whether the file ends a PostgreSQL backslash escape just before `at`
// that the value's first characters would complete: E'x\1$parm01' with 23
// stores S, not \123. Read by the session's characters: in SJIS 表 (95 5C)
// ends in a backslash byte but is no escape.
bool CompletesEscape(const Dialect& dialect, std::string_view text, std::size_t at) {
  SqlLexer lexer(dialect, text);
  std::size_t escape = std::string_view::npos;
  while (lexer.pos() < at && !lexer.AtEnd()) {
    const std::size_t p = lexer.pos();
    lexer.Step();
    const int c = ByteAt(text, p);
    if (c == '\\') {
      escape = p;  // with the character it escapes
    } else if (lexer.pos() != p + 1 || !(IsAsciiLetter(c) || IsAsciiDigit(c))) {
      escape = std::string_view::npos;
    }
  }
  if (escape == std::string_view::npos) return false;
  const std::string_view tail = text.substr(escape + 1, at - escape - 1);
  const auto all = [](std::string_view part, auto is_digit) {
    return std::all_of(part.begin(), part.end(), [&](char c) { return is_digit(c); });
  };
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  const auto hex = [](char c) {
    return IsAsciiDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
  };
  if (tail.empty()) return false;
  if (octal(tail[0])) return tail.size() < 3 && all(tail, octal);
  const std::string_view digits = tail.substr(1);
  const std::size_t most = tail[0] == 'x' ? 2 : tail[0] == 'u' ? 4 : tail[0] == 'U' ? 8 : 0;
  return digits.size() < most && all(digits, hex);
}

// Whether the literal `state` is in takes the characters after a backslash
// into its escape, as PostgreSQL's E'...' does (and '...' with
// standard_conforming_strings off).
bool TakesIntoEscape(const Dialect& dialect, const LexState& state) {
  return GrammarOf(dialect) == SqlGrammar::kPostgres &&
         (state.context == SqlContext::kEscapeLiteral ||
          (state.context == SqlContext::kStringLiteral && !dialect.standard_conforming_strings));
}

// Whether a signed value would end the operator before it: PostgreSQL reads
// a trailing + or - into an operator that holds one of ~ ! @ # % ^ & | ` ?
// (ID!=-1 asks for the operator !=-).
bool JoinsOperator(SqlGrammar grammar, std::string_view text, std::size_t at,
                   std::string_view value) {
  if (grammar != SqlGrammar::kPostgres || (value.front() != '-' && value.front() != '+')) {
    return false;
  }
  constexpr std::string_view kTakesSign = "~!@#%^&|`?";
  constexpr std::string_view kOperatorChars = "+-*/<>=~!@#%^&|`?";
  for (std::size_t i = at; i > 0 && kOperatorChars.find(text[i - 1]) != std::string_view::npos;
       --i) {
    if (kTakesSign.find(text[i - 1]) != std::string_view::npos) return true;
  }
  return false;
}

// How SQLite's grammar places a token at `at`. SQLite takes a '...' for a
// name wherever its grammar wants a name (UPDATE 'T', SET 'COL' = , column
// lists), so a literal in code is only data where nothing but an
// expression can stand: after an operator, after a word that is followed by
// an expression only, or as an item of a list opened right after IN or
// VALUES. And a literal the file wrote ('$parm01') is a name where only a
// name can stand: after UPDATE, FROM, JOIN, INTO, TABLE, SET, TO or a '.',
// in a FROM list, on the left of a SET list's assignments, in the column
// list of an INSERT or of SET (A, B) = ...
struct SqlitePlace {
  bool expression_only = false;
  bool literal_is_name = false;  // `at` inside a '...' that reads as a name
  // `at` inside a "..." that SQLite can only read as a name: qualified, or
  // where no expression stands. Where one may stand, a "..." that names no
  // column is read as a string.
  bool quoted_is_name = false;
};

SqlitePlace ReadSqlitePlace(const Dialect& dialect, std::string_view text, std::size_t at) {
  static constexpr char kOperators[] = "=<>!+-*/%|&~";
  // MATCH is missing: in a foreign key clause a name follows it.
  static constexpr std::string_view kBeforeExpression[] = {
      "AND",   "BETWEEN", "CASE", "ELSE",   "ESCAPE", "GLOB", "IS",   "LIKE",
      "LIMIT", "NOT",     "OR",   "OFFSET", "REGEXP", "THEN", "WHEN", "WHERE"};
  // Where a '...' after a word is still data: the words an expression
  // follows. After any other word (FROM, JOIN, INTO, AS, COLLATE, a name:
  // an alias ...) SQLite reads it as a name.
  static constexpr std::string_view kBeforeData[] = {
      "ALL",  "AND",    "BETWEEN",   "BY",     "CASE",  "DEFAULT", "DISTINCT", "ELSE",   "ESCAPE",
      "GLOB", "HAVING", "IS",        "LIKE",   "LIMIT", "MATCH",   "NOT",      "OFFSET", "ON",
      "OR",   "REGEXP", "RETURNING", "SELECT", "THEN",  "VALUES",  "WHEN",     "WHERE"};
  // A FROM list runs on past a join's ON or USING: a ',' there adds a table.
  static constexpr std::string_view kEndsList[] = {"GROUP",     "HAVING", "LIMIT", "ORDER",
                                                   "RETURNING", "WHERE",  "WINDOW"};
  static constexpr std::string_view kDefines[] = {"ALTER", "CREATE", "DROP"};
  // Words of that list that SQLite also takes as a table's name (FROM Match
  // 'x' gives it an alias).
  static constexpr std::string_view kMayBeName[] = {"BY",    "GLOB",   "LIKE",
                                                    "MATCH", "OFFSET", "REGEXP"};
  static constexpr std::string_view kConflictWords[] = {"ABORT", "FAIL", "IGNORE", "REPLACE",
                                                        "ROLLBACK"};
  static constexpr std::string_view kStartsStatement[] = {"DELETE", "INSERT", "REPLACE",
                                                          "SELECT", "UPDATE", "VALUES"};
  const auto in = [](std::string_view word, const auto& list) {
    return std::any_of(std::begin(list), std::end(list),
                       [&](std::string_view w) { return w == word; });
  };
  // What a clause at one parenthesis depth is in the middle of.
  struct Depth {
    bool list = false;         // opened right after IN or VALUES: expressions
    bool values = false;       // a VALUES clause runs
    bool names = false;        // a column list: names
    bool set_list = false;     // SET a = ..., b = ...
    bool from_list = false;    // FROM a, b
    bool into_target = false;  // INTO seen, its column list may open
    bool with_list = false;    // WITH a AS (...), b AS (...)
  };
  std::string last_word;         // the last token, when it was a word
  std::string word_before;       // the word before last_word, if that was one too
  std::string first_word;        // the statement's
  bool last_word_named = false;  // last_word stood where a name does
  char last_punct = 0;           // the last token, when it was punctuation
  std::vector<Depth> depths(1);
  // After a word that a table's name follows.
  const auto after_table_word = [&] {
    return (last_word == "FROM" && word_before != "DISTINCT") || last_word == "JOIN" ||
           last_word == "UPDATE" || last_word == "INTO" || last_word == "TABLE";
  };
  // At an item of a column, SET, FROM or WITH list.
  const auto at_name_item = [&] {
    const Depth& d = depths.back();
    return (last_punct == '(' || last_punct == ',') &&
           (d.names || (last_punct == ',' && (d.set_list || d.from_list || d.with_list)));
  };
  const auto name_only = [&] {
    // A statement that defines or drops objects names them.
    if (in(first_word, kDefines)) return true;
    if (!last_word.empty()) {
      if (last_word_named) return true;
      // IS [NOT] DISTINCT FROM is an operator; INDEXED BY names an index.
      if (last_word == "FROM" && word_before == "DISTINCT") return false;
      return !in(last_word, kBeforeData) || (last_word == "BY" && word_before == "INDEXED");
    }
    // A qualifier, or an alias after an operand: (SELECT ...) 'x', 'a' 'b'.
    if (last_punct == '.' || last_punct == ')' || last_punct == 'x') return true;
    if (last_punct == '(' || last_punct == ',') return at_name_item();
    // Data after an operator; after anything else a name may stand.
    return std::string_view(kOperators).find(last_punct) == std::string_view::npos;
  };
  const auto name_certain = [&] {
    if (last_punct == '.') return true;
    if (!last_word.empty()) {
      // WITH [RECURSIVE] "c" AS, UPDATE OR IGNORE "t".
      return after_table_word() || last_word == "AS" ||
             (last_word == "SET" && depths.back().set_list) || last_word == "WITH" ||
             last_word == "RECURSIVE" ||
             (word_before == "OR" && first_word == "UPDATE" && in(last_word, kConflictWords));
    }
    return at_name_item();
  };
  const auto take_word = [&](std::string_view word) {
    // FROM Match, JOIN Offset: a table of that name, not the operator.
    const Depth& at_word = depths.back();
    const bool table_place = after_table_word() || last_punct == '.' ||
                             (last_punct == ',' && at_word.from_list) ||
                             (last_punct == '(' && at_word.names);
    const bool named = in(word, kMayBeName) && table_place;
    Depth& d = depths.back();
    d.values = word == "VALUES";
    // IN (SELECT a FROM b, 'c'): a query's commas are its own, not the list's.
    if (word == "SELECT" || word == "WITH") d.list = false;
    if (word == "SET") d.set_list = true;
    if (word == "FROM") d.from_list = true;
    if (word == "INTO") d.into_target = true;
    if (word == "WITH") d.with_list = true;
    if (d.values || word == "SELECT" || word == "DEFAULT") d.into_target = false;
    if (in(word, kEndsList) || d.values || word == "SELECT") {
      d.set_list = false;
      d.from_list = false;
    }
    // FROM (SELECT 'a', ...): a query's items are expressions.
    if (in(word, kStartsStatement)) {
      d.names = false;
      d.with_list = false;
    }
    if (first_word.empty()) first_word = word;
    word_before = last_word;
    last_word = word;
    last_word_named = named;
    last_punct = 0;
  };
  const auto take_punct = [&](char c) {
    if (c == '(') {
      Depth opened;
      opened.list =
          last_word == "IN" || last_word == "VALUES" || (last_punct == ',' && depths.back().values);
      // INSERT INTO t (a, b), SET (a, b) = ..., FROM (t) and FROM (SELECT ...)
      // (whose SELECT makes its items expressions again).
      // Also ((t)), USING (a, b) and a WITH name's column list c(a, b).
      const bool after_from = (last_word == "FROM" && word_before != "DISTINCT") ||
                              last_word == "JOIN" ||
                              (last_punct == ',' && depths.back().from_list) ||
                              (last_punct == '(' && depths.back().names) || last_word == "USING" ||
                              (depths.back().with_list && !last_word.empty() && last_word != "AS");
      opened.names = (depths.back().into_target && last_word != "INTO" && last_word != "SELECT") ||
                     last_word == "SET" || (last_punct == ',' && depths.back().set_list) ||
                     after_from;
      depths.back().into_target = false;
      depths.push_back(opened);
    } else if (c == ')' && depths.size() > 1) {
      depths.pop_back();
    }
    last_word.clear();
    word_before.clear();
    last_word_named = false;
    last_punct = c;
  };
  bool literal_is_name = false;
  bool quoted_is_name = false;
  const SqlLexer lexer = ReadCodeTokens(dialect, text, at, [&](const CodeToken& token) {
    switch (token.kind) {
      case CodeToken::Kind::kWord:
        take_word(token.word);
        break;
      case CodeToken::Kind::kPunct:
        take_punct(token.punct);
        break;
      case CodeToken::Kind::kOperand:
        // A literal or a quoted name is an operand.
        literal_is_name = token.operand == SqlContext::kStringLiteral && name_only();
        quoted_is_name = token.operand == SqlContext::kQuotedName && name_certain();
        // 'x' stands for the operand: an alias may follow it.
        take_punct('x');
        break;
    }
  });
  SqlitePlace place;
  const SqlContext quoted = lexer.context();
  if (quoted == SqlContext::kStringLiteral || quoted == SqlContext::kQuotedName) {
    // 'T'.A qualifies a column by a table's name.
    const bool qualifies = NextCodeByte(lexer, text) == '.';
    place.literal_is_name = quoted == SqlContext::kStringLiteral && (literal_is_name || qualifies);
    place.quoted_is_name = quoted == SqlContext::kQuotedName && (quoted_is_name || qualifies);
  }
  if (!last_word.empty()) {
    // FROM Offset $parm01: a table of that name, whose alias a literal gives.
    place.expression_only = !last_word_named && in(last_word, kBeforeExpression);
  } else if (last_punct == '(' || last_punct == ',') {
    place.expression_only = depths.back().list;
  } else {
    place.expression_only =
        last_punct != 0 && std::string_view(kOperators).find(last_punct) != std::string_view::npos;
  }
  return place;
}

// Whether `after` (the text with the made-safe value spliced in at `at`, in
// place of a placeholder) reads like the text before outside the value, and
// the value stays in its place: inside it for every place but code, and at
// its end for all. `old` stands at the placeholder in the text before.
bool ReadsAsBefore(const Dialect& dialect, SqlLexer old, std::string_view after, std::size_t at,
                   std::size_t safe_size) {
  const LexState place = old.state();
  SqlLexer fresh(dialect, after);
  fresh.SkipTo(at);
  if (fresh.pos() != at || !(fresh.state() == place)) return false;  // glued to the left
  const std::size_t value_end = at + safe_size;
  while (fresh.pos() < value_end) {
    fresh.Step();
    if (place.context != SqlContext::kCode && !(fresh.state() == place)) return false;
  }
  if (fresh.pos() != value_end || !(fresh.state() == place)) return false;

  // The placeholder's own bytes must start no mark, so the old text reads on
  // from its end in the same place; the rest must now read mark for mark the
  // same.
  old.SkipTo(at + kPlaceholderChars);
  if (old.pos() != at + kPlaceholderChars || !(old.state() == place)) return false;
  // Once both stand at the same byte of the common rest in the same way, the
  // rest reads the same to its end.
  while (!old.ReadsOnLike(fresh)) {
    if (old.AtEnd()) return fresh.AtEnd();
    old.Step();
    fresh.Step();
    if (old.pos() - at - kPlaceholderChars != fresh.pos() - value_end ||
        !(old.state() == fresh.state())) {
      return false;
    }
  }
  return true;
}

// Whether `state` at `at` is a '...' that SQLite reads as a name.
bool SqliteReadsAsName(const Dialect& dialect, const LexState& state, std::string_view text,
                       std::size_t at) {
  return state.context == SqlContext::kStringLiteral && state.closer == '\'' &&
         GrammarOf(dialect) == SqlGrammar::kSqlite &&
         ReadSqlitePlace(dialect, text, at).literal_is_name;
}

// The value made safe for a name quoted by `state.closer`, or false: a
// value there picks a column or table like a bare name does, and on
// PostgreSQL x."f" calls f(x) as x.f does.
bool MakeQuotedName(const Dialect& dialect, const LexState& state, std::string_view text,
                    std::size_t at, std::string_view value, bool name, std::string* safe) {
  if (!name || IsFunctionName(dialect, value) ||
      LandsOnForbiddenName(dialect, text, at, value, false)) {
    return false;
  }
  const SqlGrammar grammar = GrammarOf(dialect);
  if (grammar == SqlGrammar::kSqlite && state.context == SqlContext::kQuotedName &&
      !ReadSqlitePlace(dialect, text, at).quoted_is_name) {
    return false;
  }
  const bool doubles = !(grammar == SqlGrammar::kOracle && state.closer == '"') &&
                       !(grammar == SqlGrammar::kSqlite && state.closer == ']');
  if (!doubles) {
    if (value.find(state.closer) != std::string_view::npos) return false;
    *safe = value;
  } else {
    *safe = Doubled(value, std::string_view(&state.closer, 1));
  }
  return !(BackslashUnsure(grammar) && value.find('\\') != std::string_view::npos);
}

// Whether removing the placeholder at `at` leaves a quoted name with
// nothing in it: "" names nothing, and SQLite reads it as the empty string
// (WHERE "" = '' is true for every row).
bool EmptiesQuotedName(const Dialect& dialect, const LexState& state, std::string_view text,
                       std::size_t at) {
  if (at == 0 ||
      (state.context != SqlContext::kQuotedName && state.context != SqlContext::kBracketName &&
       state.context != SqlContext::kBacktickName)) {
    return false;
  }
  std::string removed(text.substr(0, at));
  removed += text.substr(at + kPlaceholderChars);
  SqlLexer lexer(dialect, removed);
  lexer.SkipTo(at - 1);
  if (lexer.pos() != at - 1 || lexer.context() != SqlContext::kCode) return false;
  lexer.Step();
  if (lexer.pos() != at || lexer.context() != state.context) return false;
  lexer.Step();
  return lexer.context() == SqlContext::kCode;
}

// The value made safe for a place in `state`, or false.
bool MakeSafe(const Dialect& dialect, const LexState& state, std::string_view text, std::size_t at,
              std::string_view value, bool name, std::string* safe) {
  if (value.empty()) {
    // Removing the placeholder joins what stands beside it, which earlier
    // values may have brought ("sqlite$parm03_master" with an empty $parm03):
    // the name it makes is checked as one a value would make.
    // In code a name touching one side was the file's own; in quotes an
    // earlier value may have put the placeholder at the name's edge.
    const bool code = state.context == SqlContext::kCode;
    if (EmptiesQuotedName(dialect, state, text, at)) return false;
    // E'x\1$parm02$parm01' with 23 first and then nothing: \123.
    const int next = ByteAt(text, at + kPlaceholderChars);
    if (TakesIntoEscape(dialect, state) && (IsAsciiLetter(next) || IsAsciiDigit(next)) &&
        CompletesEscape(dialect, text, at)) {
      return false;
    }
    const auto [begin, end] = NameAround(dialect, text, at);
    const bool left = begin < at;
    const bool right = end > at + kPlaceholderChars;
    if (!(code ? left && right : left || right)) {
      safe->clear();
      return true;
    }
    const bool name_place = code || state.context == SqlContext::kQuotedName ||
                            state.context == SqlContext::kBracketName ||
                            state.context == SqlContext::kBacktickName ||
                            SqliteReadsAsName(dialect, state, text, at);
    if (name_place && LandsOnForbiddenName(dialect, text, at, value, code)) {
      return false;
    }
    safe->clear();
    return true;
  }
  if (value.find('\0') != std::string_view::npos) return false;
  if (ChoosesUnicodeEscape(dialect, text, at)) return false;
  const SqlGrammar grammar = GrammarOf(dialect);
  const bool literal = state.context == SqlContext::kStringLiteral ||
                       state.context == SqlContext::kEscapeLiteral ||
                       state.context == SqlContext::kAltQuoteLiteral;
  if (dialect.kind == SqlDialect::kOdbc) {
    if (!dialect.noscan && value.find_first_of("{}") != std::string_view::npos) return false;
    if (!literal && value.find('?') != std::string_view::npos) return false;
  }
  const int before = ByteBefore(dialect, text, at);
  const int after = ByteAt(text, at + kPlaceholderChars);

  switch (state.context) {
    case SqlContext::kStringLiteral:
      // UPDATE T SET '$parm01' = ... picks a column on SQLite, as a quoted
      // name does.
      if (SqliteReadsAsName(dialect, state, text, at)) {
        return MakeQuotedName(dialect, state, text, at, value, name, safe);
      }
      [[fallthrough]];
    case SqlContext::kEscapeLiteral:
      if (TakesIntoEscape(dialect, state) && CompletesEscape(dialect, text, at)) return false;
      return MakeLiteral(dialect, state.context, state.closer, value, safe);
    case SqlContext::kAltQuoteLiteral:
      // Nor may it end in a byte that the file's closer after it could
      // complete into one character of a multi-byte set.
      if (value.find(state.closer) != std::string_view::npos ||
          (static_cast<unsigned char>(value.back()) >= 0x80 &&
           after == static_cast<unsigned char>(state.closer))) {
        return false;
      }
      *safe = value;
      return true;
    case SqlContext::kQuotedName:
    case SqlContext::kBracketName:
    case SqlContext::kBacktickName:
      return MakeQuotedName(dialect, state, text, at, value, name, safe);
    case SqlContext::kLineComment:
      if (value.find_first_of("\r\n") != std::string_view::npos) return false;
      *safe = value;
      return true;
    case SqlContext::kBlockComment: {
      std::string joined;
      if (before != -1) joined += static_cast<char>(before);
      joined += value;
      if (after != -1) joined += static_cast<char>(after);
      if (joined.find("*/") != std::string::npos || joined.find("/*") != std::string::npos) {
        return false;
      }
      *safe = value;
      return true;
    }
    case SqlContext::kCode:
      if (name) {
        // A declared name may be built from parts (T_$parm01), but a quote
        // after it would make it a literal's prefix.
        if (!IsAcceptableName(dialect, value) || after == '\'' || after == '"' ||
            LandsOnForbiddenName(dialect, text, at, value, true)) {
          return false;
        }
      } else {
        std::size_t items = 0;
        if (!IsCodeList(dialect, value, &items) || JoinsNeighbours(before, value, after) ||
            JoinsOperator(grammar, text, at, value) ||
            (items > 1 && !IsInListItem(dialect, text, at))) {
          return false;
        }
        if (grammar == SqlGrammar::kSqlite && value.find('\'') != std::string_view::npos &&
            !ReadSqlitePlace(dialect, text, at).expression_only) {
          return false;
        }
      }
      *safe = value;
      return true;
    case SqlContext::kOpaqueLiteral:
    case SqlContext::kDollarQuoted:
    case SqlContext::kUnknown:
      break;
  }
  return false;
}

// The first words of the statement, upper case, read in code.
std::vector<std::string> FirstWords(const Dialect& dialect, std::string_view sql,
                                    std::size_t count) {
  std::vector<std::string> words;
  std::string word;
  SqlLexer lexer(dialect, sql);
  while (!lexer.AtEnd() && words.size() < count) {
    const std::size_t p = lexer.pos();
    const bool code = lexer.context() == SqlContext::kCode;
    lexer.Step();
    const int c = ByteAt(sql, p);
    const bool word_byte = code && lexer.context() == SqlContext::kCode && lexer.pos() == p + 1 &&
                           (IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_');
    if (word_byte) {
      word += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      continue;
    }
    if (!word.empty()) words.push_back(std::move(word));
    word.clear();
    if (code && lexer.context() == SqlContext::kCode && !IsSpace(c)) break;
  }
  if (!word.empty() && words.size() < count) words.push_back(std::move(word));
  return words;
}

// A statement that is one unit with semicolons of its own inside.
enum class Unit { kStatement, kBlock, kTrigger };

Unit UnitOf(const Dialect& dialect, std::string_view sql) {
  const SqlGrammar grammar = GrammarOf(dialect);
  if (grammar != SqlGrammar::kOracle && grammar != SqlGrammar::kSqlite) return Unit::kStatement;
  const std::vector<std::string> words = FirstWords(dialect, sql, 4);
  if (words.empty()) return Unit::kStatement;
  if (grammar == SqlGrammar::kOracle && (words[0] == "BEGIN" || words[0] == "DECLARE")) {
    return Unit::kBlock;
  }
  if (words[0] != "CREATE") return Unit::kStatement;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "TRIGGER") return Unit::kTrigger;
    if (grammar == SqlGrammar::kOracle &&
        (w == "PROCEDURE" || w == "FUNCTION" || w == "PACKAGE" || w == "TYPE")) {
      return Unit::kBlock;
    }
    const bool modifier = w == "OR" || w == "REPLACE" || w == "TEMP" || w == "TEMPORARY" ||
                          w == "EDITIONABLE" || w == "NONEDITIONABLE";
    if (!modifier) return Unit::kStatement;
  }
  return Unit::kStatement;
}

// In an Oracle trigger :NEW, :OLD and :PARENT name the rows, not binds.
bool IsTriggerRow(std::string_view sql, std::size_t colon) {
  std::size_t end = colon + 1;
  while (end < sql.size() && (IsAsciiLetter(ByteAt(sql, end)) || ByteAt(sql, end) == '_')) ++end;
  const std::string_view word = sql.substr(colon + 1, end - colon - 1);
  return EqualsAsciiNoCase(word, "NEW") || EqualsAsciiNoCase(word, "OLD") ||
         EqualsAsciiNoCase(word, "PARENT");
}

}  // namespace

bool PlaceParameter(const Dialect& dialect, std::string_view text, std::size_t at,
                    std::string_view value, bool name, std::string* out) {
  SqlLexer lexer(dialect, text);
  lexer.SkipTo(at);
  // The '$' taken by a backslash or a character before it: whatever follows
  // would be taken.
  if (lexer.pos() != at) return false;
  std::string safe;
  if (!MakeSafe(dialect, lexer.state(), text, at, value, name, &safe)) return false;

  std::string& spliced = *out;
  spliced.clear();
  spliced.reserve(text.size() - kPlaceholderChars + safe.size());
  spliced.append(text.substr(0, at));
  spliced.append(safe);
  spliced.append(text.substr(at + kPlaceholderChars));
  return ReadsAsBefore(dialect, lexer, spliced, at, safe.size());
}

NameParameters ParseNameParameters(std::string_view value) {
  NameParameters names;
  std::size_t i = 0;
  while (i < value.size()) {
    std::size_t end = value.find_first_of(", \t", i);
    if (end == std::string_view::npos) end = value.size();
    std::string_view item = value.substr(i, end - i);
    if (item.substr(0, 5) == "$parm") item.remove_prefix(5);
    if (!item.empty() && item.size() <= 2 && std::all_of(item.begin(), item.end(), [](char c) {
          return IsAsciiDigit(static_cast<unsigned char>(c));
        })) {
      const int n = item.size() == 1 ? item[0] - '0' : (item[0] - '0') * 10 + (item[1] - '0');
      if (n >= 1) names.set(static_cast<std::size_t>(n));
    }
    i = end + 1;
  }
  return names;
}

SqlContext ContextAt(const Dialect& dialect, std::string_view sql, std::size_t pos) {
  SqlLexer lexer(dialect, sql);
  lexer.SkipTo(pos);
  return lexer.context();
}

std::int32_t ReplaceParameters(std::string& sql_text, const std::vector<std::string>& params,
                               const Dialect& dialect, const NameParameters& names, int* refused) {
  if (refused != nullptr) *refused = 0;
  // Placeholders have two digits, so parameters after the 99th cannot be named.
  const int count = static_cast<int>(std::min(params.size(), std::size_t{kMaxPlaceholders}));
  // Each placement is built here and then swapped with the text, so the two
  // buffers keep their room: a fresh buffer per placement would fault in a
  // statement's worth of new pages 99 times over for long values.
  std::string spliced;
  for (int n = 1; n <= count; ++n) {
    std::string pattern = "$parm";
    pattern += static_cast<char>('0' + n / 10);
    pattern += static_cast<char>('0' + n % 10);
    // Only the first occurrence, searched in the text as changed so far.
    const std::size_t at = sql_text.find(pattern);
    if (at == std::string::npos) continue;
    if (!PlaceParameter(dialect, sql_text, at, params[static_cast<std::size_t>(n - 1)],
                        names.test(static_cast<std::size_t>(n)), &spliced)) {
      if (refused != nullptr) *refused = n;
      return kStatusParameterRefused;
    }
    sql_text.swap(spliced);
  }
  return 0;
}

StatementCheck CheckStatement(const Dialect& dialect, std::string_view sql) {
  const Unit unit = UnitOf(dialect, sql);
  const bool oracle_trigger = unit == Unit::kTrigger && GrammarOf(dialect) == SqlGrammar::kOracle;
  bool ended = false;
  std::size_t opened = 0;  // where the literal or name the reader stands in began
  SqlLexer lexer(dialect, sql);
  while (!lexer.AtEnd()) {
    const std::size_t p = lexer.pos();
    const SqlContext before = lexer.context();
    if (before == SqlContext::kCode) opened = p;
    // Beyond what can be read, the database's own checks are all there is,
    // but for placeholders: one left there may stand anywhere.
    if (before == SqlContext::kUnknown) {
      for (std::size_t q = p; q < sql.size(); ++q) {
        if (IsPlaceholderAt(sql, q)) return {StatementFault::kLeftoverPlaceholder, q};
      }
      break;
    }
    // A quoted name still holding its placeholder names nothing the file
    // meant: SQLite reads "$parm02" as a string where no column has that
    // name. So does a '$parm02' where SQLite reads a name.
    if (IsPlaceholderAt(sql, p)) {
      const LexState& state = lexer.state();
      if (before == SqlContext::kCode || before == SqlContext::kQuotedName ||
          before == SqlContext::kBracketName || before == SqlContext::kBacktickName ||
          (before == SqlContext::kOpaqueLiteral && state.closer == '"') ||
          SqliteReadsAsName(dialect, state, sql, p)) {
        return {StatementFault::kLeftoverPlaceholder, p};
      }
    }
    const SqlMark mark = lexer.Step();
    if (before != SqlContext::kCode) continue;
    if (mark == SqlMark::kBind && !(oracle_trigger && IsTriggerRow(sql, p))) {
      return {StatementFault::kBindParameter, p};
    }
    if (mark == SqlMark::kSemicolon) {
      ended = true;
    } else if (ended && unit == Unit::kStatement && lexer.context() != SqlContext::kLineComment &&
               lexer.context() != SqlContext::kBlockComment && !IsSpace(ByteAt(sql, p))) {
      return {StatementFault::kSeveralStatements, p};
    }
  }
  // A comment may run to the end (SQLite's /* too); a literal may not.
  const SqlContext last = lexer.context();
  if (last != SqlContext::kCode && last != SqlContext::kUnknown &&
      last != SqlContext::kLineComment && last != SqlContext::kBlockComment) {
    return {StatementFault::kUnclosed, opened};
  }
  return {};
}

std::string StatementFaultText(const StatementCheck& check, std::string_view sql) {
  switch (check.fault) {
    case StatementFault::kNone:
      break;
    case StatementFault::kLeftoverPlaceholder:
      return "Anweisung abgelehnt: Platzhalter " + std::string(sql.substr(check.at, 7)) +
             " ohne Wert";
    case StatementFault::kBindParameter:
      return "Anweisung abgelehnt: Bind-Parameter an Stelle " + std::to_string(check.at + 1);
    case StatementFault::kSeveralStatements:
      return "Anweisung abgelehnt: mehr als eine Anweisung";
    case StatementFault::kUnclosed:
      return "Anweisung abgelehnt: nicht geschlossen ab Stelle " + std::to_string(check.at + 1);
  }
  return {};
}

}  // namespace dbrunner
