// The kind of a statement, read from its text where a client does not report
// it: whether it is an UPDATE or a DELETE, whose "no row processed" the legacy
// runtime reported as its own status.
#ifndef DBRUNNER_DB_STATEMENT_KIND_H_
#define DBRUNNER_DB_STATEMENT_KIND_H_

#include <string_view>

namespace dbrunner {

enum class StatementKind { kUpdate, kDelete, kOther };

// The kind by the statement's leading keyword, after blanks, comments and a
// WITH clause ("WITH x AS (...) UPDATE ..." is an UPDATE). Any other start,
// an INSERT, MERGE, DDL, a query or a PL/SQL block, is kOther. Quoted texts
// and names inside the WITH clause are skipped by the common SQL rules
// ('...', "...", E'...', $tag$...$tag$, `...` and [...]).
StatementKind KindOfStatement(std::string_view text);

}  // namespace dbrunner

#endif  // DBRUNNER_DB_STATEMENT_KIND_H_
