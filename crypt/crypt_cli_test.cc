// Tests for the dbrunner-crypt commands as a user calls them: arguments,
// standard input, output, messages and exit statuses.
#include "crypt/crypt_cli.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "credentials/credential_file.h"
#include "credentials/hex_decrypt.h"
#include "crypt/credential_lock.h"
#include "tests/test_util.h"

#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace dbrunner {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::ReadFile;
using testing::ScopedTempDir;
using testing::WriteFile;

// What one RunCryptCommand call produced. The status starts at -1 so that a result never filled in
// cannot pass as kCryptExitOk, which is 0.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Reads a temporary file whole and then closes it. The rewind is needed because the command leaves
// the position at the end of what it wrote. After this call the FILE* is closed and must not be
// used again.
std::string Drain(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    text.append(buffer, got);
  }
  std::fclose(file);
  return text;
}

// Runs the command the way a shell would. `input` is written to `in` and rewound, so the command
// reads it from the start as its standard input. The default lock wait applies, and out and err
// are drained only after the call returns.
Result RunCrypt(const std::vector<std::string>& args, std::string_view input = "") {
  std::FILE* in = testing::TempFile();
  std::FILE* out = testing::TempFile();
  std::FILE* err = testing::TempFile();
  std::fwrite(input.data(), 1, input.size(), in);
  std::rewind(in);
  // These views point into the strings of `args`, which outlive the call.
  const std::vector<std::string_view> views(args.begin(), args.end());
  Result result;
  result.status = RunCryptCommand(views, in, out, err);
  std::fclose(in);
  result.out = Drain(out);
  result.err = Drain(err);
  return result;
}

// Looks up a single key the way a dbrunner run does, with one query whose first field is empty and
// whose number is 0. It returns the value of the single record that the lookup fills.
std::string ReadBack(const std::string& path, std::string_view key) {
  const CryptQuery query{"", key, 0};
  CryptRecord record;
  GetCryptValue(path, std::span(&query, 1), std::span(&record, 1));
  return record.value;
}

TEST(CryptCommand, EncryptAndDecryptRoundTrip) {
  // Cases are the empty text, one character, exactly one 8-character group, one character over a
  // group, the 96-character maximum, and quotes, a backslash, a high byte and a control byte.
  const std::string kTexts[] = {
      "", "a", "12345678", "123456789", std::string(96, 'x'), "p w;'\"\\\xE4\x01"};
  for (const std::string& text : kTexts) {
    SCOPED_TRACE(text);
    const Result encrypted = RunCrypt({"encrypt", text});
    ASSERT_EQ(encrypted.status, kCryptExitOk) << encrypted.err;
    // Drops the last character of the output, and the next check proves it was the newline.
    const std::string hex = encrypted.out.substr(0, encrypted.out.size() - 1);
    EXPECT_EQ(encrypted.out, hex + "\n");
    // Each started group of 8 characters becomes 16 hex digits. For example, 9 characters give
    // (9+7)/8 = 2 groups, which is 32 digits, and the empty text gives 0 digits.
    EXPECT_EQ(hex.size(), (text.size() + 7) / 8 * 16);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // The same through standard input, with either line end.
    EXPECT_EQ(RunCrypt({"encrypt", "-"}, text + "\r\nignored\n").out, encrypted.out);
    // A plain LF is stripped just as CR LF is above, where the text after the first line is never
    // read.
    EXPECT_EQ(RunCrypt({"encrypt", "-"}, text + "\n").out, encrypted.out);

    const Result decrypted = RunCrypt({"decrypt", hex});
    EXPECT_EQ(decrypted.status, kCryptExitOk);
    EXPECT_EQ(decrypted.out, text + "\n");
    EXPECT_EQ(decrypted.err, "");
  }
}

