// Reading a statement's kind from its leading keyword.
#include "db/statement_kind.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace dbrunner {
namespace {

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// A reader of the text's tokens that matter here: words, parentheses and
// everything else as single characters, with quoted texts and comments
// passed over.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // The next token: a word in upper case, or one character; empty at the end.
  std::string Next() {
    SkipBlanksAndComments();
    if (at_ >= text_.size()) return {};
    const char c = text_[at_];
    if (IsWordChar(c) && c != '$') {
      const std::size_t start = at_;
      while (at_ < text_.size() && IsWordChar(text_[at_])) ++at_;
      // E'...' reads backslash escapes; its quote follows the E directly.
      if (at_ - start == 1 && (c == 'E' || c == 'e') && at_ < text_.size() && text_[at_] == '\'') {
        SkipQuoted('\'', true);
        return "'";
      }
      std::string word(text_.substr(start, at_ - start));
      for (char& w : word) {
        if (w >= 'a' && w <= 'z') w = static_cast<char>(w - 'a' + 'A');
      }
      return word;
    }
    switch (c) {
      case '\'':
        SkipQuoted('\'', false);
        return "'";
      case '"':
        SkipQuoted('"', false);
        return "\"";
      case '`':
        SkipQuoted('`', false);
        return "`";
      case '[':
        SkipTo("]");
        return "[";
      case '$':
        SkipDollarQuoted();
        return "$";
      default:
        ++at_;
        return std::string(1, c);
    }
  }

 private:
  void SkipBlanksAndComments() {
    while (at_ < text_.size()) {
      if (IsBlank(text_[at_])) {
        ++at_;
      } else if (text_.compare(at_, 2, "--") == 0) {
        SkipTo("\n");
      } else if (text_.compare(at_, 2, "/*") == 0) {
        at_ += 2;
        SkipTo("*/");
      } else {
        return;
      }
    }
  }

  // Past `end`, or to the end of the text when it is missing.
  void SkipTo(std::string_view end) {
    const std::size_t found = text_.find(end, at_ + 1);
    at_ = found == std::string_view::npos ? text_.size() : found + end.size();
  }

  // Past the closing quote; a doubled quote stands for one, and with
  // `backslash` a backslash escapes the character after it.
  void SkipQuoted(char quote, bool backslash) {
    ++at_;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (backslash && c == '\\') {
        ++at_;
      } else if (c == quote) {
        if (at_ < text_.size() && text_[at_] == quote) {
          ++at_;
        } else {
          return;
        }
      }
    }
  }

  // $tag$ ... $tag$; a '$' that opens no such quote is one character.
  void SkipDollarQuoted() {
    std::size_t end = at_ + 1;
    while (end < text_.size() && IsWordChar(text_[end]) && text_[end] != '$') ++end;
    if (end >= text_.size() || text_[end] != '$') {
      ++at_;
      return;
    }
    const std::string_view tag = text_.substr(at_, end + 1 - at_);
    const std::size_t close = text_.find(tag, end + 1);
    at_ = close == std::string_view::npos ? text_.size() : close + tag.size();
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

StatementKind KindOfKeyword(std::string_view word) {
  if (word == "UPDATE") return StatementKind::kUpdate;
  if (word == "DELETE") return StatementKind::kDelete;
  return StatementKind::kOther;
}

bool IsMainKeyword(std::string_view word) {
  for (std::string_view main :
       {"SELECT", "INSERT", "UPDATE", "DELETE", "MERGE", "REPLACE", "VALUES", "TABLE"}) {
    if (word == main) return true;
  }
  return false;
}

}  // namespace

StatementKind KindOfStatement(std::string_view text) {
  Reader reader(text);
  std::string token = reader.Next();
  // A statement in parentheses is a query.
  if (token != "WITH") return KindOfKeyword(token);
  // The WITH clause's names, AS, MATERIALIZED, SEARCH and CYCLE clauses stand
  // outside parentheses, the queries inside: the first main keyword outside
  // them starts the statement proper.
  int depth = 0;
  for (token = reader.Next(); !token.empty(); token = reader.Next()) {
    if (token == "(") {
      ++depth;
    } else if (token == ")") {
      if (depth > 0) --depth;
    } else if (depth == 0 && IsMainKeyword(token)) {
      return KindOfKeyword(token);
    }
  }
  return StatementKind::kOther;
}

}  // namespace dbrunner
