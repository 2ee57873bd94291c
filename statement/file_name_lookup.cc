// The Windows file name rule on case-sensitive file systems.
#include "statement/file_name_lookup.h"

#include <filesystem>
#include <system_error>

namespace dbrunner {
namespace fs = std::filesystem;
namespace {

template <typename Char>
Char AsciiLower(Char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c;
}

// Bytes beyond ASCII are compared as they are: how they fold depends on a
// code page, and the names dbrunner builds differ in ASCII letters.
bool SameButForAsciiCase(const fs::path::string_type& a, const fs::path::string_type& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace

FoundFile FindFileIgnoringCase(const fs::path& path) {
  std::error_code ec;
  // Any entry of the exact name, even one that cannot be read, is the one
  // Windows would open.
  if (fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec) {
    return {NameMatch::kExact, path};
  }
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const fs::path::string_type name = path.filename().native();
  FoundFile found{NameMatch::kNone, path};
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!SameButForAsciiCase(it->path().filename().native(), name)) continue;
    if (found.match == NameMatch::kOtherCase) return {NameMatch::kAmbiguous, path};
    found = {NameMatch::kOtherCase, path.parent_path() / it->path().filename()};
  }
  return found;
}

}  // namespace dbrunner
