// dbrunner-statements' commands: arguments, help texts, output and exit
// statuses.
#include "statements/statements_cli.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file.h"
#include "dbrunner_version.h"
#include "statement/parameters.h"
#include "statement/profile_reader.h"
#include "statement/statement_file.h"
#include "statements/dialect_adapter.h"
#include "statements/statement_against.h"
#include "statements/statement_check.h"
#include "statements/statement_scan.h"

namespace dbrunner {
namespace {

// data() can go to %s because the view spans a whole string literal, which ends in a NUL.
constexpr std::string_view kProgram = "dbrunner-statements";

// Printed to standard output when help is asked for and to standard error when no command is
// given.
constexpr const char* kMainHelp =
    "Usage: dbrunner-statements COMMAND ARGUMENT...\n"
    "\n"
    "Shows and checks the statement files DBRUNNER.<DbSys>.INI that dbrunner\n"
    "runs its statements from, with dbrunner's own reader, loader and\n"
    "substitution, before a job runs them.\n"
    "\n"
    "Commands:\n"
    "  list FILE                        every section dbrunner can find, with its\n"
    "                                   statement\n"
    "  show FILE SECTION [PARAM ...]    the statement as dbrunner hands it to the\n"
    "                                   database with these parameters\n"
    "  check FILE ...                   what makes dbrunner read FILE otherwise\n"
    "                                   than meant, as FILE:LINE: message\n"
    "  check --against CREDFILE FILE ...\n"
    "                                   also asks the database to prepare each\n"
    "                                   statement, without running any\n"
    "\n"
    "\"dbrunner-statements COMMAND --help\" describes a command; --version prints\n"
    "the version.\n"
    "Exit status: 0 done; 1 check found something; 2 wrong usage or a file that\n"
    "cannot be read; show, as dbrunner: 3 no statement, 4 a parameter refused,\n"
    "5 a statement dbrunner does not run.\n";

constexpr const char* kListHelp =
    "Usage: dbrunner-statements list FILE\n"
    "\n"
    "Prints one line per section of FILE that dbrunner can find: the section\n"
    "name in brackets, then the statement dbrunner loads from it, which starts\n"
    "with a blank. A section that holds no statement is listed by its name\n"
    "alone: dbrunner ends with exit status 3 there. Sections dbrunner never\n"
    "finds (a later one of the same name, a name over 31 characters) are not\n"
    "listed; \"check\" reports them.\n";

constexpr const char* kCheckHelp =
    "Usage: dbrunner-statements check [--dialect NAME] [--set SETTING=VALUE ...]\n"
    "                                 FILE ...\n"
    "       dbrunner-statements check --against CREDFILE FILE ...\n"
    "\n"
    "Reports, one per line as FILE:LINE: message, what makes dbrunner read a\n"
    "statement file otherwise than its author meant:\n"
    "  - a gap in the SQLnnn numbering, or an empty key, which ends the\n"
    "    statement and hides every later key\n"
    "  - a later section or key of a name already used, which is never read\n"
    "  - one pair of outer quotes, which is removed from a value\n"
    "  - keys that look like statement keys but are not (SQL02, SQ003, SQL0011)\n"
    "  - section names over 31 characters, which are never found; sections\n"
    "    without a statement; keys before the first section; lines without '='\n"
    "  - a -- comment or a quoted text that runs across pieces (dbrunner joins\n"
    "    the pieces into one line, with a blank between them)\n"
    "  - a second occurrence of a placeholder, which stays in the text; texts\n"
    "    like $PARM01, $parm1 or $parm011 that are not what they seem\n"
    "  - a placeholder where dbrunner refuses every value but an empty one,\n"
    "    read for the dialect and settings given as with show (see\n"
    "    'dbrunner-statements show --help'; default: sqlite)\n"
    "  - byte order marks, line ends and characters that dbrunner reads\n"
    "    otherwise than editors show them\n"
    "\n"
    "--against CREDFILE also connects as dbrunner would, with the credential\n"
    "file CREDFILE (database, user, password and schema switch), and asks the\n"
    "database to prepare every section's statement without executing it, with\n"
    "harmless values in place of the placeholders: an empty text inside quotes,\n"
    "0 elsewhere. What the database rejects (a missing table or column, a\n"
    "syntax or function it does not know) is reported at the section's first\n"
    "SQLnnn line with the database's own message. Nothing is executed or\n"
    "committed; the session ends with a rollback. Over ODBC the driver decides:\n"
    "psqlODBC has the server check each statement, the SQLite driver only\n"
    "compiles a statement when it runs, and a note on standard error says when\n"
    "the driver may not have checked anything. Oracle runs DDL (CREATE, DROP,\n"
    "ALTER ...) as it parses it, so such statements are not sent, and a note\n"
    "says so.\n"
    "\n"
    "Exit status: 0 and no output when nothing is found; 1 something found;\n"
    "2 wrong usage, a FILE that cannot be read, or no connection.\n";

// Built at each call because its last part lists every setting DialectSettings reports, two lines
// each; a setting with no listed values shows TEXT as its value.
std::string ShowHelp() {
  std::string help =
      "Usage: dbrunner-statements show FILE SECTION [PARAM ...] [--dialect NAME]\n"
      "                                [--set SETTING=VALUE ...] [--] [PARAM ...]\n"
      "\n"
      "Prints the statement of SECTION in FILE exactly as dbrunner would hand it\n"
      "to the database with these parameters, and nothing else; it connects\n"
      "nowhere. PARAMs are given as to dbrunner: /D and /d are dbrunner's switch\n"
      "and no parameter. After \"--\" every argument is a PARAM.\n"
      "\n"
      "A refused parameter prints dbrunner's refusal line and exits with 4; a\n"
      "statement dbrunner does not run (a placeholder left in code, a bind\n"
      "parameter, more than one statement) prints dbrunner's line saying why and\n"
      "exits with 5; a section without a statement exits with 3. NAMEPARMS in\n"
      "the section declares name placeholders, as for dbrunner.\n"
      "\n"
      "--dialect sqlite|postgresql|oracle|odbc reads the statement as a session\n"
      "of that database does (default: sqlite, a plain SQLite session).\n"
      "--set SETTING=VALUE states a session setting that changes how text is\n"
      "read, as the database would report it:\n";
  for (const DialectSetting& setting : DialectSettings()) {
    help += "  " + std::string(setting.dialect) + ": " + std::string(setting.name) + "=" +
            (setting.values.empty() ? std::string("TEXT") : std::string(setting.values)) + "\n" +
            "      " + std::string(setting.meaning) + "\n";
  }
  return help;
}

struct Io {
  std::FILE* out;
  std::FILE* err;
};

// Every error line starts with the program name, e.g. "dbrunner-statements: cannot read a.ini".
void PrintError(const Io& io, const std::string& message) {
  std::fprintf(io.err, "%s: %s\n", kProgram.data(), message.c_str());
}

bool IsHelp(std::string_view arg) { return arg == "--help" || arg == "-h"; }

// Points at the command's own help and returns the status for wrong usage, 2.
int Usage(const Io& io, std::string_view command, std::string_view message) {
  PrintError(
      io, std::string(message) + "; see 'dbrunner-statements " + std::string(command) + " --help'");
  return kStatementsExitError;
}

// Reports an unreadable file itself, so callers only map an empty result to their exit status.
std::optional<std::string> ReadStatementFile(const std::string& path, const Io& io) {
  std::optional<std::string> content = ReadWholeFile(path);
  if (!content) PrintError(io, "cannot read " + path);
  return content;
}

// fwrite with an explicit size writes the text as it is, embedded NUL bytes included, and adds no
// line end.
void Print(std::FILE* out, std::string_view text) { std::fwrite(text.data(), 1, text.size(), out); }

// Exit status 0 even when no section is listed; a file that cannot be read gives status 2.
int List(const std::vector<std::string_view>& args, const Io& io) {
  if (args.size() != 1) return Usage(io, "list", "list takes one FILE");
  const std::string path(args[0]);
  const std::optional<std::string> content = ReadStatementFile(path, io);
  if (!content) return kStatementsExitError;
  const ScannedFile file = ScanStatementFile(*content);
  for (const ScannedSection& section : file.sections) {
    // Sections dbrunner never finds are left out; check reports them.
    if (!section.Findable()) continue;
    Print(io.out, "[" + section.name + "]");
    // A section without a statement prints its bracketed name alone on the line.
    if (section.statement) Print(io.out, *section.statement);
    Print(io.out, "\n");
  }
  return kStatementsExitOk;
}

// The arguments of a command that reads for a dialect: --dialect NAME and
// --set SETTING=VALUE (also as --dialect=NAME, --set=SETTING=VALUE) wherever
// they stand before "--", and the other arguments in order. `keep_switch`:
// dbrunner's /D and /d after the first `keep_switch` others are no argument.
struct DialectArguments {
  StatementDialect dialect;
  // Set by --dialect or by any --set, so check can refuse either beside --against.
  bool dialect_given = false;
  std::vector<std::string> others;
};

bool ParseDialectArguments(const std::vector<std::string_view>& args, std::size_t keep_switch,
                           DialectArguments* parsed, std::string* error) {
  std::vector<std::string_view> settings;
  // Cleared by the first "--"; after it every argument, a second "--" or --dialect included, is
  // kept among the others.
  bool options = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::string_view value;
    const bool dialect = arg == "--dialect" || arg.substr(0, 10) == "--dialect=";
    const bool set = arg == "--set" || arg.substr(0, 6) == "--set=";
    if (options && arg == "--") {
      options = false;
      continue;
    }
    if (options && (dialect || set)) {
      // The first '=' splits the option, so --set=a=b gives the setting a=b and --dialect= gives
      // an empty name.
      const std::size_t equals = arg.find('=');
      if (equals != std::string_view::npos) {
        value = arg.substr(equals + 1);
        arg = arg.substr(0, equals);
      } else if (i + 1 < args.size()) {
        // The spaced form takes the next argument as its value, whatever it looks like, and skips
        // it: "--dialect --set" passes "--set" as the dialect name.
        value = args[++i];
      } else {
        *error = std::string(arg) + " needs a value";
        return false;
      }
      if (set) {
        // Settings are only collected here, so "--set X=Y --dialect postgresql" still adds X=Y to
        // the postgresql session.
        settings.push_back(value);
      } else if (!SetDialectName(value, &parsed->dialect, error)) {
        return false;
      }
      parsed->dialect_given = parsed->dialect_given || dialect;
      continue;
    }
    // /D and /d are dropped only once `keep_switch` others are kept, even after "--": show passes
    // 2, so a FILE or SECTION written /D stays, while check passes the largest size_t and drops
    // none.
    if (parsed->others.size() >= keep_switch && (arg == "/D" || arg == "/d")) {
      continue;  // dbrunner's diagnostic switch, wherever a parameter may stand
    }
    parsed->others.emplace_back(arg);
  }
  // Settings belong to the dialect, wherever --dialect stands.
  for (const std::string_view setting : settings) {
    if (!AddDialectSetting(setting, &parsed->dialect, error)) return false;
  }
  parsed->dialect_given = parsed->dialect_given || !settings.empty();
  return true;
}

int Show(const std::vector<std::string_view>& args, const Io& io) {
  DialectArguments parsed;
  std::string error;
  if (!ParseDialectArguments(args, 2, &parsed, &error)) return Usage(io, "show", error);
  const std::vector<std::string>& positional = parsed.others;
  const StatementDialect& dialect = parsed.dialect;
  if (positional.size() < 2) return Usage(io, "show", "show needs FILE and SECTION");

  const std::optional<std::string> content = ReadStatementFile(positional[0], io);
  if (!content) return kStatementsExitError;
  const std::string& section = positional[1];
  std::optional<std::string> sql_text;
  const ProfileSection profile = ParseProfileSection(*content, section);
  // A name SectionNameFits rejects is refused before the load result is looked at, since dbrunner
  // never finds such a section; both cases exit with status 3.
  if (!SectionNameFits(section) || LoadSectionStatement(profile, nullptr, sql_text) != 0) {
    PrintError(io, "no statement in section " + section + " of " + positional[0]);
    return kStatusNoStatement;
  }
  // Every other after SECTION is a PARAM, in the order given.
  const std::vector<std::string> params(positional.begin() + 2, positional.end());
  int refused = 0;
  // What is printed below is sql_text after this call, with its placeholders filled; a refusal
  // puts the placeholder's number in `refused`, e.g. 3 prints as $parm03.
  if (SubstituteFor(dialect, NameParametersOf(profile), *sql_text, params, &refused) != 0) {
    // dbrunner's own line, on standard output as dbrunner prints it.
    std::fprintf(io.out, "Unzulaessiger Wert fuer Platzhalter $parm%02d\n", refused);
    return kStatusParameterRefused;
  }
  // A statement dbrunner will not run is handed to no database.
  if (const std::optional<RunRefusal> refusal = RefusalToRun(dialect, *sql_text)) {
    // The refusal is judged on the substituted text; its line goes to standard output and the exit
    // status is 5.
    std::fprintf(io.out, "%s\n", refusal->text.c_str());
    return kStatusStatementRefused;
  }
  // On success only the statement and one line end reach standard output.
  Print(io.out, *sql_text);
  Print(io.out, "\n");
  return kStatementsExitOk;
}

int Check(const std::vector<std::string_view>& args, const Io& io) {
  DialectArguments parsed;
  std::string error;
  // check has no PARAMs, so the largest size_t keeps every /D as an argument, a file path.
  if (!ParseDialectArguments(args, std::numeric_limits<std::size_t>::max(), &parsed, &error)) {
    return Usage(io, "check", error);
  }
  std::vector<std::string> files;
  std::optional<std::string> credfile;
  for (std::size_t i = 0; i < parsed.others.size(); ++i) {
    // --against counts only as the first other: in "check a.ini --against c.cred" both --against
    // and c.cred are read as files.
    if (parsed.others[i] == "--against" && !credfile && files.empty()) {
      if (i + 1 == parsed.others.size()) return Usage(io, "check", "--against needs CREDFILE");
      credfile = parsed.others[++i];
    } else {
      files.push_back(parsed.others[i]);
    }
  }
  // The connected session supplies the dialect, so --dialect or --set beside --against is a usage
  // error.
  if (credfile && parsed.dialect_given) {
    return Usage(io, "check",
                 "--against reads for the database it connects to; --dialect and --set do not "
                 "go with it");
  }
  if (files.empty()) return Usage(io, "check", "check needs at least one FILE");
  // The session is built in place from the credential file; a nonzero status ends the command with
  // exit status 2 before any file is read.
  std::optional<PrepareSession> database;
  if (credfile) {
    database.emplace(*credfile);
    if (database->status() != 0) {
      PrintError(io, "cannot connect with " + *credfile + " (status " +
                         std::to_string(database->status()) + "): " + database->error());
      return kStatementsExitError;
    }
    // A driver that may not check at prepare time only earns a note on standard error; checking
    // goes on.
    if (!database->PrepareChecks()) {
      PrintError(io,
                 "note: this ODBC driver may check a statement only when it runs; statements "
                 "it accepts here may still fail then");
    }
  }
  // The static checks read for the connected database's dialect when there is one.
  const StatementDialect dialect = database ? database->dialect() : parsed.dialect;
  bool found = false;
  bool failed = false;
  // Each file is checked on its own: an unreadable one is reported and skipped, and the others
  // still print their findings.
  for (const std::string& path : files) {
    const std::optional<std::string> content = ReadStatementFile(path, io);
    if (!content) {
      failed = true;
      continue;
    }
    const ScannedFile file = ScanStatementFile(*content);
    std::vector<StatementFinding> findings = CheckStatementFile(*content, file, dialect);
    if (database) {
      std::vector<StatementFinding> notes;
      // Notes go to standard error at once, while the database's rejections join the file's own
      // findings.
      std::vector<StatementFinding> rejected = database->Check(file, &notes);
      for (const StatementFinding& note : notes) {
        const std::string text =
            path + ":" + std::to_string(note.line) + ": note: " + note.message + "\n";
        Print(io.err, text);
      }
      findings.insert(findings.end(), rejected.begin(), rejected.end());
      // stable_sort keeps equal lines in their order, so a static finding prints before a database
      // rejection on the same line.
      std::stable_sort(
          findings.begin(), findings.end(),
          [](const StatementFinding& a, const StatementFinding& b) { return a.line < b.line; });
    }
    for (const StatementFinding& finding : findings) {
      found = true;
      Print(io.out, path + ":" + std::to_string(finding.line) + ": " + finding.message + "\n");
    }
  }
  // An unreadable file outranks findings: status 2 even when other files had findings, else 1 for
  // any finding and 0 for none.
  if (failed) return kStatementsExitError;
  return found ? kStatementsExitFindings : kStatementsExitOk;
}

struct Command {
  std::string_view name;
  // A function rather than text because show's help is built at run time; the other commands wrap
  // constant text in capture-free lambdas, which convert to this pointer type.
  std::string (*help)();
  int (*run)(const std::vector<std::string_view>& args, const Io& io);
};

const Command kCommands[] = {
    {"list", [] { return std::string(kListHelp); }, List},
    {"show", ShowHelp, Show},
    {"check", [] { return std::string(kCheckHelp); }, Check},
};

}  // namespace

