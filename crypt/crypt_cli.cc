// dbrunner-crypt's commands: arguments, help texts, messages and exit statuses.
#include "crypt/crypt_cli.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "credentials/credential_format.h"
#include "credentials/hex_decrypt.h"
#include "crypt/credential_check.h"
#include "crypt/credential_lock.h"
#include "crypt/credential_writer.h"
#include "dbrunner_version.h"
#include "statement/statement_file.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace dbrunner {
namespace {

// Every message PrintError writes starts with this name. Its data() can be passed to %s because it
// views a whole string literal, which ends in a zero byte.
constexpr std::string_view kProgram = "dbrunner-crypt";

// Printed with fputs and never passed through HelpText, so it must not hold any {field}. It goes
// to standard error when no command is given, and to standard output when help is asked for.
constexpr const char* kMainHelp =
    "Usage: dbrunner-crypt COMMAND ARGUMENT...\n"
    "\n"
    "Writes, reads and checks the credential file that dbrunner takes its\n"
    "connection values from: NET8 (DbName), LOGIN, PASS and DB_SYSTEM (DbSys).\n"
    "\n"
    "Commands:\n"
    "  encrypt TEXT|-          print TEXT encrypted, as a credential file holds it\n"
    "  decrypt HEX             print the text dbrunner reads from HEX\n"
    "  set FILE KEY VALUE|-    write VALUE for KEY into FILE (created if missing)\n"
    "  show FILE [--reveal]    print what dbrunner reads from FILE, and where\n"
    "  check FILE              report what makes dbrunner read values not meant\n"
    "\n"
    "A TEXT or VALUE of \"-\" is read from standard input (one line, without its\n"
    "line end). That keeps a password out of the process list and out of the\n"
    "shell history, for example:\n"
    "  printf '%s\\n' \"$PASSWORD\" | dbrunner-crypt set kv.ini PASS -\n"
    "\n"
    "\"dbrunner-crypt COMMAND --help\" describes a command; --version prints the\n"
    "version.\n"
    "Exit status: 0 done; 1 check found something to report; 2 wrong usage or\n"
    "failure.\n";

// The help texts name the format's limits by fields that HelpText fills from
// credentials/credential_format.h, so a limit is written down once.
constexpr const char* kEncryptHelp =
    "Usage: dbrunner-crypt encrypt TEXT|-\n"
    "\n"
    "Prints TEXT encrypted the way dbrunner decrypts it: upper-case hex digits\n"
    "in whole groups of {group_digits}, the text padded with zero bytes. TEXT \"-\" is read\n"
    "from standard input (one line, without its line end), which keeps it out\n"
    "of the process list and the shell history. TEXT holds at most {value_chars}\n"
    "characters, the most a credential file value holds, and no zero byte.\n";

// {value_digits} and {group_digits} are filled by HelpText, the same constants Decrypt uses to cut
// and decode HEX.
constexpr const char* kDecryptHelp =
    "Usage: dbrunner-crypt decrypt HEX\n"
    "\n"
    "Prints the text dbrunner reads from the encrypted value HEX. Like dbrunner,\n"
    "it keeps the first {value_digits} characters of HEX, decodes every whole group\n"
    "of {group_digits} characters, whatever they are, and ignores a partial last\n"
    "group. A note on standard error says when HEX was cut, and when it is not\n"
    "whole groups of upper-case hex digits.\n";

// The order of steps this text describes (refuse, lock, clear stale temporary files, read, plan,
// rename) is the order Set follows.
constexpr const char* kSetHelp =
    "Usage: dbrunner-crypt set FILE KEY VALUE|-\n"
    "\n"
    "Writes VALUE, encrypted, as the value dbrunner reads for KEY (NET8, LOGIN,\n"
    "PASS or DB_SYSTEM). If a record of FILE answers the lookup of KEY, its\n"
    "value is replaced in place; otherwise a record is appended. FILE is\n"
    "created, readable by its owner only, when it does not exist.\n"
    "\n"
    "VALUE \"-\" reads the value from standard input (one line, without its\n"
    "line end), which keeps a password out of the process list and the shell\n"
    "history. A value holds at most {value_chars} characters (NET8 at most {dbname_chars}, the "
    "size of\n"
    "DbName; DB_SYSTEM at most {dbsys_chars}, without '/', '\\' or ':', since it names the\n"
    "statement file) and no zero byte.\n"
    "\n"
    "FILE is rewritten through a temporary file in its folder, so it is either\n"
    "updated whole or left as it was, also for a dbrunner run reading it.\n"
    "Every other line is kept byte for byte, and so are the file's line ends\n"
    "and permissions. Nothing is written when a record that answers every\n"
    "lookup comes first, or when a single last line would put an appended\n"
    "record out of step; \"check\" lists such traps.\n"
    "\n"
    "Set commands on one FILE take turns through the lock file\n"
    "\".FILE.dbrunner-crypt.lock\" beside it, which stays there. A set that\n"
    "cannot get the lock within 10 seconds writes nothing and exits with 2.\n"
    "Each set removes the temporary files that killed sets left behind.\n"
    "\n"
    "FILE must be a regular file with one name: a FIFO or device is refused,\n"
    "and so is a file with other hard links, which the rename would leave\n"
    "with the old values (make them symbolic links to FILE instead).\n";

// The masking and \xNN display described here are done by ShowCredentialBytes; Show only chooses
// the file and the reveal flag.
constexpr const char* kShowHelp =
    "Usage: dbrunner-crypt show FILE [--reveal]\n"
    "\n"
    "Prints, for each value dbrunner looks up (NET8, LOGIN, PASS, DB_SYSTEM, in\n"
    "this order), the value it reads from FILE and the line that holds it, or\n"
    "that no record answers. The password is masked unless --reveal is given.\n"
    "Control characters are shown as \\xNN. A NET8 value longer than {dbname_chars}\n"
    "characters is marked: dbrunner leaves DbName empty then.\n";

// The exit statuses listed here are the values Check returns: kCryptExitOk, kCryptExitFindings, or
// kCryptExitError from ReadExisting.
constexpr const char* kCheckHelp =
    "Usage: dbrunner-crypt check FILE\n"
    "\n"
    "Reports, with line numbers, what makes dbrunner read values the author of\n"
    "FILE did not mean:\n"
    "  - records that answer every lookup, whatever their key: number 0, a\n"
    "    number field without digits or a multiple of 2^32, a group line with\n"
    "    fewer than two ';'\n"
    "  - records never read because an earlier record answers their lookup\n"
    "  - keys that differ from NET8, LOGIN, PASS, DB_SYSTEM in case or blanks\n"
    "  - a single last line (records are pairs of lines)\n"
    "  - lines too long for dbrunner (a group line holds {group_line_chars} characters, an\n"
    "    entry line {entry_line_chars}, line end included), which put every later line out of\n"
    "    step; lines holding a zero byte; a Ctrl-Z that hides what follows\n"
    "  - value texts that are not whole {group_digits}-digit groups of upper-case hex\n"
    "    digits or longer than {value_digits} characters, and a last line without line end\n"
    "  - a NET8 value longer than DbName's {dbname_chars} characters\n"
    "  - a DB_SYSTEM value that names no statement file: longer than {dbsys_chars}\n"
    "    characters, or holding '/', '\\' or ':'\n"
    "On Linux it also reports a FILE that group or others can read or change:\n"
    "the key is built into dbrunner, so anyone who can read FILE can decrypt it.\n"
    "It also reports a FILE with more than one hard link, which set refuses.\n"
    "Exit status: 0 nothing to report; 1 something reported; 2 FILE cannot be\n"
    "read.\n";

// Carries the streams and the lock wait that RunCryptCommand was given, so each command reads and
// writes these rather than the process's standard streams.
struct Io {
  std::FILE* in;
  std::FILE* out;
  std::FILE* err;
  std::chrono::milliseconds lock_wait;
};

void PrintError(const Io& io, const std::string& message) {
  std::fprintf(io.err, "%s: %s\n", kProgram.data(), message.c_str());
}

// Replaces every occurrence of each {field} with its constant's decimal value. After a replacement
// the search resumes at the inserted digits, which hold no '{', so it moves on to the next
// occurrence. A field not in kFields stays as written.
std::string HelpText(std::string_view text) {
  static constexpr struct {
    std::string_view field;
    std::size_t value;
  } kFields[] = {
      {"{value_chars}", kMaxValueChars},          {"{dbname_chars}", kDbNameMaxChars},
      {"{group_line_chars}", kGroupLineMaxChars}, {"{entry_line_chars}", kEntryLineMaxChars},
      {"{value_digits}", kCryptFieldMaxChars},    {"{group_digits}", kHexGroupDigits},
      {"{dbsys_chars}", kDbSysMaxChars},
  };
  std::string help(text);
  for (const auto& [field, value] : kFields) {
    for (std::size_t at = help.find(field); at != std::string::npos; at = help.find(field, at)) {
      help.replace(at, field.size(), std::to_string(value));
    }
  }
  return help;
}

// Only these two spellings count; RunCryptCommand also accepts "help" as a command.
bool IsHelp(std::string_view arg) { return arg == "--help" || arg == "-h"; }

// Longer input than this is no credential value; reading stops there.
constexpr std::size_t kMaxInputChars = 4096;

// One line of `in` without its line end (LF or CR LF). False when `in` holds
// nothing at all.
bool ReadInputLine(std::FILE* in, std::string& line) {
  // Stops at LF, at end of input, or once the line holds kMaxInputChars + 1 characters; any input
  // after that is left unread. A line that long is still longer than any value, so it is refused
  // later rather than silently cut to a length that fits.
  line.clear();
  bool any = false;
  for (int c = std::fgetc(in); c != EOF && line.size() <= kMaxInputChars; c = std::fgetc(in)) {
    any = true;
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
  }
  // Drops one trailing CR, so CR LF input gives the same value as LF input. A CR right before end
  // of input is dropped as well.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // `any` is set by the LF of an empty line, so "\n" gives an empty value. Only input with no
  // bytes at all fails.
  return any;
}

// The argument itself, or the line read from standard input for "-".
bool TextArgument(std::string_view arg, const Io& io, std::string& text) {
  // Any argument other than exactly "-" is taken literally, including an empty one.
  if (arg != "-") {
    text.assign(arg);
    return true;
  }
  if (ReadInputLine(io.in, text)) return true;
  PrintError(io, "nothing to read on standard input");
  return false;
}

// True for an empty text: its size is a multiple of the group size, and all_of holds on no
// characters.
bool IsHexValue(std::string_view hex) {
  return hex.size() % kHexGroupDigits == 0 && std::all_of(hex.begin(), hex.end(), IsUpperHexDigit);
}

// CheckValueFits runs before encrypting, so no hex is printed for a text that a credential file
// could not hold.
int Encrypt(const std::vector<std::string_view>& args, const Io& io) {
  std::string text;
  if (!TextArgument(args[0], io, text)) return kCryptExitError;
  std::string error;
  if (!CheckValueFits(text, error)) {
    PrintError(io, error);
    return kCryptExitError;
  }
  std::fprintf(io.out, "%s\n", EncryptHexString(text).c_str());
  return kCryptExitOk;
}

int Decrypt(const std::vector<std::string_view>& args, const Io& io) {
  std::string_view hex = args[0];
  // The value field of a record holds no more than this.
  if (hex.size() > kCryptFieldMaxChars) {
    PrintError(io, "note: the text has " + std::to_string(hex.size()) +
                       " characters; dbrunner keeps the first " +
                       std::to_string(kCryptFieldMaxChars) + " of a value and decodes their " +
                       std::to_string(kCryptFieldMaxChars / kHexGroupDigits) +
                       " whole groups, so the rest is cut off here too");
    // Cuts to the whole groups that fit in kCryptFieldMaxChars characters; a partial last group
    // would be ignored when decoding anyway.
    hex = hex.substr(0, kCryptFieldMaxChars / kHexGroupDigits * kHexGroupDigits);
  }
  const std::string plain = DecryptHexString(hex);
  // This tests the text after it was cut, so a long HEX whose kept part is well formed gets only
  // the first note.
  if (!IsHexValue(hex)) {
    PrintError(io,
               "note: the text is not whole 16-digit groups of upper-case hex digits; this "
               "is what dbrunner reads from it all the same");
  }
  // fwrite writes the decoded text whole, zero bytes included, where %s would stop at the first
  // one.
  std::fwrite(plain.data(), 1, plain.size(), io.out);
  std::fputc('\n', io.out);
  return kCryptExitOk;
}

// Every refusal that needs only the arguments and the file's type runs before the lock is taken,
// so a refused set never creates a lock file. The read and the rename both happen while the lock
// is held.
int Set(const std::vector<std::string_view>& args, const Io& io) {
  const std::string file(args[0]);
  std::string value;
  if (!TextArgument(args[2], io, value)) return kCryptExitError;

  std::string error;
  // The comparison is exact, so a misspelled key such as "db_system" skips this check and is
  // refused by PlanSetValue as a key dbrunner does not read.
  if (args[1] == "DB_SYSTEM") {
    if (const std::optional<std::string> refusal = DbSysRefusal(value)) {
      PrintError(io, file + ": " + *refusal + "; nothing was written");
      return kCryptExitError;
    }
  }
  std::filesystem::path target;
  if (!ResolveWriteTarget(file, target, error)) {
    PrintError(io, "cannot write " + file + ": " + error);
    return kCryptExitError;
  }
  // Before a lock file is made beside something that is no credential file.
  std::error_code ec;
  // `ec` is not examined: a failed status counts as not existing, which lets the set go on to the
  // later steps.
  const std::filesystem::file_status target_status = std::filesystem::status(target, ec);
  if (std::filesystem::exists(target_status) && !std::filesystem::is_regular_file(target_status)) {
    PrintError(io, "cannot read " + file + ": " + NotRegularFileText(target_status));
    return kCryptExitError;
  }
  if (const std::optional<std::string> links = HardLinkFinding(target)) {
    PrintError(io, "cannot write " + file + ": " + *links + "; nothing was written");
    return kCryptExitError;
  }
  // From the read to the rename, so that a concurrent set starts from the
  // file this one wrote instead of writing its own edit of the old one.
  CredentialLock lock;
  // Locking `target` rather than `file` makes sets that reach one file through different symbolic
  // links wait for each other.
  if (!LockCredentialFile(target, io.lock_wait, lock, error)) {
    PrintError(io, "cannot lock " + file + ": " + error + "; nothing was written");
    return kCryptExitError;
  }
  // This runs only while the lock is held, and writers hold the lock during ReplaceFileContents,
  // so no set is writing a temporary file at this point.
  RemoveStaleTempFiles(target);

  std::string bytes;
  // The read and the replace use `file`, not `target`; ReplaceFileContents follows a symbolic link
  // itself, as its test shows.
  const ReadStatus status = ReadWholeFile(file, bytes, error);
  if (status == ReadStatus::kFailed) {
    PrintError(io, "cannot read " + file + ": " + error);
    return kCryptExitError;
  }
  std::optional<std::string> raw;
  // kMissing leaves `raw` empty, which PlanSetValue treats as a file not yet there. An existing
  // empty file is read as "", and the messages below differ between the two cases.
  if (status == ReadStatus::kRead) raw = std::move(bytes);

  SetPlan plan;
  if (!PlanSetValue(raw, args[1], value, plan, error)) {
    PrintError(io, file + ": " + error + (raw ? "" : "; nothing was written"));
    return kCryptExitError;
  }
  if (!ReplaceFileContents(file, plan.bytes, error)) {
    PrintError(io, "cannot write " + file + ": " + error +
                       (raw ? "; the file is left unchanged" : "; nothing was written"));
    return kCryptExitError;
  }
  const std::string key(args[1]);
  const std::string line = std::to_string(plan.line);
  std::string done;
  if (!raw) {
    done = file + ": created, with " + key + " at line " + line;
  } else if (plan.appended) {
    done = file + ": " + key + " added as a new record, its value at line " + line;
  } else {
    done = file + ": " + key + " replaced at line " + line;
  }
  std::fprintf(io.out, "%s\n", done.c_str());
  return kCryptExitOk;
}

// Reads FILE for show and check, which need it to exist.
bool ReadExisting(const std::string& file, const Io& io, std::string& bytes) {
  std::string error;
  switch (ReadWholeFile(file, bytes, error)) {
    case ReadStatus::kRead:
      return true;
    case ReadStatus::kMissing:
      error = "no such file";
      break;
    case ReadStatus::kFailed:
      break;
  }
  PrintError(io, "cannot read " + file + ": " + error);
  return false;
}

// --reveal is accepted before or after FILE. Any second argument other than --reveal is rejected,
// even though RunCryptCommand lets two arguments through.
int Show(const std::vector<std::string_view>& args, const Io& io) {
  bool reveal = false;
  std::optional<std::string> file;
  for (const std::string_view arg : args) {
    if (arg == "--reveal") {
      reveal = true;
    } else if (!file) {
      file = std::string(arg);
    } else {
      PrintError(io, "show takes one FILE; see 'dbrunner-crypt show --help'");
      return kCryptExitError;
    }
  }
  if (!file) {
    PrintError(io, "show needs FILE; see 'dbrunner-crypt show --help'");
    return kCryptExitError;
  }
  std::string bytes;
  if (!ReadExisting(*file, io, bytes)) return kCryptExitError;
  ShowCredentialBytes(bytes, reveal, io.out);
  return kCryptExitOk;
}

// The key that decrypts the values is built into dbrunner, so the file's
// permissions are what protects them. Windows keeps access in ACLs, which the
// README shows how to restrict; nothing is reported there.
std::optional<std::string> PermissionFinding(const std::string& file) {
#ifdef _WIN32
  static_cast<void>(file);
  return std::nullopt;
#else
  struct stat info;
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  const bool readable = (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
  const bool writable = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (!readable && !writable) return std::nullopt;
  char mode[8];
  // The mode is printed in octal with four digits: a 0644 file shows "mode 0644" and, being only
  // readable by others, gets "can read" and the decryption warning only.
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  std::string message = "group or others can ";
  message += readable && writable ? "read and change" : readable ? "read" : "change";
  message += " this file (mode " + std::string(mode) + ")";
  if (readable) {
    message +=
        "; anyone who can read it can decrypt its values, since the key is built into "
        "dbrunner";
  }
  if (writable)
    message += "; anyone who can change it can send the password to a database of theirs";
  message += ". Restrict it to its owner: chmod go-rwx " + file;
  return message;
#endif
}

// The permission and hard link findings come before the file's findings and also lead to exit
// status 1, so "nothing to report" needs all three to be empty.
int Check(const std::vector<std::string_view>& args, const Io& io) {
  const std::string file(args[0]);
  std::string bytes;
  if (!ReadExisting(file, io, bytes)) return kCryptExitError;
  const std::optional<std::string> permissions = PermissionFinding(file);
  if (permissions) std::fprintf(io.out, "%s: %s\n", file.c_str(), permissions->c_str());
  const std::optional<std::string> links = HardLinkFinding(file);
  if (links) std::fprintf(io.out, "%s: %s\n", file.c_str(), links->c_str());
  std::vector<Finding> findings;
  CheckCredentialBytes(bytes, findings);
  for (const Finding& finding : findings) {
    // FILE:LINE: or FILE:LINE:CHARACTER:, as compilers write it, for editors to follow.
    std::string place = file + ":" + std::to_string(finding.line);
    // Column 1 is left out, so a finding at the start of a line prints FILE:LINE:.
    if (finding.column > 1) place += ":" + std::to_string(finding.column);
    std::fprintf(io.out, "%s: %s\n", place.c_str(), finding.message.c_str());
  }
  if (findings.empty() && !permissions && !links) {
    std::fprintf(io.out, "%s: nothing to report\n", file.c_str());
    return kCryptExitOk;
  }
  return kCryptExitFindings;
}

// min_args and max_args bound the number of arguments after the command name; `arguments` is the
// text printed when that number is wrong.
struct Command {
  std::string_view name;
  std::string_view arguments;  // as the usage line names them
  std::size_t min_args;
  std::size_t max_args;
  const char* help;
  int (*run)(const std::vector<std::string_view>& args, const Io& io);
};

// Looked up by exact name with find_if, so the order of entries only sets the order of the search.
constexpr Command kCommands[] = {
    {"encrypt", "TEXT|-", 1, 1, kEncryptHelp, Encrypt},
    {"decrypt", "HEX", 1, 1, kDecryptHelp, Decrypt},
    {"set", "FILE KEY VALUE|-", 3, 3, kSetHelp, Set},
    {"show", "FILE [--reveal]", 1, 2, kShowHelp, Show},
    {"check", "FILE", 1, 1, kCheckHelp, Check},
};

}  // namespace

int RunCryptCommand(const std::vector<std::string_view>& args, std::FILE* in, std::FILE* out,
                    std::FILE* err, std::chrono::milliseconds lock_wait) {
  const Io io{in, out, err, lock_wait};
  // Run with no arguments, the program prints the main help to standard error and exits with the
  // usage-error status.
  if (args.empty()) {
    std::fputs(kMainHelp, err);
    return kCryptExitError;
  }
  if (IsHelp(args[0]) || args[0] == "help") {
    std::fputs(kMainHelp, out);
    return kCryptExitOk;
  }
  if (args[0] == "--version") {
    std::fprintf(out, "%s %s\n", kProgram.data(), kVersion);
    return kCryptExitOk;
  }
  const auto command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                    [&](const Command& c) { return c.name == args[0]; });
  if (command == std::end(kCommands)) {
    PrintError(io, "unknown command '" + std::string(args[0]) + "'; see 'dbrunner-crypt --help'");
    return kCryptExitError;
  }
  // `rest` drops the command name, so each command's args[0] is its first argument.
  const std::vector<std::string_view> rest(args.begin() + 1, args.end());
  // Only in first place: a value of "--help" further on is a value.
  if (!rest.empty() && IsHelp(rest[0])) {
    std::fputs(HelpText(command->help).c_str(), out);
    return kCryptExitOk;
  }
  // The argument count is checked only after the help check, so "set --help" works without set's
  // three arguments.
  if (rest.size() < command->min_args || rest.size() > command->max_args) {
    PrintError(io, "usage: dbrunner-crypt " + std::string(command->name) + " " +
                       std::string(command->arguments) + "; see 'dbrunner-crypt " +
                       std::string(command->name) + " --help'");
    return kCryptExitError;
  }
  return command->run(rest, io);
}

}  // namespace dbrunner