TEST(CryptCommand, DecryptReadsLikeDbrunnerAndSaysWhenTheTextIsOdd) {
  const std::string hex = EncryptHexString("abcdefgh");
  // Two digits beyond a whole group do not fail the command. The decrypted group is still printed
  // and the status stays OK, and only a note on err mentions the leftover digits.
  const Result partial = RunCrypt({"decrypt", hex + "12"});
  EXPECT_EQ(partial.status, kCryptExitOk);
  EXPECT_EQ(partial.out, "abcdefgh\n");
  EXPECT_NE(partial.err.find("note: the text is not whole 16-digit groups"), std::string::npos);
}

TEST(CryptCommand, RefusalsAndUsageErrors) {
  struct Row {
    std::vector<std::string> args;
    std::string input;
    std::string_view error;
  };
  // Each row is a usage error or a refusal. Each must exit with kCryptExitError, print nothing on
  // out, and give an error containing the row's text.
  const Row kRows[] = {
      {{}, "", "Usage: dbrunner-crypt COMMAND"},
      {{"frobnicate"}, "", "unknown command 'frobnicate'"},
      {{"encrypt"}, "", "usage: dbrunner-crypt encrypt TEXT|-"},
      {{"set", "kv.ini", "PASS"}, "", "usage: dbrunner-crypt set FILE KEY VALUE|-"},
      {{"show", "a", "b"}, "", "show takes one FILE"},
      {{"show", "--reveal"}, "", "show needs FILE"},
      {{"encrypt", std::string(97, 'x')}, "", "97 characters; dbrunner reads 96 at most"},
      {{"encrypt", "-"}, "a\0b\n"s, "zero byte"},
      {{"encrypt", "-"}, "", "nothing to read on standard input"},
      {{"show", "/nonexistent/kv.ini"}, "", "cannot read /nonexistent/kv.ini: no such file"},
      {{"check", "/"}, "", "cannot read /: it is a folder"},
      {{"set", "/", "PASS", "p"}, "", "cannot read /: it is a folder"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.args.empty() ? "" : row.args[0]);
    const Result result = RunCrypt(row.args, row.input);
    EXPECT_EQ(result.status, kCryptExitError);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(row.error), std::string::npos) << result.err;
  }
}

// Help is printed on out with an OK status. Only the commands that accept "-" mention standard
// input, and that is checked per row.
TEST(CryptCommand, HelpForTheProgramAndEachCommand) {
  struct Row {
    std::vector<std::string> args;
    std::string_view begins;
    bool mentions_standard_input;
  };
  const Row kRows[] = {
      {{"--help"}, "Usage: dbrunner-crypt COMMAND", true},
      {{"-h"}, "Usage: dbrunner-crypt COMMAND", true},
      {{"encrypt", "--help"}, "Usage: dbrunner-crypt encrypt TEXT|-", true},
      {{"decrypt", "--help"}, "Usage: dbrunner-crypt decrypt HEX", false},
      {{"set", "-h"}, "Usage: dbrunner-crypt set FILE KEY VALUE|-", true},
      {{"show", "--help"}, "Usage: dbrunner-crypt show FILE [--reveal]", false},
      {{"check", "--help"}, "Usage: dbrunner-crypt check FILE", false},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.args[0]);
    const Result result = RunCrypt(row.args);
    EXPECT_EQ(result.status, kCryptExitOk);
    EXPECT_EQ(result.out.rfind(row.begins, 0), 0u) << result.out;
    EXPECT_EQ(result.out.find("standard input") != std::string::npos, row.mentions_standard_input);
  }
  // Further on, "--help" is a value like any other.
  const Result value = RunCrypt({"set", "/nonexistent/kv.ini", "PASS", "--help"});
  EXPECT_EQ(value.status, kCryptExitError);
  EXPECT_EQ(value.out, "");
}

// Each test gets a fresh folder in which kv.ini does not exist yet.
class CryptFileCommand : public ::testing::Test {
 protected:
  // Apart from the lock file, which set leaves for the next one.
  std::size_t FilesInDir() const {
    std::size_t count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_.path())) {
      // The lock file is left out of the count, so a count of 1 means that only kv.ini is there
      // and no temporary file was left behind.
      if (entry.path() != LockFilePath(file_)) ++count;
    }
    return count;
  }

  ScopedTempDir dir_;
  // Declared after dir_, so it is initialised after the folder exists. Moving it above dir_ would
  // read a folder not yet made.
  const std::string file_ = dir_.File("kv.ini");
};