int RunStatementsCommand(const std::vector<std::string_view>& args, std::FILE* out,
                         std::FILE* err) {
  const Io io{out, err};
  // No arguments prints the main help to standard error as wrong usage; asking for help prints it
  // to standard output with status 0.
  if (args.empty()) {
    std::fputs(kMainHelp, err);
    return kStatementsExitError;
  }
  if (IsHelp(args[0]) || args[0] == "help") {
    std::fputs(kMainHelp, out);
    return kStatementsExitOk;
  }
  if (args[0] == "--version") {
    std::fprintf(out, "%s %s\n", kProgram.data(), kVersion);
    return kStatementsExitOk;
  }
  // Commands match only by their exact name, so other cases and abbreviations are unknown
  // commands.
  const auto command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                    [&](const Command& c) { return c.name == args[0]; });
  if (command == std::end(kCommands)) {
    PrintError(io,
               "unknown command '" + std::string(args[0]) + "'; see 'dbrunner-statements --help'");
    return kStatementsExitError;
  }
  const std::vector<std::string_view> rest(args.begin() + 1, args.end());
  // Only in first place: a parameter of "--help" further on is a parameter.
  if (!rest.empty() && IsHelp(rest[0])) {
    // Help wins over everything the command would need otherwise: "list --help" reads no file and
    // exits with status 0.
    Print(out, command->help());
    return kStatementsExitOk;
  }
  return command->run(rest, io);
}

}  // namespace dbrunner
