// The dialects: their defaults, schema switches, identifier rules and readers.
#include "db/dialect.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/ascii.h"

// Every position of a statement is read as the database behind the session
// will read it, so that a value can be judged by the place it lands in. The
// reader knows, per grammar:
//  - SQLite: '...' (''), "..." (""), [...] (ends at the first ]), `...` (``),
//    -- and non-nesting /* */; binds ?, ?N, :x, @x, #x, $x.
//  - PostgreSQL: '...' ('' and, with standard_conforming_strings off, the
//    backslash escapes), E'...' (backslash escapes), U&'...', B'...',
//    X'...' and U&"..." (read, but their bodies take no values), $tag$...$tag$,
//    "...", -- and nesting /* */; binds $1. In client encodings whose
//    second bytes may be ASCII (SJIS, BIG5, GBK, GB18030, UHC, JOHAB) it
//    steps by characters, as the server converts the text before reading it.
//  - Oracle: '...', q'X...X' (and nq', Q' ...), "..." (no " inside), -- and
//    non-nesting /* */; binds :x, :1.
//  - MySQL and MariaDB (through ODBC): '...' and "..." with backslash escapes
//    unless the session's sql_mode says otherwise, which the reader cannot
//    see: a backslash in such a literal of the statement makes the rest
//    unknown. # and "-- " comments, `...`; /*! ... */ is executed: unknown.
//  - SQL Server (through ODBC): '...', "...", [...] (]]), nesting /* */.
//  - Any other DBMS (through ODBC): '...', "...", -- and /* */; anything it
//    may read in a way of its own ([, `, $, #, a backslash in a literal, a
//    /* inside a comment) makes the rest unknown.
//  - ODBC, whatever the DBMS: ? is a parameter marker; without NOSCAN, {
//    and } in code start escape clauses that the driver rewrites, so the
//    rest is unknown. Drivers need not know comments (the SQLite one does
//    not): a quote or a brace in a comment makes the rest unknown, and so
//    does a quote in [...] or `...` under the SQLite driver.
//  - ODBC to PostgreSQL: psqlODBC reads the text before the server does. It
//    takes a quote right after an E as E'...' even where the E ends a word
//    (LIKE'..'), which the server reads as '...': a backslash in such a
//    literal makes the rest unknown. It replaces @@identity in code, so @@
//    in code or a comment makes the rest unknown. Its dollar tags are
//    letters and digits, and its names start with one: a tag with "_", or a
//    "$" after a name that starts with "_", makes the rest unknown.
// Unknown is final: a reader that has lost its place cannot find it again.

