// Reading a whole file with the C library, which opens the same names on
// every platform.
#include "common/file.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace dbrunner {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;
  std::string content;
  char chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;) {
    content.append(chunk, n);
  }
  if (std::ferror(file.get())) return std::nullopt;
  return content;
}

}  // namespace dbrunner