TEST_F(CryptFileCommand, SetCreatesReplacesAndAppends) {
  Result r = RunCrypt({"set", file_, "NET8", "sqlite:t.db"});
  EXPECT_EQ(r.status, kCryptExitOk) << r.err;
  EXPECT_EQ(r.out, file_ + ": created, with NET8 at line 2\n");
  // The value comes from standard input. The CR LF is stripped and the quotes are kept, as the
  // ReadBack of PASS below shows.
  r = RunCrypt({"set", file_, "PASS", "-"}, "pa ss;'\"\r\n");
  // The new record takes a header line at 3 and its value at 4.
  EXPECT_EQ(r.out, file_ + ": PASS added as a new record, its value at line 4\n");
  r = RunCrypt({"set", file_, "NET8", "sqlite:u.db"});
  // An existing key is rewritten on its own line and is not added a second time.
  EXPECT_EQ(r.out, file_ + ": NET8 replaced at line 2\n");
  EXPECT_EQ(ReadBack(file_, "NET8"), "sqlite:u.db");
  EXPECT_EQ(ReadBack(file_, "PASS"), "pa ss;'\"");
  EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(CryptFileCommand, RefusedSetLeavesTheFileUnchanged) {
  const std::string before = "KV;DB;x\r\n1;NET8;" + EncryptHexString("n") + "\r\n" +
                             "KV;DB;x\r\n0;OLD;" + EncryptHexString("o") + "\r\n";
  struct Row {
    std::vector<std::string> args;
    std::string input;
    std::string_view error;
  };
  // The limits shown are 96 characters for PASS, 40 for NET8 and 24 for DB_SYSTEM. The key must
  // match in case, and the DB_SYSTEM value may not hold '/', '\' or ':'.
  const Row kRows[] = {
      {{"set", file_, "PASS", std::string(97, 'p')}, "", "97 characters"},
      {{"set", file_, "NET8", std::string(41, 'n')}, "", "41 characters"},
      {{"set", file_, "Pass", "p"}, "", "KEY must be"},
      {{"set", file_, "PASS", "-"}, "a\0b\n"s, "zero byte"},
      {{"set", file_, "PASS", "p"}, "", "line 3: the record there answers every lookup"},
      {{"set", file_, "DB_SYSTEM", std::string(25, 'D')}, "", "25 characters, more than the 24"},
      {{"set", file_, "DB_SYSTEM", "../ORA"}, "", "the DB_SYSTEM value holds '/'"},
      {{"set", file_, "DB_SYSTEM", "a\\b"}, "", "the DB_SYSTEM value holds '\\'"},
      {{"set", file_, "DB_SYSTEM", "C:ORA"}, "", "the DB_SYSTEM value holds ':'"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.args[2]);
    // The file is rewritten for every row, so each refusal is checked against the same starting
    // contents.
    WriteFile(file_, before);
    const Result r = RunCrypt(row.args, row.input);
    EXPECT_EQ(r.status, kCryptExitError);
    // Every refusal starts with the program name and the file.
    EXPECT_EQ(r.err.rfind("dbrunner-crypt: " + file_ + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(row.error), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(file_), before);
    EXPECT_EQ(FilesInDir(), 1u);
  }
  // Nothing is created where the folder is a regular file.
  WriteFile(dir_.File("plain"), "");
  // One folder on the path is a regular file, so nothing can be created below it.
  const Result r = RunCrypt({"set", dir_.File("plain") + "/kv.ini", "PASS", "p"});
  EXPECT_EQ(r.status, kCryptExitError);
  EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
}

TEST_F(CryptFileCommand, CheckReportsWithPlacesAndExitStatus) {
  // "1;PASS;" is 7 characters, so the value starts at column 8. It is 16 hex digits followed by
  // "abc", 19 characters. The lower-case 'a' is value character 17, which is line character 24,
  // and 19 - 16 leaves 3 over.
  WriteFile(file_, "KV;DB;x\n1;PASS;" + EncryptHexString("p") + "abc\n");
  // The owner-only mode keeps the file's access rights out of the findings.
  fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write);
  Result r = RunCrypt({"check", file_});
  EXPECT_EQ(r.status, kCryptExitFindings);
  EXPECT_EQ(r.out, file_ +
                       ":2:8: the value text is not whole 16-digit groups of upper-case hex "
                       "digits: 'a' at character 24 is not one, and its 19 characters leave 3 "
                       "over, which dbrunner ignores\n");

  WriteFile(file_, "KV;DB;x\n0;PASS;\n");
  r = RunCrypt({"check", file_});
  EXPECT_EQ(r.status, kCryptExitFindings);
  EXPECT_EQ(r.out, file_ +
                       ":1: this record answers every lookup (NET8, LOGIN, PASS, DB_SYSTEM) "
                       "whatever its key: its number is 0\n");

  // The new file that set creates passes check with no chmod, so the mode set gives it raises no
  // finding.
  ASSERT_EQ(RunCrypt({"set", file_ + ".new", "PASS", "p"}).status, kCryptExitOk);
  r = RunCrypt({"check", file_ + ".new"});
  EXPECT_EQ(r.status, kCryptExitOk);
  EXPECT_EQ(r.out, file_ + ".new: nothing to report\n");
}

TEST_F(CryptFileCommand, RefusesAFifoWithoutWaitingForAWriter) {
#ifdef _WIN32
  GTEST_SKIP() << "no FIFOs in the file system";
#else
  // Opening a FIFO for reading would block until a writer appears. These commands must refuse it
  // by its type, without opening it, and return at once.
  ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
  const std::vector<std::string> kCommands[] = {
      {"set", file_, "PASS", "p"}, {"show", file_}, {"check", file_}};
  for (const std::vector<std::string>& args : kCommands) {
    SCOPED_TRACE(args[0]);
    const Result r = RunCrypt(args);
    EXPECT_EQ(r.status, kCryptExitError);
    EXPECT_EQ(r.err, "dbrunner-crypt: cannot read " + file_ +
                         ": it is not a regular file (a FIFO, socket or device); a credential "
                         "file must be a plain file\n");
  }
  // No lock file is held or left for a file that set refuses.
  EXPECT_FALSE(fs::exists(LockFilePath(file_)));
#endif
}

// A rename replaces one name of the file; the other names keep the old values.
TEST_F(CryptFileCommand, SetRefusesAndCheckReportsAFileWithOtherHardLinks) {
#ifdef _WIN32
  GTEST_SKIP() << "the runtime's file status counts one link on Windows";
#endif
  ASSERT_EQ(RunCrypt({"set", file_, "PASS", "old"}).status, kCryptExitOk);
  // Owner-only access keeps the mode out of check's findings, leaving only the link count.
  fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write);
  const std::string other = dir_.File("other.ini");
  fs::create_hard_link(file_, other);
  const std::string before = ReadFile(file_);

  Result r = RunCrypt({"set", other, "PASS", "new"});
  EXPECT_EQ(r.status, kCryptExitError);
  EXPECT_EQ(r.err, "dbrunner-crypt: cannot write " + other +
                       ": the file has 2 hard links; set replaces it by a rename, so the other "
                       "names would keep the old values. Replace the other names by symbolic "
                       "links to this file first; nothing was written\n");
  EXPECT_EQ(ReadFile(file_), before);
  EXPECT_EQ(ReadFile(other), before);
  // The link count is still 2, so no rename happened through either name.
  EXPECT_EQ(fs::hard_link_count(file_), 2u);

  r = RunCrypt({"check", file_});
  EXPECT_EQ(r.status, kCryptExitFindings);
  EXPECT_NE(r.out.find(file_ + ": the file has 2 hard links"), std::string::npos) << r.out;

  // Once the other name is a symbolic link, set writes through it.
  fs::remove(other);
  fs::create_symlink(file_, other);
  // ReadBack through file_ sees "new", so the write reached the file the link names rather than
  // replacing the link. The check that follows passes because file_ again has a single link.
  EXPECT_EQ(RunCrypt({"set", other, "PASS", "new"}).status, kCryptExitOk);
  EXPECT_EQ(ReadBack(file_, "PASS"), "new");
  EXPECT_EQ(RunCrypt({"check", file_}).status, kCryptExitOk);
}