namespace dbrunner {
namespace {

enum Encoding { kBytes = 0, kSjis, kDoubleByte, kGb18030, kJohab };

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// A byte that continues a name: bytes above 0x7F are name characters in
// every dialect read here.
bool ContinuesName(int c) {
  return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_' || c == '$' || c == '#' || c >= 0x80;
}

Encoding EncodingOf(const Dialect& dialect) {
  if (GrammarOf(dialect) != SqlGrammar::kPostgres) return kBytes;
  const std::string_view name = dialect.client_encoding;
  // An encoding the session did not report is read at its worst.
  if (name.empty()) return kDoubleByte;
  if (EqualsAsciiNoCase(name, "SJIS") || EqualsAsciiNoCase(name, "SHIFT_JIS_2004")) return kSjis;
  if (EqualsAsciiNoCase(name, "BIG5") || EqualsAsciiNoCase(name, "GBK") ||
      EqualsAsciiNoCase(name, "UHC")) {
    return kDoubleByte;
  }
  if (EqualsAsciiNoCase(name, "GB18030")) return kGb18030;
  if (EqualsAsciiNoCase(name, "JOHAB")) return kJohab;
  return kBytes;
}

// Reserved words of the SQL standard, PostgreSQL, SQLite and Oracle, and the
// names that read session data or call a function without parentheses.
constexpr std::string_view kReservedWords[] = {
    "ABORT",
    "ABS",
    "ACCESS",
    "ADD",
    "ALL",
    "ALLOCATE",
    "ALTER",
    "ANALYSE",
    "ANALYZE",
    "AND",
    "ANY",
    "ARE",
    "ARRAY",
    "AS",
    "ASC",
    "ASYMMETRIC",
    "AT",
    "ATTACH",
    "AUDIT",
    "AUTHORIZATION",
    "AUTOINCREMENT",
    "AVG",
    "BEGIN",
    "BETWEEN",
    "BIGINT",
    "BINARY",
    "BLOB",
    "BOOLEAN",
    "BOTH",
    "BY",
    "CALL",
    "CASCADE",
    "CASE",
    "CAST",
    "CHAR",
    "CHARACTER",
    "CHECK",
    "CLUSTER",
    "COALESCE",
    "COLLATE",
    "COLLATION",
    "COLUMN",
    "COMMENT",
    "COMMIT",
    "COMPRESS",
    "CONCURRENTLY",
    "CONFLICT",
    "CONNECT",
    "CONSTRAINT",
    "COUNT",
    "CREATE",
    "CROSS",
    "CUBE",
    "CURRENT",
    "CURRENT_CATALOG",
    "CURRENT_DATE",
    "CURRENT_PATH",
    "CURRENT_ROLE",
    "CURRENT_SCHEMA",
    "CURRENT_TIME",
    "CURRENT_TIMESTAMP",
    "CURRENT_USER",
    "CURSOR",
    "DATABASE",
    "DATE",
    "DBTIMEZONE",
    "DECIMAL",
    "DECLARE",
    "DEFAULT",
    "DEFERRABLE",
    "DEFERRED",
    "DELETE",
    "DESC",
    "DETACH",
    "DISTINCT",
    "DO",
    "DOUBLE",
    "DROP",
    "EACH",
    "ELSE",
    "END",
    "ESCAPE",
    "EXCEPT",
    "EXCLUSIVE",
    "EXEC",
    "EXECUTE",
    "EXISTS",
    "EXPLAIN",
    "FALSE",
    "FETCH",
    "FILE",
    "FILTER",
    "FLOAT",
    "FOR",
    "FOREIGN",
    "FREEZE",
    "FROM",
    "FULL",
    "FUNCTION",
    "GLOB",
    "GRANT",
    "GROUP",
    "GROUPING",
    "HAVING",
    "IDENTIFIED",
    "IF",
    "ILIKE",
    "IMMEDIATE",
    "IN",
    "INCREMENT",
    "INDEX",
    "INITIAL",
    "INITIALLY",
    "INNER",
    "INSERT",
    "INSTEAD",
    "INT",
    "INTEGER",
    "INTERSECT",
    "INTERVAL",
    "INTO",
    "IS",
    "ISNULL",
    "JOIN",
    "KEY",
    "LATERAL",
    "LEADING",
    "LEFT",
    "LEVEL",
    "LIKE",
    "LIMIT",
    "LOCALTIME",
    "LOCALTIMESTAMP",
    "LOCK",
    "LONG",
    "MATCH",
    "MAX",
    "MAXEXTENTS",
    "MERGE",
    "MIN",
    "MINUS",
    "MLSLABEL",
    "MODE",
    "MODIFY",
    "NATURAL",
    "NCHAR",
    "NOAUDIT",
    "NOCOMPRESS",
    "NOT",
    "NOTHING",
    "NOTNULL",
    "NOWAIT",
    "NULL",
    "NULLIF",
    "NUMBER",
    "NUMERIC",
    "OF",
    "OFFLINE",
    "OFFSET",
    "OID",
    "OLD",
    "ON",
    "ONLINE",
    "ONLY",
    "OPTION",
    "OR",
    "ORDER",
    "OUTER",
    "OVER",
    "OVERLAPS",
    "PARTITION",
    "PCTFREE",
    "PLACING",
    "PRAGMA",
    "PRIMARY",
    "PRIOR",
    "PRIVILEGES",
    "PUBLIC",
    "RAISE",
    "RANGE",
    "RAW",
    "REAL",
    "RECURSIVE",
    "REFERENCES",
    "REGEXP",
    "REINDEX",
    "RELEASE",
    "RENAME",
    "REPLACE",
    "RESOURCE",
    "RESTRICT",
    "RETURN",
    "RETURNING",
    "REVOKE",
    "RIGHT",
    "ROLLBACK",
    "ROLLUP",
    "ROW",
    "ROWID",
    "ROWNUM",
    "ROWS",
    "SAVEPOINT",
    "SELECT",
    "SESSION",
    "SESSIONTIMEZONE",
    "SESSION_USER",
    "SET",
    "SHARE",
    "SIMILAR",
    "SIZE",
    "SMALLINT",
    "SOME",
    "START",
    "SUCCESSFUL",
    "SUM",
    "SYMMETRIC",
    "SYNONYM",
    "SYSDATE",
    "SYSTEM_USER",
    "SYSTIMESTAMP",
    "TABLE",
    "TABLESAMPLE",
    "TEMP",
    "TEMPORARY",
    "THEN",
    "TIME",
    "TIMESTAMP",
    "TO",
    "TRAILING",
    "TRANSACTION",
    "TRIGGER",
    "TRUE",
    "UID",
    "UNION",
    "UNIQUE",
    "UNKNOWN",
    "UPDATE",
    "USER",
    "USING",
    "VACUUM",
    "VALIDATE",
    "VALUE",
    "VALUES",
    "VARCHAR",
    "VARCHAR2",
    "VARIADIC",
    "VERBOSE",
    "VIEW",
    "VIRTUAL",
    "WHEN",
    "WHENEVER",
    "WHERE",
    "WINDOW",
    "WITH",
    "WITHOUT",
    "XMLTYPE",
    "_ROWID_",
    "OID_",
};

// Functions and types that a name place could reach without parentheses
// (PostgreSQL reads x.f as f(x); SQLite calls a table-valued function such as
// JSON_EACH where a table stands) and that the session cannot be asked about.
constexpr std::string_view kFunctionNames[] = {
    "ARRAY_TO_JSON", "BPCHAR",          "CHR",      "CONCAT",     "DECODE",      "DUMP",
    "FORMAT",        "GREATEST",        "HEX",      "JSON",       "JSONB",       "JSON_OBJECT",
    "LEAST",         "LENGTH",          "LOWER",    "MD5",        "NAME",        "NVL",
    "ORA_HASH",      "QUOTE",           "RANDOM",   "RANDOMBLOB", "ROW_TO_JSON", "STANDARD_HASH",
    "SUBSTR",        "SYS_CONTEXT",     "SYS_GUID", "TEXT",       "TO_CHAR",     "TO_JSON",
    "TO_JSONB",      "TYPEOF",          "UPPER",    "USERENV",    "VERSION",     "JSON_EACH",
    "JSON_TREE",     "GENERATE_SERIES", "DBSTAT",   "CARRAY",
};

// SQLite reads pragma_NAME in a FROM place as the pragma's table-valued
// function (pragma_compile_options, pragma_table_list ...), and keeps
// sqlite_ names for its own tables; neither is on any function list.
bool HasSqliteInternalPrefix(std::string_view name) {
  const auto starts = [name](std::string_view prefix) {
    return name.size() > prefix.size() && EqualsAsciiNoCase(name.substr(0, prefix.size()), prefix);
  };
  return starts("pragma_") || starts("sqlite_");
}

// PostgreSQL's system columns, in every table: transaction ids and the
// row's place on disk, which are not the table's data.
constexpr std::string_view kPostgresSystemColumns[] = {"TABLEOID", "XMIN", "CMIN",
                                                       "XMAX",     "CMAX", "CTID"};

bool InList(std::string_view name, const std::string_view* begin, const std::string_view* end) {
  return std::any_of(begin, end, [name](std::string_view w) { return EqualsAsciiNoCase(w, name); });
}

}  // namespace

Dialect DefaultDialect(SqlDialect kind, std::string_view dbms_name) {
  Dialect dialect;
  dialect.kind = kind;
  if (kind == SqlDialect::kOdbc) dialect.dbms_name = std::string(dbms_name);
  return dialect;
}

std::optional<SqlDialect> DialectByName(std::string_view name) {
  if (EqualsAsciiNoCase(name, "sqlite")) return SqlDialect::kSqlite;
  if (EqualsAsciiNoCase(name, "postgresql")) return SqlDialect::kPostgres;
  if (EqualsAsciiNoCase(name, "oracle")) return SqlDialect::kOracle;
  if (EqualsAsciiNoCase(name, "odbc")) return SqlDialect::kOdbc;
  return std::nullopt;
}

SqlGrammar GrammarOf(const Dialect& dialect) {
  switch (dialect.kind) {
    case SqlDialect::kSqlite:
      return SqlGrammar::kSqlite;
    case SqlDialect::kPostgres:
      return SqlGrammar::kPostgres;
    case SqlDialect::kOracle:
      return SqlGrammar::kOracle;
    case SqlDialect::kOdbc:
      break;
  }
  const std::string_view name = dialect.dbms_name;
  if (EqualsAsciiNoCase(name, "SQLite")) return SqlGrammar::kSqlite;
  if (EqualsAsciiNoCase(name, "PostgreSQL")) return SqlGrammar::kPostgres;
  if (EqualsAsciiNoCase(name, "Oracle")) return SqlGrammar::kOracle;
  if (EqualsAsciiNoCase(name, "MySQL") || EqualsAsciiNoCase(name, "MariaDB")) {
    return SqlGrammar::kMysql;
  }
  if (EqualsAsciiNoCase(name, "Microsoft SQL Server")) return SqlGrammar::kSqlServer;
  return SqlGrammar::kGeneric;
}

bool ReadsByCharacters(const Dialect& dialect) { return EncodingOf(dialect) != kBytes; }

bool IsPlainIdentifier(std::string_view name) {
  if (name.empty() || name.size() > kIdentifierMaxChars) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const int c = static_cast<unsigned char>(name[i]);
    if (!IsAsciiLetter(c) && c != '_' && (i == 0 || !IsAsciiDigit(c))) return false;
  }
  return true;
}

