// dbrunner-crypt set as built, under concurrent writers, concurrent readers
// and kill -9: no update is lost, a reader sees a whole file, and no
// temporary file outlives the next set.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "credentials/credential_file.h"
#include "tests/test_util.h"

extern char** environ;

namespace dbrunner {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ScopedTempDir;
using testing::WriteFile;

const char* const kKeys[] = {"NET8", "LOGIN", "PASS", "DB_SYSTEM"};

// Starts `dbrunner-crypt set FILE KEY VALUE` in `dir` with its output discarded.
pid_t StartSet(const fs::path& dir, const std::string& key, const std::string& value) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string file = (dir / "kv.ini").string();
  std::vector<std::string> args = {DBRUNNER_CRYPT_BINARY, "set", file, key, value};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(failed, 0);
  return failed == 0 ? pid : -1;
}

int WaitExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Without reaping it, so that WaitExit still gets its status.
bool IsRunning(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

int RunSet(const fs::path& dir, const std::string& key, const std::string& value) {
  return WaitExit(StartSet(dir, key, value));
}

// The four values as a run reads them, in one pass over the file, in the
// order of kKeys.
std::vector<std::string> ReadValues(const std::string& path) {
  CryptRecord records[std::size(kLoginQueries)];
  GetCryptValue(path, kLoginQueries, records);
  std::vector<std::string> values;
  for (const CryptRecord& record : records) values.push_back(record.value);
  return values;
}

std::string ValueOfRound(const char* key, int round) {
  return std::string(key) + "-value-" + std::to_string(round);
}

// Everything in the folder apart from the credential file and its lock file.
std::vector<std::string> LeftOver(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name != "kv.ini" && name != ".kv.ini.dbrunner-crypt.lock") names.push_back(name);
  }
  return names;
}

TEST(CryptConcurrency, ConcurrentSetsLoseNothingAndReadersSeeWholeFiles) {
  ScopedTempDir dir;
  const std::string file = dir.File("kv.ini");
  WriteFile(file, "KORVALDEN;APP;x\n10;THEME;0011223344556677\n");
  for (const char* key : kKeys) ASSERT_EQ(RunSet(dir.path(), key, ValueOfRound(key, 0)), 0);

  constexpr int kRounds = 40;
  int reads = 0;
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE(round);
    std::vector<pid_t> writers;
    for (const char* key : kKeys)
      writers.push_back(StartSet(dir.path(), key, ValueOfRound(key, round)));
    // Read as dbrunner does while they write: every value is the one before
    // or the one being written, never a file cut short or half merged.
    for (bool running = true; running;) {
      running = false;
      for (const pid_t pid : writers) running = running || IsRunning(pid);
      const std::vector<std::string> values = ReadValues(file);
      ++reads;
      for (std::size_t k = 0; k < std::size(kKeys); ++k) {
        const char* key = kKeys[k];
        const std::string& value = values[k];
        ASSERT_TRUE(value == ValueOfRound(key, round - 1) || value == ValueOfRound(key, round))
            << key << " read as '" << value << "'";
      }
    }
    for (const pid_t pid : writers) ASSERT_EQ(WaitExit(pid), 0);
    const std::vector<std::string> values = ReadValues(file);
    for (std::size_t k = 0; k < std::size(kKeys); ++k) {
      EXPECT_EQ(values[k], ValueOfRound(kKeys[k], round)) << kKeys[k];
    }
    EXPECT_EQ(LeftOver(dir.path()), std::vector<std::string>{});
  }
  EXPECT_GE(reads, kRounds);
  EXPECT_EQ(ReadFile(file).substr(0, 42), "KORVALDEN;APP;x\n10;THEME;0011223344556677\n");
}

TEST(CryptConcurrency, KilledSetLeavesTheOldOrNewFileAndTheNextSetClearsUp) {
  ScopedTempDir dir;
  ScopedTempDir side;
  const std::string file = dir.File("kv.ini");
  // Records nobody looks up make the write take long enough to be killed in.
  std::string padding;
  for (int i = 0; i < 25000; ++i) {
    padding += "KORVALDEN;APP;x\n" + std::to_string(i + 100) + ";THEME;0011223344556677\n";
  }
  WriteFile(file, padding);
  for (const char* key : kKeys) ASSERT_EQ(RunSet(dir.path(), key, ValueOfRound(key, 0)), 0);

  std::mt19937 random(20261212);
  constexpr int kRounds = 30;
  int killed_with_temp_file = 0;
  int killed_after_rename = 0;
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE(round);
    const char* key = kKeys[round % 4];
    const std::string value = ValueOfRound(key, round);
    const std::string before = ReadFile(file);
    // The file an uninterrupted set makes of it, written on a copy; how long
    // that takes only chooses the moments to kill at.
    WriteFile(side.path() / "kv.ini", before);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunSet(side.path(), key, value), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string after_set = ReadFile(side.path() / "kv.ini");
    ASSERT_NE(after_set, before);

    const pid_t pid = StartSet(dir.path(), key, value);
    ASSERT_GT(pid, 0);
    // Every other round late, where the temporary file is written and
    // renamed after a long reading and planning.
    const long long micros = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
    std::uniform_int_distribution<long long> moment(round % 2 == 0 ? 0 : micros * 17 / 20,
                                                    micros * 21 / 20);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ::kill(pid, SIGKILL);
    WaitExit(pid);

    const std::string now = ReadFile(file);
    EXPECT_TRUE(now == before || now == after_set) << "a file of " << now.size() << " bytes";
    if (now == after_set) ++killed_after_rename;
    if (!LeftOver(dir.path()).empty()) ++killed_with_temp_file;

    // The next set starts from whichever it is and removes what was left.
    const std::string next = ValueOfRound(key, round + kRounds);
    ASSERT_EQ(RunSet(dir.path(), key, next), 0);
    EXPECT_EQ(LeftOver(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(ReadValues(file)[round % 4], next);
  }
  std::printf("of %d kills, %d left a temporary file behind and %d came after the rename\n",
              kRounds, killed_with_temp_file, killed_after_rename);
}

}  // namespace
}  // namespace dbrunner