#ifndef _WIN32
// Runs dbrunner-crypt with `args` in a child process as the user `user`; its exit status.
int RunCryptAs(const passwd& user, const std::vector<std::string>& args) {
  // In the child, supplementary groups are cleared first, then the group is set, then the user.
  // The group is changed while still root, since a non-root process could not change it after
  // setuid. Exit code 99 marks a failed switch, and the lock wait of 0 makes a held lock fail at
  // once. _exit skips the exit handlers of the test process that the child inherited.
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(user.pw_gid) != 0 || ::setuid(user.pw_uid) != 0)
      ::_exit(99);
    // Standard input, output and errors are /dev/null, so only the exit status reaches the parent.
    std::FILE* in = std::fopen("/dev/null", "r");
    std::FILE* out = std::fopen("/dev/null", "w");
    const std::vector<std::string_view> views(args.begin(), args.end());
    ::_exit(RunCryptCommand(views, in, out, out, std::chrono::milliseconds(0)));
  }
  int status = 0;
  // Returns -1 if the fork failed, if the wait failed, or if the child did not exit normally.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void GiveTo(const passwd& user, const std::string& path) {
  // Gives both the owner and the group to `user`, which is needed because the lock file test
  // compares both.
  ASSERT_EQ(::chown(path.c_str(), user.pw_uid, user.pw_gid), 0) << path;
}
#endif

