// The kind of a statement, read from its text where a client does not report
// it: whether it is an UPDATE or a DELETE, whose "no row processed" the legacy
// runtime reported as its own status.
#ifndef DBRUNNER_DB_STATEMENT_KIND_H_
#define DBRUNNER_DB_STATEMENT_KIND_H_

#include <string_view>

#include "db/dialect.h"

namespace dbrunner {

enum class StatementKind { kUpdate, kDelete, kOther };

// The kind by the statement's leading keyword, after blanks, comments and a
// WITH clause ("WITH x AS (...) UPDATE ..." is an UPDATE), with comments,
// literals and quoted names read as `dialect` reads them (PostgreSQL nests
// block comments, Oracle does not). Any other start, an INSERT, MERGE, DDL,
// a query or a PL/SQL block, is kOther.
StatementKind KindOfStatement(const Dialect& dialect, std::string_view text);

// True when `text`, read as `dialect` reads it, holds nothing but blanks,
// comments and semicolons: there is no statement to send.
bool HoldsNoStatement(const Dialect& dialect, std::string_view text);

}  // namespace dbrunner

#endif  // DBRUNNER_DB_STATEMENT_KIND_H_
