// Serialising the writers of one credential file, and clearing what a killed
// writer left behind.
#ifndef DBRUNNER_CRYPT_CREDENTIAL_LOCK_H_
#define DBRUNNER_CRYPT_CREDENTIAL_LOCK_H_

#include <chrono>
#include <filesystem>
#include <string>

namespace dbrunner {

// How long `set` waits for another `set` on the same file. A write takes
// milliseconds, so a longer wait means a writer that hangs, not a queue.
inline constexpr std::chrono::milliseconds kSetLockWait{10000};

// An exclusive lock on the lock file beside a credential file, held until the
// object is destroyed (or the process ends, however it ends).
//
// The lock is not taken on the credential file itself: every write replaces
// that file by a rename, so a lock on it would stay with the old file while
// the next writer opened the new one (and on Windows a handle held open on it
// would keep the rename from replacing it). The lock file is never removed:
// a writer waiting on a removed lock file would hold a lock nobody else sees.
class CredentialLock {
 public:
  CredentialLock() = default;
  ~CredentialLock();
  CredentialLock(const CredentialLock&) = delete;
  CredentialLock& operator=(const CredentialLock&) = delete;

  bool held() const;

 private:
  friend bool LockCredentialFile(const std::filesystem::path& file, std::chrono::milliseconds wait,
                                 CredentialLock& lock, std::string& error);
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// ".NAME.dbrunner-crypt.lock" in the folder of `file`.
std::filesystem::path LockFilePath(const std::filesystem::path& file);

// Takes the lock for `file` (the file a write replaces, links resolved),
// creating the lock file when missing, and waits up to `wait` for another
// holder. False, with a message in `error`, when the wait runs out or the lock
// file cannot be made.
bool LockCredentialFile(const std::filesystem::path& file, std::chrono::milliseconds wait,
                        CredentialLock& lock, std::string& error);

// The prefix of the temporary files a write of `file` creates in its folder:
// ".NAME.dbrunner-crypt-", followed by letters and digits.
std::filesystem::path::string_type TempFilePrefix(const std::filesystem::path& file);

// Removes the temporary files of `file` that earlier writers left behind when
// they were killed. Only under the lock: then no writer of ours is alive to
// own one. Returns how many were removed.
int RemoveStaleTempFiles(const std::filesystem::path& file);

}  // namespace dbrunner

#endif  // DBRUNNER_CRYPT_CREDENTIAL_LOCK_H_