TEST_F(CryptFileCommand, LockFileThatRootMadeLetsTheFileOwnerSetLater) {
#ifdef _WIN32
  GTEST_SKIP() << "no root";
#else
  const passwd* nobody = ::getpwnam("nobody");
  // Only root can hand the folder and file to another user and then run as that user.
  if (::geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  WriteFile(file_, "");
  GiveTo(*nobody, dir_.path().string());
  GiveTo(*nobody, file_);
  // Root runs this set. The lock file it creates must carry the credential file's owner and group,
  // or the owner's later set could not open the lock.
  ASSERT_EQ(RunCrypt({"set", file_, "PASS", "by root"}).status, kCryptExitOk);
  // `struct` is written here because `stat` also names the function.
  struct stat lock {};
  ASSERT_EQ(::stat(LockFilePath(file_).c_str(), &lock), 0);
  EXPECT_EQ(lock.st_uid, nobody->pw_uid);
  EXPECT_EQ(lock.st_gid, nobody->pw_gid);

  EXPECT_EQ(RunCryptAs(*nobody, {"set", file_, "PASS", "by its owner"}), kCryptExitOk);
  EXPECT_EQ(ReadBack(file_, "PASS"), "by its owner");
#endif
}

TEST_F(CryptFileCommand, SetInAFolderItCannotWriteLeavesNoLockFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps access rights in ACLs";
#else
  ASSERT_EQ(RunCrypt({"set", file_, "PASS", "old"}).status, kCryptExitOk);
  // The lock file is removed so that the test can show an unwritable folder gets no new lock file.
  fs::remove(LockFilePath(file_));
  const std::string before = ReadFile(file_);
  const std::vector<std::string> args = {"set", file_, "PASS", "new"};
  // Everyone may list and enter the folder, but no one may write in it.
  const fs::perms kReadOnly = fs::perms::owner_read | fs::perms::owner_exec |
                              fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;
  // Root ignores the folder's access rights, so the refusal can be seen only by running as the
  // owner, nobody.
  if (::geteuid() == 0) {
    // Root writes in any folder; the folder's owner does not.
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "needs the user nobody";
    GiveTo(*nobody, dir_.path().string());
    GiveTo(*nobody, file_);
    fs::permissions(dir_.path(), kReadOnly);
    EXPECT_EQ(RunCryptAs(*nobody, args), kCryptExitError);
  } else {
    fs::permissions(dir_.path(), kReadOnly);
    const Result r = RunCrypt(args);
    EXPECT_EQ(r.status, kCryptExitError);
    EXPECT_NE(r.err.find("cannot create files in the folder"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; nothing was written\n"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(LockFilePath(file_)));
  EXPECT_EQ(ReadFile(file_), before);
  // Gives the owner back full rights on the folder. Without write access, its entries could not be
  // deleted afterwards.
  fs::permissions(dir_.path(), fs::perms::owner_all);
#endif
}

TEST_F(CryptFileCommand, CheckReportsAFileOthersCanReadOrChange) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps access rights in ACLs";
#endif
  ASSERT_EQ(RunCrypt({"set", file_, "PASS", "p"}).status, kCryptExitOk);
  struct Row {
    fs::perms perms;
    std::string message;  // empty: nothing to report
  };
  using P = fs::perms;
  const std::string kRead = "; anyone who can read it can decrypt its values";
  const std::string kChange = "; anyone who can change it can send the password to a database";
  // The first three rows are owner-only modes, and exec bits alone do not count, so they raise
  // nothing. The rows after them are modes where group or others can read or change the file. When
  // they can do both, the messages are joined, and the reason for reading links to the reason for
  // changing.
  const Row kRows[] = {
      {P::owner_read | P::owner_write, ""},
      {P::owner_read, ""},
      {P::owner_all | P::group_exec | P::others_exec, ""},
      {P::owner_read | P::owner_write | P::group_read | P::others_read,
       "group or others can read this file (mode 0644)" + kRead},
      {P::owner_read | P::owner_write | P::others_read, "can read this file (mode 0604)" + kRead},
      {P::owner_read | P::owner_write | P::group_write,
       "can change this file (mode 0620)" + kChange},
      {P::owner_read | P::owner_write | P::group_read | P::group_write | P::others_read |
           P::others_write,
       "can read and change this file (mode 0666)" + kRead +
           ", since the key is built into "
           "dbrunner" +
           kChange},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.message);
    fs::permissions(file_, row.perms);
    const Result r = RunCrypt({"check", file_});
    if (row.message.empty()) {
      EXPECT_EQ(r.status, kCryptExitOk);
      EXPECT_EQ(r.out, file_ + ": nothing to report\n");
      continue;
    }
    EXPECT_EQ(r.status, kCryptExitFindings);
    // Each finding begins with the file and "group or others ", whatever the row's specific
    // wording after that.
    EXPECT_EQ(r.out.rfind(file_ + ": group or others ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(row.message), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(". Restrict it to its owner: chmod go-rwx " + file_ + "\n"),
              std::string::npos)
        << r.out;
  }
}

TEST(CryptCommand, DecryptPrintsWhatDbrunnerReadsOfALongText) {
  struct Row {
    std::size_t digits;
    bool cut;
  };
  // 384 digits still fit one entry line; a longer line is read in pieces.
  const Row kRows[] = {{192, false}, {200, false}, {208, true}, {384, true}};
  // 200 characters encrypt to 25 groups, which is 400 digits. Each row decrypts a prefix of that
  // text.
  const std::string hex = EncryptHexString(std::string(200, 'v'));
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.digits);
    const std::string text = hex.substr(0, row.digits);
    CryptRecord record;
    // The reference is dbrunner's own parsing of a one-record text in memory, and decrypt must
    // print what it returns.
    GetCryptValue("", "PASS", 0, "G;A;B\n1;PASS;" + text + "\n", record);
    // Each length reads as 96 characters. 192 digits are exactly 12 groups, at 200 the 8 extra
    // digits are ignored, and beyond 200 the text is cut to 200.
    ASSERT_EQ(record.value, std::string(96, 'v'));
    const Result r = RunCrypt({"decrypt", text});
    EXPECT_EQ(r.status, kCryptExitOk);
    EXPECT_EQ(r.out, record.value + "\n");
    EXPECT_EQ(r.err.find("note: the text has " + std::to_string(row.digits) +
                         " characters; dbrunner keeps the first 200") != std::string::npos,
              row.cut)
        << r.err;
  }
}

TEST_F(CryptFileCommand, SetWaitsForTheLockAndGivesUpAfterItsWait) {
  ASSERT_EQ(RunCrypt({"set", file_, "PASS", "old"}).status, kCryptExitOk);
  const std::string before = ReadFile(file_);
  {
    // Another set in the middle of its write, as far as this one can tell.
    CredentialLock held;
    std::string error;
    // With the lock held here, the set below finds it taken, as it would during another set's
    // write.
    ASSERT_TRUE(LockCredentialFile(file_, std::chrono::milliseconds(0), held, error)) << error;
    std::FILE* in = testing::TempFile();
    std::FILE* out = testing::TempFile();
    std::FILE* err = testing::TempFile();
    const std::vector<std::string_view> args = {"set", file_, "PASS", "new"};
    // The wait of 100 milliseconds appears as "0.1 seconds" in the message checked below.
    EXPECT_EQ(RunCryptCommand(args, in, out, err, std::chrono::milliseconds(100)), kCryptExitError);
    std::fclose(in);
    EXPECT_EQ(Drain(out), "");
    EXPECT_EQ(Drain(err), "dbrunner-crypt: cannot lock " + file_ +
                              ": no lock within 0.1 seconds: another dbrunner-crypt set holds '" +
                              LockFilePath(file_).string() + "'; nothing was written\n");
    EXPECT_EQ(ReadFile(file_), before);
  }
  // `held` was destroyed at the end of the block above, which releases the lock, so this set goes
  // through.
  EXPECT_EQ(RunCrypt({"set", file_, "PASS", "new"}).status, kCryptExitOk);
  EXPECT_EQ(ReadBack(file_, "PASS"), "new");
}

TEST_F(CryptFileCommand, SetRemovesTheTemporaryFilesOfKilledWriters) {
  ASSERT_EQ(RunCrypt({"set", file_, "PASS", "p"}).status, kCryptExitOk);
  // Stale names are "." plus the file name plus ".dbrunner-crypt-" plus a suffix of letters or
  // digits.
  const fs::path stale[] = {dir_.path() / ".kv.ini.dbrunner-crypt-Ab12yZ",
                            dir_.path() / ".kv.ini.dbrunner-crypt-123456789"};
  // Names that only look alike belong to someone else.
  const fs::path kept[] = {dir_.path() / ".kv.ini.dbrunner-crypt-old.bak",
                           dir_.path() / ".kv.ini.dbrunner-crypt-",
                           dir_.path() / ".other.ini.dbrunner-crypt-Ab12yZ",
                           dir_.path() / ".kv.ini.Ab12yZ", dir_.path() / "kv.ini.dbrunner-crypt-a"};
  for (const fs::path& path : stale) WriteFile(path, std::string(1000, 'x'));
  for (const fs::path& path : kept) WriteFile(path, "mine");
  // A set on a different key still removes the stale files, and it keeps the PASS record written
  // before.
  ASSERT_EQ(RunCrypt({"set", file_, "LOGIN", "u"}).status, kCryptExitOk);
  for (const fs::path& path : stale) EXPECT_FALSE(fs::exists(path)) << path;
  for (const fs::path& path : kept) EXPECT_EQ(ReadFile(path), "mine") << path;
  EXPECT_EQ(ReadBack(file_, "PASS"), "p");
  EXPECT_EQ(ReadBack(file_, "LOGIN"), "u");
}

}  // namespace
}  // namespace dbrunner
