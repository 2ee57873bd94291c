// How the database behind a session reads statement text: its dialect, the
// session settings that change that reading, the schema switch and the
// identifier rules, and one reader (lexer) per dialect.
#ifndef DBRUNNER_DB_DIALECT_H_
#define DBRUNNER_DB_DIALECT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dbrunner {

// The client interface a session goes through.
enum class SqlDialect { kSqlite, kPostgres, kOracle, kOdbc };

// The rules the text is finally read by: for ODBC those of the DBMS the
// driver names; kGeneric for a DBMS this program does not know.
enum class SqlGrammar { kSqlite, kPostgres, kOracle, kMysql, kSqlServer, kGeneric };

// A session's description. A plain value: the defaults of DefaultDialect
// describe a session that nobody has changed, and a tool that cannot connect
// may build one and override settings.
struct Dialect {
  SqlDialect kind = SqlDialect::kSqlite;
  // ODBC: SQL_DBMS_NAME as the driver reports it.
  std::string dbms_name;
  // PostgreSQL: the session's settings, as the server reports them.
  bool standard_conforming_strings = true;
  std::string client_encoding = "UTF8";
  std::string backslash_quote = "safe_encoding";
  // ODBC: SQL_ATTR_NOSCAN is on for the run's statement, so the driver leaves
  // escape clauses ({fn ...}, {d ...}) alone.
  bool noscan = false;
  // The client library's escaping of a value for the inside of a '...'
  // literal, aware of the connection's encoding and string settings (libpq's
  // PQescapeStringConn). Empty where the client has none. Returns false when
  // the value cannot be escaped (invalid multibyte text).
  std::function<bool(std::string_view value, std::string* escaped)> escape_literal;
  // Whether the session knows `name` (unquoted) as a function or type name,
  // which an identifier in a name place must not be. Empty where the session
  // cannot tell; the built-in list applies then.
  std::function<bool(std::string_view name)> is_function_name;
};

// The description of an unchanged session of `kind`; for ODBC, `dbms_name`
// names the DBMS behind the driver.
Dialect DefaultDialect(SqlDialect kind, std::string_view dbms_name = {});

// "sqlite", "postgresql", "oracle" or "odbc" (upper or lower case).
std::optional<SqlDialect> DialectByName(std::string_view name);

SqlGrammar GrammarOf(const Dialect& dialect);

// True where the session's text is read by characters of its client
// encoding, because a character's later bytes may be ASCII: PostgreSQL in
// SJIS, SHIFT_JIS_2004, BIG5, GBK, GB18030, UHC or JOHAB, or in an encoding
// that was not reported.
bool ReadsByCharacters(const Dialect& dialect);

// The longest identifier PostgreSQL keeps whole; Oracle's limit is 128.
inline constexpr std::size_t kIdentifierMaxChars = 63;

// True for a name that can stand unquoted in a statement: an ASCII letter or
// "_", then letters, digits or "_", at most kIdentifierMaxChars.
bool IsPlainIdentifier(std::string_view name);

// A plain identifier as PostgreSQL stores it unquoted: folded to lower case.
std::string FoldedIdentifier(std::string_view name);

// True for a reserved word, or a name that reads session data or calls a
// function without parentheses (CURRENT_USER, SYSDATE, ROWNUM ...), in any
// of the dialects; ASCII case ignored.
bool IsReservedWord(std::string_view name);

// A name that may stand where the statement file declared a name placeholder:
// a plain identifier, not reserved, and not a function or type name the
// session (or the built-in list) knows.
bool IsAcceptableName(const Dialect& dialect, std::string_view name);

// True for a function or type name that the session (or the built-in list)
// knows; a name place must not take one where x.f or x."f" calls it. Also
// true for the names that would reach the database's own data (SQLite's
// pragma_ and sqlite_ names, PostgreSQL's system columns).
bool IsFunctionName(const Dialect& dialect, std::string_view name);