std::string FoldedIdentifier(std::string_view name) { return ToAsciiLower(name); }

bool IsReservedWord(std::string_view name) {
  return InList(name, std::begin(kReservedWords), std::end(kReservedWords));
}

bool IsFunctionName(const Dialect& dialect, std::string_view name) {
  if (InList(name, std::begin(kFunctionNames), std::end(kFunctionNames))) return true;
  if (GrammarOf(dialect) == SqlGrammar::kSqlite && HasSqliteInternalPrefix(name)) return true;
  if (GrammarOf(dialect) == SqlGrammar::kPostgres &&
      InList(name, std::begin(kPostgresSystemColumns), std::end(kPostgresSystemColumns))) {
    return true;
  }
  return dialect.is_function_name && dialect.is_function_name(name);
}

bool IsAcceptableName(const Dialect& dialect, std::string_view name) {
  if (!IsPlainIdentifier(name) || IsReservedWord(name)) return false;
  return !IsFunctionName(dialect, name);
}

std::string SchemaSwitchSql(const Dialect& dialect, std::string_view schema) {
  const std::string name(schema);
  switch (GrammarOf(dialect)) {
    case SqlGrammar::kOracle:
      return "ALTER SESSION SET CURRENT_SCHEMA=" + name;
    case SqlGrammar::kPostgres:
      // Unquoted, so that it folds to lower case like every unquoted name of
      // the statement.
      return "SET search_path TO " + name;
    case SqlGrammar::kSqlite:
      return {};  // a database file has one schema
    case SqlGrammar::kMysql:
    case SqlGrammar::kSqlServer:
    case SqlGrammar::kGeneric:
      break;
  }
  // The SQL standard's statement. A DBMS that refuses it fails the schema
  // switch, rather than running the statement against some other schema.
  return "SET SCHEMA " + name;
}

