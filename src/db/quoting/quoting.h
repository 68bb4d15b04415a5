// Identifier quoting and literal escaping for every piece of SQL the
// program builds. Names are quoted, never checked: callers that must refuse
// empty names or control characters do so before quoting.
#pragma once

#include <string>
#include <string_view>

#include "db/server_version.h"

namespace dv::db {

std::string quote_identifier_by_family(ServerFlavour family, std::string_view name);
// TEXT appended with every QUOTE in it doubled, for a name built of several
// pieces between one pair of quotes.
void append_quote_doubled(std::string& out, std::string_view text, char quote);

// A string literal for the family, quotes included. MySQL and MariaDB also
// escape backslashes and the characters mysqldump escapes; the others
// double the single quote only.
std::string quote_literal_by_family(ServerFlavour family, std::string_view text);

// A string literal escaped by doubling only: MySQL and MariaDB double every
// backslash first; every family doubles the single quote. NATIONAL writes
// N'...', SQL Server's Unicode literal. Nothing else is escaped.
std::string quote_literal_doubled(ServerFlavour family, std::string_view text, bool national = false);
// The same literal appended to OUT.
void append_literal_doubled(std::string& out, ServerFlavour family, std::string_view text, bool national = false);
// Only its inside, for a value that is one part of a literal the caller
// quotes (a LIKE pattern's start before its '%').
void append_literal_inside_doubled(std::string& out, ServerFlavour family, std::string_view text);

// "USE `db`" for MySQL and MariaDB.
std::string mysql_use_statement(std::string_view database);

}  // namespace dv::db
