// A SQLite database's table listing and PRAGMA answers as one schema of the
// model. Runs no SQL: the live reader collects the answers first.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "db/records.h"
#include "schema_core/model/model.h"

namespace dv::schema_live {

// Answer key to answer for one table: "table_xinfo", "foreign_keys",
// "index_list", "index_info:<index>" and, for a partial index, "index_sql:<index>"
// (its sqlite_master text).
using SqliteTableAnswers = std::map<std::string, db::QueryResult, std::less<>>;
// Table name, unquoted, to its answers; only tables in scope have an entry.
using SqliteAnswers = std::map<std::string, SqliteTableAnswers, std::less<>>;

// The tables of LISTING (name, sql) that have answers, in name order.
schema_core::Schema introspect_sqlite(std::string_view database, const db::QueryResult& listing,
                                      const SqliteAnswers& answers);

}  // namespace dv::schema_live
