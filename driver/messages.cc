// One-line failure and notice reports on request.
#include "driver/messages.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace dbrunner {
namespace {

// Only these four count as blanks here; other control characters such as a form feed stay in the
// line.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string OneLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  bool pending_blank = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A break only sets pending_blank, so a run of breaks with blanks between them collapses to
    // one blank: "a \r\n\r\n  b" drops the blank after "a", skips "\n\r\n  " and gives "a b".
    if (c == '\r' || c == '\n') {
      // Drop the blanks before the break, and those that indent the next line.
      while (!line.empty() && IsBlank(line.back())) line.pop_back();
      while (i + 1 < text.size() && IsBlank(text[i + 1])) ++i;
      pending_blank = true;
      continue;
    }
    // A break before any text adds no blank, so the line never starts with one because of a break.
    if (pending_blank && !line.empty()) line += ' ';
    pending_blank = false;
    line += c;
  }
  while (!line.empty() && IsBlank(line.back())) line.pop_back();
  // Spaces and tabs before the first character are appended by the loop, so they go here;
  // all-blank text gives an empty string.
  const std::size_t first = line.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : line.substr(first);
}

void ReportFailure(std::FILE* messages, std::string_view stage, std::int32_t status,
                   std::string_view text) {
  if (messages == nullptr) return;
  const std::string line = OneLine(text);
  std::fprintf(messages, "dbrunner: %.*s: status %d: %s\n", static_cast<int>(stage.size()),
               stage.data(), static_cast<int>(status), line.c_str());
  std::fflush(messages);
}

void ReportNotice(std::FILE* messages, std::string_view text) {
  if (messages == nullptr) return;
  const std::string line = OneLine(text);
  std::fprintf(messages, "dbrunner: notice: %s\n", line.c_str());
  std::fflush(messages);
}

}  // namespace dbrunner
