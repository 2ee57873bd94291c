// Opening and reading files with the C library, which opens the same names on
// every platform.
#include "common/file.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace dbrunner {
namespace {

// unique_ptr calls this only for a non-null pointer, so fclose never gets nullptr; its result is
// ignored because reading is over by then.
struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

std::optional<std::string> ReadAll(FileHandle file) {
  // Takes ownership of the handle; a failed open arrives as nullptr and gives nullopt.
  if (!file) return std::nullopt;
  std::string content;
  char chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;) {
    content.append(chunk, n);
  }
  // fread gives 0 both at the end and on an error; ferror tells them apart, so a failed read is
  // never returned as a shorter text.
  if (std::ferror(file.get())) return std::nullopt;
  return content;
}

}  // namespace

#ifdef _WIN32
std::FILE* OpenRegularFile(const std::string& path) { return std::fopen(path.c_str(), "rb"); }
#else
std::FILE* OpenRegularFile(const std::string& path) {
  // Non-blocking only for the open itself, which then cannot wait on a FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  std::FILE* file = nullptr;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) {
    file = ::fdopen(fd, "rb");
  } else {
    errno = EINVAL;
  }
  if (file == nullptr) {
    // close may change errno, so the cause from fstat, fcntl or fdopen is kept for the caller.
    const int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return file;
}
#endif

std::optional<std::string> ReadWholeFile(const std::string& path) {
  return ReadAll(FileHandle(std::fopen(path.c_str(), "rb")));
}

std::optional<std::string> ReadWholeRegularFile(const std::string& path) {
  return ReadAll(FileHandle(OpenRegularFile(path)));
}

}  // namespace dbrunner