SqlLexer::SqlLexer(const Dialect& dialect, std::string_view text)
    : grammar_(GrammarOf(dialect)),
      odbc_(dialect.kind == SqlDialect::kOdbc),
      noscan_(dialect.noscan),
      backslash_in_plain_(grammar_ == SqlGrammar::kPostgres &&
                          !dialect.standard_conforming_strings),
      encoding_(EncodingOf(dialect)),
      text_(text) {}

std::size_t SqlLexer::CharLength(std::size_t i) const {
  const int c = At(i);
  if (encoding_ == kBytes || c < 0x80) return 1;
  std::size_t length = 2;
  switch (encoding_) {
    case kSjis:
      if (c >= 0xA1 && c <= 0xDF) length = 1;  // half-width kana
      break;
    case kGb18030:
      if (At(i + 1) >= '0' && At(i + 1) <= '9') length = 4;
      break;
    case kJohab:
      if (c == 0x8F) length = 3;
      break;
    default:
      break;
  }
  return std::min(length, text_.size() - i);
}

void SqlLexer::Enter(SqlContext context, char closer, std::size_t* length,
                     std::size_t mark_length) {
  state_.context = context;
  state_.closer = closer;
  state_.depth = context == SqlContext::kBlockComment ? 1 : 0;
  state_.driver_escapes = false;
  *length = mark_length;
}

