// The lock file beside a credential file, and the clean-up of stale
// temporary files under it.
#include "crypt/credential_lock.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX  // keeps std::min and std::max usable
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace dbrunner {
namespace fs = std::filesystem;
namespace {

constexpr std::chrono::milliseconds kLockPoll{20};

using NativeString = fs::path::string_type;

// "." + the file's name + `suffix`, in the platform's own characters, so a
// name Windows holds in UTF-16 is kept whole.
NativeString DotName(const fs::path& file, const char* suffix) {
  return fs::path(".").native() + file.filename().native() + fs::path(suffix).native();
}

template <typename Char>
bool IsAsciiAlnum(Char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string WaitText(std::chrono::milliseconds wait) {
  const auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(wait).count();
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return std::string(text) + (seconds == 1.0 ? " second" : " seconds");
}

}  // namespace

fs::path LockFilePath(const fs::path& file) {
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  return folder / DotName(file, ".dbrunner-crypt.lock");
}

fs::path::string_type TempFilePrefix(const fs::path& file) {
  return DotName(file, ".dbrunner-crypt-");
}

int RemoveStaleTempFiles(const fs::path& file) {
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  const NativeString prefix = TempFilePrefix(file);
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const NativeString name = it->path().filename().native();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    // Exactly our own naming: a user's ".kv.ini.dbrunner-crypt-old.bak" stays.
    bool ours = true;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) ours = ours && IsAsciiAlnum(name[i]);
    std::error_code ignored;
    if (!ours || !it->is_regular_file(ignored)) continue;
    if (fs::remove(it->path(), ignored)) ++removed;
  }
  return removed;
}

#ifdef _WIN32

CredentialLock::~CredentialLock() {
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
}

bool CredentialLock::held() const { return handle_ != nullptr; }

bool LockCredentialFile(const fs::path& file, std::chrono::milliseconds wait, CredentialLock& lock,
                        std::string& error) {
  const fs::path path = LockFilePath(file);
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = "cannot open the lock file '" + path.string() +
            "': " + std::system_category().message(static_cast<int>(GetLastError()));
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    OVERLAPPED whole{};
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &whole)) {
      break;
    }
    const DWORD code = GetLastError();
    if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) {
      CloseHandle(handle);
      error = "cannot lock '" + path.string() +
              "': " + std::system_category().message(static_cast<int>(code));
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      CloseHandle(handle);
      error = "no lock within " + WaitText(wait) + ": another dbrunner-crypt set holds '" +
              path.string() + "'";
      return false;
    }
    std::this_thread::sleep_for(kLockPoll);
  }
  if (lock.handle_ != nullptr) CloseHandle(static_cast<HANDLE>(lock.handle_));
  lock.handle_ = handle;
  return true;
}

#else

CredentialLock::~CredentialLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool CredentialLock::held() const { return fd_ >= 0; }

// flock rather than fcntl: its lock belongs to the open file, so nothing else
// in the process that opens and closes the lock file can drop it.
bool LockCredentialFile(const fs::path& file, std::chrono::milliseconds wait, CredentialLock& lock,
                        std::string& error) {
  const fs::path path = LockFilePath(file);
  // Where the temporary file cannot be made, a new lock file would only be
  // left behind by a set that writes nothing.
  const fs::path folder = path.parent_path();
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    error = "cannot create files in the folder '" + folder.string() +
            "': " + std::generic_category().message(errno);
    return false;
  }
  // Readable by all: it holds nothing, and flock needs no write access, so
  // every user who may replace the file can take turns on it.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int code = errno;
    error = "cannot open the lock file '" + path.string() +
            "': " + std::generic_category().message(code);
    // Made by another user, before the file changed owner or by an older
    // version run as root; only a person can tell that no set is using it.
    if (code == EACCES) error += " (another user made it; remove it while no set runs)";
    return false;
  }
  // A lock file that root made for someone else's file would otherwise shut
  // that file's owner out of every later set. Best effort: the lock still
  // works if the change of owner fails.
  struct stat owner {};
  if (::geteuid() == 0 && ::stat(file.c_str(), &owner) == 0) {
    [[maybe_unused]] const int ignored = ::fchown(fd, owner.st_uid, owner.st_gid);
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    if (code == EINTR) continue;
    if (code != EWOULDBLOCK) {
      ::close(fd);
      error = "cannot lock '" + path.string() + "': " + std::generic_category().message(code);
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      error = "no lock within " + WaitText(wait) + ": another dbrunner-crypt set holds '" +
              path.string() + "'";
      return false;
    }
    std::this_thread::sleep_for(kLockPoll);
  }
  if (lock.fd_ >= 0) ::close(lock.fd_);
  lock.fd_ = fd;
  return true;
}

#endif

}  // namespace dbrunner
