// Putting the command-line parameters in place of $parm01..$parm99, each value
// made safe for the place where its placeholder stands, as the database of
// the session reads the text; and the checks of the finished text.
#ifndef DBRUNNER_STATEMENT_PARAMETERS_H_
#define DBRUNNER_STATEMENT_PARAMETERS_H_

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "db/dialect.h"

namespace dbrunner {

// Placeholders carry two digits: $parm01 .. $parm99.
inline constexpr int kMaxPlaceholders = 99;

// The placeholders that the statement file declares as names (bit n for
// $parmNN); all others take data values only.
using NameParameters = std::bitset<kMaxPlaceholders + 1>;

// Reads the value of the section's NAMEPARMS key: numbers 1..99 (02 or 2,
// also written $parm02), separated by commas or blanks. Anything else in the
// list declares nothing.
NameParameters ParseNameParameters(std::string_view value);

// The context of byte `pos` of `sql` as `dialect` reads it from its start. The
// second byte of a mark of two or more bytes reports the context after the
// mark; a `pos` past the end, the context at the end.
SqlContext ContextAt(const Dialect& dialect, std::string_view sql, std::size_t pos);

// One placement: `text` with `value` made safe for the placeholder at `at`
// (a name where `name` and the placeholder stands in code) in `*out`, or
// false when the value cannot stand there unchanged in meaning. `out` must
// not hold `text`; its old content is dropped, its capacity reused.
bool PlaceParameter(const Dialect& dialect, std::string_view text, std::size_t at,
                    std::string_view value, bool name, std::string* out);

// Replaces the first occurrence of each placeholder $parm01.. in ascending
// order by the matching parameter, made safe for its place as `dialect`
// reads the text; placeholders in `names` take a plain name where they stand
// in code. Returns 0, or kStatusParameterRefused with `*refused` set to the
// placeholder's number (0 after success; `sql_text` possibly partly replaced,
// never to be executed).
std::int32_t ReplaceParameters(std::string& sql_text, const std::vector<std::string>& params,
                               const Dialect& dialect, const NameParameters& names, int* refused);

// Why a finished statement must not run.
enum class StatementFault {
  kNone,
  kLeftoverPlaceholder,  // $parmNN in code, with no parameter for it
  kBindParameter,        // a text the database reads as a bind parameter
  kSeveralStatements,    // more than one statement
  kUnclosed,             // the text ends inside a literal or quoted name
};

struct StatementCheck {
  StatementFault fault = StatementFault::kNone;
  std::size_t at = 0;  // where in the text
};

// Reads the finished statement as `dialect` does. A statement that the
// database would run with bind parameters (unbound: NULL on SQLite), or
// several statements, must fail before it runs; so must a text that, read
// so, ends inside a literal or quoted name: no database runs that, and where
// the database still does, it read the text otherwise. An Oracle PL/SQL block or
// stored unit, and a trigger on SQLite and Oracle, is one statement.
StatementCheck CheckStatement(const Dialect& dialect, std::string_view sql);

// The line that reports a fault, e.g. "Anweisung abgelehnt: Platzhalter
// $parm02 ohne Wert".
std::string StatementFaultText(const StatementCheck& check, std::string_view sql);

}  // namespace dbrunner

#endif  // DBRUNNER_STATEMENT_PARAMETERS_H_