// A dollar quote's opening at `i`: "$$" or "$tag$", the tag a name without "$".
// The server reads a tag after converting the text from the client
// encoding, so a character beyond ASCII is a tag letter whatever its later
// bytes ($表$ is a tag, though 表 is 95 5C in SJIS).
bool SqlLexer::ReadsDollarTag(std::size_t i, std::size_t* tag_length) const {
  const auto tag_char = [&](std::size_t k, bool first) -> std::size_t {
    const int ch = At(k);
    if (ch >= 0x80) return CharLength(k);
    return IsAsciiLetter(ch) || ch == '_' || (!first && IsAsciiDigit(ch)) ? 1 : 0;
  };
  std::size_t j = i + 1;
  if (At(j) != '$') {
    if (tag_char(j, true) == 0) return false;
    for (std::size_t n; (n = tag_char(j, j == i + 1)) != 0;) j += n;
    if (At(j) != '$') return false;
  }
  *tag_length = j + 1 - i;
  return true;
}

// Whether the name characters before `i` are a number (1, 1.5): servers
// before PostgreSQL 15 read 1E'..' as 1 and an E'..' literal, later ones
// refuse it.
bool SqlLexer::EndsNumber(std::size_t i) const {
  std::size_t start = i;
  while (start > 0 && (IsAsciiDigit(At(start - 1)) || At(start - 1) == '.')) --start;
  if (start == i || (start > 0 && ContinuesName(At(start - 1)))) return false;
  return IsAsciiDigit(At(start)) || IsAsciiDigit(At(start + 1));
}

// psqlODBC's view of a "$" in code differs from the server's: its dollar
// tags are letters and digits only, and its names start with a letter or
// digit, so "$a_b$" opens no quote to it and "_$t$" opens one.
bool SqlLexer::DriverTagDiffers(std::size_t i) const {
  std::size_t tag_length = 0;
  if (!after_name_char_) {
    if (!ReadsDollarTag(i, &tag_length)) return false;
    // The driver takes bytes beyond ASCII into a tag, but not an ASCII byte
    // that ends a character ($表$ in SJIS, 表 is 95 5C).
    const std::string_view tag = text_.substr(i + 1, tag_length - 2);
    return std::any_of(tag.begin(), tag.end(), [](char c) {
      return c == '_' ||
             (static_cast<unsigned char>(c) < 0x80 && !IsAsciiLetter(c) && !IsAsciiDigit(c));
    });
  }
  std::size_t start = i;
  while (start > 0 && ContinuesName(At(start - 1))) --start;
  return At(start) == '_' || At(start) == '$';
}