// The statement that switches the session to `schema`; empty where there is
// nothing to switch (SQLite). `schema` must be a plain identifier.
std::string SchemaSwitchSql(const Dialect& dialect, std::string_view schema);

// Where a position of the statement text stands.
enum class SqlContext {
  kCode,             // outside literals, names and comments
  kStringLiteral,    // '...' read without escapes
  kEscapeLiteral,    // a literal where a backslash escapes (E'...', and more)
  kOpaqueLiteral,    // a literal or name read by rules of its own (U&'...', U&"...", B'', X'')
  kAltQuoteLiteral,  // Oracle's q'[...]'
  kDollarQuoted,     // PostgreSQL's $tag$...$tag$, a string or a function body
  kQuotedName,       // "..."
  kBracketName,      // [...]
  kBacktickName,     // `...`
  kLineComment,      // -- (or #) up to the line end
  kBlockComment,     // /* ... */
  kUnknown,          // after a construct that cannot be read with certainty
};

// The reader's state at a position: the context and what ends it.
struct LexState {
  SqlContext context = SqlContext::kCode;
  int depth = 0;         // nesting of block comments
  char closer = 0;       // the byte that ends the literal or name
  std::string_view tag;  // the dollar quote's $tag$
  // A '...' that the ODBC driver reads with backslash escapes while the
  // server reads it plain (psqlODBC after a word ending in E: LIKE'..').
  bool driver_escapes = false;
  bool operator==(const LexState& other) const {
    return context == other.context && depth == other.depth && closer == other.closer &&
           tag == other.tag && driver_escapes == other.driver_escapes;
  }
};

// What a unit read in code is to the database.
enum class SqlMark {
  kNone,
  kBind,       // a bind parameter: ?, :x, @x, $x, $1 ...
  kSemicolon,  // a statement end
};

// Reads a statement text with the rules of one dialect and session, one
// mark or character at a time.
class SqlLexer {
 public:
  SqlLexer(const Dialect& dialect, std::string_view text);

  std::size_t pos() const { return pos_; }
  const LexState& state() const { return state_; }
  SqlContext context() const { return state_.context; }
  bool AtEnd() const { return pos_ >= text_.size(); }

  // Reads one unit: a mark of two or more bytes (--, /*, '', E', $tag$ ...),
  // a multibyte character, or one byte. Returns what it was in code.
  SqlMark Step();
  // Steps while the next unit starts before `target`.
  void SkipTo(std::size_t target);
  // True when this reader reads on exactly as `other` does over the same
  // remaining bytes: the same place, and neither in the middle of a name or
  // number, whose start a later mark may look back on (1E'..' is an E'..'
  // literal to older servers, x1E'..' is not).
  bool ReadsOnLike(const SqlLexer& other) const {
    return state_ == other.state_ && !InRun() && !other.InRun();
  }

 private:
  bool InRun() const { return after_name_char_ || (pos_ > 0 && At(pos_ - 1) == '.'); }
  int At(std::size_t i) const {
    return i < text_.size() ? static_cast<unsigned char>(text_[i]) : -1;
  }
  std::size_t CharLength(std::size_t i) const;
  SqlMark StepCode(std::size_t* length);
  void Enter(SqlContext context, char closer, std::size_t* length, std::size_t mark_length);
  bool ReadsDollarTag(std::size_t i, std::size_t* tag_length) const;
  bool DriverTagDiffers(std::size_t i) const;
  bool EndsNumber(std::size_t i) const;

  SqlGrammar grammar_;
  bool odbc_;
  bool noscan_;
  bool backslash_in_plain_;  // PostgreSQL with standard_conforming_strings off
  int encoding_;             // how characters of the client encoding are measured
  std::string_view text_;
  std::size_t pos_ = 0;
  bool after_name_char_ = false;  // the last unit read in code continues a name
  LexState state_;
};

}  // namespace dbrunner

#endif  // DBRUNNER_DB_DIALECT_H_