SqlMark SqlLexer::StepCode(std::size_t* length) {
  const std::size_t i = pos_;
  const int c = At(i);
  const int next = At(i + 1);
  const bool prefix_free = !after_name_char_;  // a quote here is not a name's suffix
  SqlMark mark = SqlMark::kNone;

  if (odbc_) {
    if (!noscan_ && (c == '{' || c == '}')) {
      Enter(SqlContext::kUnknown, 0, length, 1);
      return mark;
    }
    if (c == '?') return SqlMark::kBind;
  }
  if (c == '-' && next == '-') {
    // MySQL takes "--" as a comment only before a blank or a control byte.
    if (grammar_ != SqlGrammar::kMysql || At(i + 2) <= ' ') {
      Enter(SqlContext::kLineComment, 0, length, 2);
      return mark;
    }
  }
  if (c == '/' && next == '*') {
    if (grammar_ == SqlGrammar::kMysql && (At(i + 2) == '!' || At(i + 2) == 'M')) {
      Enter(SqlContext::kUnknown, 0, length, 2);  // executed by the server
    } else {
      Enter(SqlContext::kBlockComment, 0, length, 2);
    }
    return mark;
  }
  if (c == ';') return SqlMark::kSemicolon;
  // psqlODBC replaces @@identity by NULL where it reads code, together with
  // the byte after it: past that, the server reads another text.
  if (odbc_ && grammar_ == SqlGrammar::kPostgres && c == '@' && next == '@') {
    Enter(SqlContext::kUnknown, 0, length, 2);
    return mark;
  }

  switch (grammar_) {
    case SqlGrammar::kSqlite:
      if (c == '\'') {
        Enter(SqlContext::kStringLiteral, '\'', length, 1);
      } else if (c == '"') {
        Enter(SqlContext::kQuotedName, '"', length, 1);
      } else if (c == '[') {
        Enter(SqlContext::kBracketName, ']', length, 1);
      } else if (c == '`') {
        Enter(SqlContext::kBacktickName, '`', length, 1);
      } else if (c == '?') {
        mark = SqlMark::kBind;
      } else if ((c == ':' || c == '@' || c == '#') && ContinuesName(next)) {
        mark = SqlMark::kBind;
      } else if (c == '$' && prefix_free && ContinuesName(next)) {
        mark = SqlMark::kBind;
      }
      break;
    case SqlGrammar::kPostgres: {
      const bool e_prefix = (c == 'E' || c == 'e') && next == '\'';
      const bool u_prefix = (c == 'U' || c == 'u') && next == '&';
      const bool bit_prefix = (c == 'B' || c == 'b' || c == 'X' || c == 'x') && next == '\'';
      std::size_t tag_length = 0;
      if (c == '\'') {
        Enter(backslash_in_plain_ ? SqlContext::kEscapeLiteral : SqlContext::kStringLiteral, '\'',
              length, 1);
        // psqlODBC takes any quote right after an E as E'...', also where
        // the E ends a word (LIKE'..', ELSE'..'), for which the server reads
        // a plain literal: the two agree only while no backslash is inside.
        state_.driver_escapes = odbc_ && !backslash_in_plain_ && after_name_char_ &&
                                (At(i - 1) == 'E' || At(i - 1) == 'e');
      } else if ((prefix_free || EndsNumber(i)) && e_prefix) {
        Enter(SqlContext::kEscapeLiteral, '\'', length, 2);
      } else if (prefix_free && u_prefix && At(i + 2) == '\'') {
        Enter(SqlContext::kOpaqueLiteral, '\'', length, 3);
      } else if (prefix_free && u_prefix && At(i + 2) == '"') {
        // A name whose escapes the server decodes first: U&"row\005Fto..."
        // names what the value does not spell.
        Enter(SqlContext::kOpaqueLiteral, '"', length, 3);
      } else if (prefix_free && bit_prefix) {
        Enter(SqlContext::kOpaqueLiteral, '\'', length, 2);
      } else if (c == '"') {
        Enter(SqlContext::kQuotedName, '"', length, 1);
      } else if (c == '$' && prefix_free && IsAsciiDigit(next)) {
        mark = SqlMark::kBind;
      } else if (odbc_ && c == '$' && DriverTagDiffers(i)) {
        Enter(SqlContext::kUnknown, 0, length, 1);
      } else if (c == '$' && prefix_free && ReadsDollarTag(i, &tag_length)) {
        Enter(SqlContext::kDollarQuoted, 0, length, tag_length);
        state_.tag = text_.substr(i, tag_length);
      }
      break;
    }
    case SqlGrammar::kOracle: {
      std::size_t q = i;
      if ((c == 'N' || c == 'n') && (next == 'Q' || next == 'q')) ++q;
      if (prefix_free && (At(q) == 'Q' || At(q) == 'q') && At(q + 1) == '\'') {
        const int open = At(q + 2);
        // A delimiter beyond ASCII is a character of several bytes, which
        // one closing byte cannot stand for.
        if (open == -1 || IsSpace(open) || open >= 0x80) {
          Enter(SqlContext::kUnknown, 0, length, 1);
          break;
        }
        const int close = open == '['   ? ']'
                          : open == '{' ? '}'
                          : open == '<' ? '>'
                          : open == '(' ? ')'
                                        : open;
        Enter(SqlContext::kAltQuoteLiteral, static_cast<char>(close), length, q + 3 - i);
      } else if (c == '\'') {
        Enter(SqlContext::kStringLiteral, '\'', length, 1);
      } else if (c == '"') {
        Enter(SqlContext::kQuotedName, '"', length, 1);
      } else if (c == ':' && (IsAsciiLetter(next) || IsAsciiDigit(next))) {
        mark = SqlMark::kBind;
      }
      break;
    }
    case SqlGrammar::kMysql:
      if (c == '\'' || c == '"') {
        Enter(SqlContext::kEscapeLiteral, static_cast<char>(c), length, 1);
      } else if (c == '`') {
        Enter(SqlContext::kBacktickName, '`', length, 1);
      } else if (c == '#') {
        Enter(SqlContext::kLineComment, 0, length, 1);
      }
      break;
    case SqlGrammar::kSqlServer:
      if (c == '\'') {
        Enter(SqlContext::kStringLiteral, '\'', length, 1);
      } else if (c == '"') {
        Enter(SqlContext::kQuotedName, '"', length, 1);
      } else if (c == '[') {
        Enter(SqlContext::kBracketName, ']', length, 1);
      }
      break;
    case SqlGrammar::kGeneric:
      if (c == '\'') {
        Enter(SqlContext::kStringLiteral, '\'', length, 1);
      } else if (c == '"') {
        Enter(SqlContext::kQuotedName, '"', length, 1);
      } else if (c == '[' || c == '`' || c == '$' || c == '#' || c == '\\' || c == '{' ||
                 c == '}') {
        Enter(SqlContext::kUnknown, 0, length, 1);
      }
      break;
  }
  return mark;
}

SqlMark SqlLexer::Step() {
  if (AtEnd()) return SqlMark::kNone;
  const std::size_t i = pos_;
  const int c = At(i);
  const int next = At(i + 1);
  std::size_t length = CharLength(i);
  SqlMark mark = SqlMark::kNone;
  // Drivers that know no comments (the SQLite one) track quotes and escape
  // clauses through them, and the SQLite one ends a statement at a ';'
  // there; psqlODBC may rewrite @@ there. A comment holding any of these is
  // read differently by the driver and the DBMS.
  const bool scanned_by_driver =
      odbc_ && (c == '{' || c == '}' || c == '\'' || c == '"' ||
                (grammar_ == SqlGrammar::kSqlite && c == ';') ||
                (grammar_ == SqlGrammar::kPostgres && c == '@' && next == '@'));
  const bool was_code = state_.context == SqlContext::kCode;

  switch (state_.context) {
    case SqlContext::kCode:
      if (length == 1) mark = StepCode(&length);
      break;
    case SqlContext::kEscapeLiteral:
      if (c == '\\') {
        // The DBMS's mode decides whether this is an escape at all.
        if (grammar_ == SqlGrammar::kMysql) {
          Enter(SqlContext::kUnknown, 0, &length, 1);
          break;
        }
        length = 1 + (next == -1 ? 0 : CharLength(i + 1));
        break;
      }
      [[fallthrough]];
    case SqlContext::kStringLiteral:
    case SqlContext::kOpaqueLiteral:
      if (c == '\\' && (grammar_ == SqlGrammar::kGeneric || state_.driver_escapes)) {
        Enter(SqlContext::kUnknown, 0, &length, 1);
      } else if (c == state_.closer) {
        if (next == state_.closer) {
          length = 2;
        } else {
          Enter(SqlContext::kCode, 0, &length, 1);
        }
      }
      break;
    case SqlContext::kQuotedName:
    case SqlContext::kBracketName:
    case SqlContext::kBacktickName: {
      // Doubled closers stay inside, except in Oracle's "..." and SQLite's [...].
      const bool doubles = !(grammar_ == SqlGrammar::kOracle && c == '"') &&
                           !(grammar_ == SqlGrammar::kSqlite && c == ']');
      // The SQLite driver need not know [...] or `...`, and then reads a
      // quote or a ';' in them.
      if (odbc_ && grammar_ == SqlGrammar::kSqlite && state_.context != SqlContext::kQuotedName &&
          (c == '\'' || c == '"' || c == ';')) {
        Enter(SqlContext::kUnknown, 0, &length, 1);
        break;
      }
      if (c == state_.closer) {
        if (doubles && next == state_.closer) {
          length = 2;
        } else {
          Enter(SqlContext::kCode, 0, &length, 1);
        }
      }
      break;
    }
    case SqlContext::kLineComment:
      // SQLite ends the comment at a line feed only.
      if (scanned_by_driver) {
        Enter(SqlContext::kUnknown, 0, &length, 1);
      } else if (c == '\n' || (c == '\r' && grammar_ != SqlGrammar::kSqlite)) {
        Enter(SqlContext::kCode, 0, &length, 1);
      }
      break;
    case SqlContext::kBlockComment:
      if (scanned_by_driver) {
        Enter(SqlContext::kUnknown, 0, &length, 1);
      } else if (c == '*' && next == '/') {
        length = 2;
        if (--state_.depth == 0) state_.context = SqlContext::kCode;
      } else if (c == '/' && next == '*') {
        length = 2;
        if (grammar_ == SqlGrammar::kPostgres || grammar_ == SqlGrammar::kSqlServer) {
          ++state_.depth;
        } else if (grammar_ == SqlGrammar::kGeneric) {
          Enter(SqlContext::kUnknown, 0, &length, 2);
        }
      }
      break;
    case SqlContext::kAltQuoteLiteral:
      // In a multi-byte character set (JA16SJIS, ZHS16GBK ...) a
      // character's second byte may be the closer (ゾ is 83 5D), and the
      // client's set is not known here: such a pair cannot be read for sure.
      if (c >= 0x80 && next == static_cast<unsigned char>(state_.closer)) {
        Enter(SqlContext::kUnknown, 0, &length, 1);
      } else if (c == state_.closer && next == '\'') {
        Enter(SqlContext::kCode, 0, &length, 2);
      }
      break;
    case SqlContext::kDollarQuoted:
      if (text_.substr(i, state_.tag.size()) == state_.tag) {
        length = state_.tag.size();
        state_.context = SqlContext::kCode;
        state_.tag = {};
      }
      break;
    case SqlContext::kUnknown:
      break;
  }
  // A unit read in code that continues a name makes a following quote its
  // suffix (TYPE'..' is no E'..' literal); a multibyte character is a name
  // character too.
  // On PostgreSQL "#" is an operator, so #E'..' is an E'..' literal.
  after_name_char_ = was_code && state_.context == SqlContext::kCode &&
                     (length > 1 || ContinuesName(c)) &&
                     !(grammar_ == SqlGrammar::kPostgres && c == '#');
  pos_ = std::min(i + std::max<std::size_t>(length, 1), text_.size());
  return mark;
}

void SqlLexer::SkipTo(std::size_t target) {
  while (pos_ < target && !AtEnd()) Step();
}

}  // namespace dbrunner
