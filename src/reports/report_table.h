// Every report the runner answers: one row each, checked at compile time.
// The texts are MySQL/MariaDB catalog queries; a row's MariaDB text stands
// where that server keeps the fact elsewhere.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "reports/report_row.h"
#include "reports/report_rows_health.h"

namespace dv::reports {

// Comparison, inspection, inventory, introspection, key and preview rows.
inline constexpr ReportRow kInspectionReports[] = {
    // Comparisons of two databases: removed is in db1 and not db2.
    {"list_removed_tables", {{keys::handle, keys::db1, keys::db2}},
     {{{"SELECT table_name FROM information_schema.tables WHERE table_schema='{l:db1}' AND table_name NOT IN (SELECT "
        "table_name FROM information_schema.tables WHERE table_schema='{l:db2}')",
        "db1"}}}},
    {"diff_tables", {{keys::handle, keys::db1, keys::db2}},
     {{{"SELECT table_name FROM information_schema.tables WHERE table_schema='{l:db1}' AND table_name NOT IN (SELECT "
        "table_name FROM information_schema.tables WHERE table_schema='{l:db2}')",
        "db1"}}}},
    {"list_added_tables", {{keys::handle, keys::db1, keys::db2}},
     {{{"SELECT table_name FROM information_schema.tables WHERE table_schema='{l:db2}' AND table_name NOT IN (SELECT "
        "table_name FROM information_schema.tables WHERE table_schema='{l:db1}')",
        "db2"}}}},
    {"list_removed_columns", {{keys::handle, keys::db1, keys::db2}},
     {{{"SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='{l:db1}' AND "
        "CONCAT(table_name, '.', column_name) NOT IN (SELECT CONCAT(table_name, '.', column_name) FROM "
        "information_schema.columns WHERE table_schema='{l:db2}')",
        "db1"}}}},
    {"diff_columns", {{keys::handle, keys::db1, keys::db2}},
     {{{"SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='{l:db1}' AND "
        "CONCAT(table_name, '.', column_name) NOT IN (SELECT CONCAT(table_name, '.', column_name) FROM "
        "information_schema.columns WHERE table_schema='{l:db2}')",
        "db1"}}}},
    {"list_added_columns", {{keys::handle, keys::db1, keys::db2}},
     {{{"SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='{l:db2}' AND "
        "CONCAT(table_name, '.', column_name) NOT IN (SELECT CONCAT(table_name, '.', column_name) FROM "
        "information_schema.columns WHERE table_schema='{l:db1}')",
        "db2"}}}},
    {"list_changed_tables", {{keys::handle, keys::db1, keys::db2}},
     {{{"SELECT t1.table_name FROM information_schema.tables t1 JOIN information_schema.tables t2 ON "
        "t1.table_name=t2.table_name WHERE t1.table_schema='{l:db1}' AND t2.table_schema='{l:db2}' AND (t1.table_rows "
        "<> t2.table_rows)",
        "db1"}}}},
    {"list_meaningful_diffs", {{keys::handle, keys::db1, keys::db2}},
     {{{"SELECT CONCAT(table_name, '.', column_name, ': ', column_default) FROM information_schema.columns WHERE "
        "table_schema='{l:db1}' AND column_default IS NOT NULL AND CONCAT(table_name, '.', column_name) NOT IN (SELECT "
        "CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='{l:db2}')",
        "db1"}}}},
    {"diff_foreign_keys", {{keys::handle, keys::db1, keys::db2}},
     {{{"SELECT CONCAT(table_name, '.', constraint_name) FROM information_schema.key_column_usage WHERE "
        "table_schema='{l:db1}' AND referenced_table_name IS NOT NULL AND CONCAT(table_name, '.', constraint_name) NOT "
        "IN (SELECT CONCAT(table_name, '.', constraint_name) FROM information_schema.key_column_usage WHERE "
        "table_schema='{l:db2}' AND referenced_table_name IS NOT NULL)",
        "db1"}}}},
    {"diff_indexes", {{keys::handle, keys::db1, keys::db2}},
     {{{"SELECT DISTINCT index_name FROM information_schema.statistics WHERE table_schema='{l:db1}' AND index_name NOT "
        "IN (SELECT DISTINCT index_name FROM information_schema.statistics WHERE table_schema='{l:db2}')",
        "db1"}}}},
    {"compare_table_row_counts",
     {{keys::handle, keys::db1, {"table1", KeyKind::Text}, keys::db2, {"table2", KeyKind::Text}}},
     {{{"SELECT COUNT(*) FROM `{n:db1}`.`{n:table1}`", "db1"}, {"SELECT COUNT(*) FROM `{n:db2}`.`{n:table2}`", "db2"}}},
     Shape::CountPair},

    // Inspections of one database, or of the server.
    {"list_redundant_indexes", {{keys::handle, keys::database}},
     {{{"SELECT index_name FROM information_schema.statistics WHERE table_schema='{l:database}' GROUP BY index_name "
        "HAVING COUNT(DISTINCT column_name) = 1",
        "database"}}}},
    {"assess_data_loss_risk", {{keys::handle, keys::database}},
     {{{"SELECT table_name FROM information_schema.tables WHERE table_schema='{l:database}' AND table_rows > 100000",
        "database"}}}},
    // A sequence's engine is the one it was made with (InnoDB, Aria);
    // its table type says what it is.
    {"list_sequences_db", {{keys::handle, keys::database}},
     {{{"SELECT table_name FROM information_schema.tables WHERE table_schema='{l:database}' AND "
        "table_type='SEQUENCE'",
        "database"}}}},
    {"list_invisible_columns", {{keys::handle, keys::database}},
     {{{"SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE "
        "table_schema='{l:database}' AND extra LIKE '%INVISIBLE%'",
        "database"}}}},
    {"list_compressed_tables", {{keys::handle, keys::database}},
     {{{"SELECT table_name FROM information_schema.tables WHERE table_schema='{l:database}' AND create_options LIKE "
        "'%COMPRESSED%'",
        "database"}}}},
    {"list_temp_table_queries", {{keys::handle, keys::database}},
     {{{"SELECT digest_text FROM performance_schema.events_statements_summary_by_digest WHERE digest_text LIKE '%GROUP "
        "BY%' ORDER BY sum_created_tmp_tables DESC LIMIT 20",
        "database"}}},
     Shape::TextList, 0, Gate::PerformanceSchema},
    {"list_filesort_queries", {{keys::handle, keys::database}},
     {{{"SELECT digest_text FROM performance_schema.events_statements_summary_by_digest WHERE digest_text LIKE '%ORDER "
        "BY%' ORDER BY sum_timer_wait DESC LIMIT 20",
        "database"}}},
     Shape::TextList, 0, Gate::PerformanceSchema},
    {"list_full_table_scans", {{keys::handle, keys::database}},
     {{{"SELECT digest_text FROM performance_schema.events_statements_summary_by_digest WHERE digest_text LIKE "
        "'%SELECT%' ORDER BY sum_rows_examined DESC LIMIT 20",
        "database"}}},
     Shape::TextList, 0, Gate::PerformanceSchema},
    {"list_charsets", {{keys::handle, keys::database}}, {{{"SHOW CHARACTER SET", "database"}}}},
    {"list_collations", {{keys::handle, keys::database}}, {{{"SHOW COLLATION", "database"}}}},
    {"count_audit_log", {{keys::handle, keys::database}},
     {{{"SELECT COUNT(*) FROM `{n:database}`.`_audit_log`", "database"}}}, Shape::SingleInteger},

    // Inventory of a database's objects.
    {"list_routines_with_root_definer", {{keys::handle, keys::database}},
     {{{"SELECT routine_name FROM information_schema.routines WHERE routine_schema='{l:database}' AND definer LIKE "
        "'root@%'",
        "database"}}}},
    {"list_schemas_with_views", {{keys::handle, keys::database}},
     {{{"SELECT DISTINCT table_schema FROM information_schema.views WHERE table_schema='{l:database}'", "database"}}}},
    {"list_schemas_with_events", {{keys::handle, keys::database}},
     {{{"SELECT DISTINCT event_schema FROM information_schema.events WHERE event_schema='{l:database}'", "database"}}}},
    {"list_tables_with_triggers", {{keys::handle, keys::database}},
     {{{"SELECT DISTINCT event_object_table FROM information_schema.triggers WHERE trigger_schema='{l:database}'",
        "database"}}}},
    {"list_partitioned_tables", {{keys::handle, keys::database}},
     {{{"SELECT DISTINCT table_name FROM information_schema.partitions WHERE table_schema='{l:database}' AND "
        "partition_name IS NOT NULL",
        "database"}}}},
    {"list_table_modules", {{keys::handle, keys::database}},
     {{{"SELECT DISTINCT SUBSTRING_INDEX(table_name, '_', 1) FROM information_schema.tables WHERE "
        "table_schema='{l:database}' AND table_type='BASE TABLE'",
        "database"}}}},
    {"list_tables_by_prefix", {{keys::handle, keys::database, keys::prefix}},
     {{{"SELECT table_name FROM information_schema.tables WHERE table_schema='{l:database}' AND table_name LIKE "
        "'{l:prefix}%'",
        "database"}}}},

    // Columns by type family.
    {"list_spatial_columns", {{keys::handle, keys::database}},
     {{{"SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE "
        "table_schema='{l:database}' AND data_type IN "
        "('geometry','point','linestring','polygon','multipoint','multilinestring','multipolygon','geometrycollection')",
        "database"}}}},
    // MariaDB keeps JSON as longtext checked by json_valid(`column`).
    {"list_json_columns", {{keys::handle, keys::database}},
     {{{"SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE "
        "table_schema='{l:database}' AND data_type='json'",
        "database",
        "SELECT CONCAT(c.table_name, '.', c.column_name) FROM information_schema.columns c WHERE "
        "c.table_schema='{l:database}' AND (c.data_type='json' OR (c.data_type='longtext' AND EXISTS (SELECT 1 FROM "
        "information_schema.check_constraints k WHERE k.constraint_schema=c.table_schema AND "
        "k.table_name=c.table_name AND k.check_clause=CONCAT('json_valid(`', REPLACE(c.column_name, '`', '``'), "
        "'`)'))))"}}}},
    {"list_text_columns", {{keys::handle, keys::database}},
     {{{"SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE "
        "table_schema='{l:database}' AND data_type IN ('text','mediumtext','longtext','tinytext')",
        "database"}}}},
    {"list_blob_columns", {{keys::handle, keys::database}},
     {{{"SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE "
        "table_schema='{l:database}' AND data_type IN ('blob','mediumblob','longblob','tinyblob')",
        "database"}}}},

    // Introspection.
    {"introspect_tables", {{keys::handle, keys::database}},
     {{{"SELECT table_name FROM information_schema.tables WHERE table_schema='{l:database}' AND table_type='BASE "
        "TABLE'",
        "database"}}}},
    {"introspect_columns", {{keys::handle, keys::database, keys::table}},
     {{{"SELECT column_name, data_type, is_nullable FROM information_schema.columns WHERE "
        "table_schema='{l:database}' AND table_name='{l:table}'",
        "database"}}},
     Shape::TextTripleList},
    {"introspect_foreign_keys", {{keys::handle, keys::database}},
     {{{"SELECT table_name, column_name, referenced_table_name FROM information_schema.key_column_usage WHERE "
        "table_schema='{l:database}' AND referenced_table_name IS NOT NULL",
        "database"}}},
     Shape::TextTripleList},
    {"introspect_indexes", {{keys::handle, keys::database}},
     {{{"SELECT table_name, index_name FROM information_schema.statistics WHERE table_schema='{l:database}'",
        "database"}}},
     Shape::TextPairList},
    {"introspect_views", {{keys::handle, keys::database}},
     {{{"SELECT table_name, view_definition FROM information_schema.views WHERE table_schema='{l:database}'",
        "database"}}},
     Shape::TextPairList},

    // Keys and relations of one table.
    {"list_pk_columns", {{keys::handle, keys::database, keys::table}},
     {{{"SELECT column_name FROM information_schema.key_column_usage WHERE table_schema='{l:database}' AND "
        "table_name='{l:table}' AND constraint_name='PRIMARY'",
        "database"}}}},
    {"list_fk_columns", {{keys::handle, keys::database, keys::table}},
     {{{"SELECT column_name FROM information_schema.key_column_usage WHERE table_schema='{l:database}' AND "
        "table_name='{l:table}' AND referenced_table_name IS NOT NULL",
        "database"}}}},
    {"list_dependent_tables", {{keys::handle, keys::database, keys::table}},
     {{{"SELECT DISTINCT table_name FROM information_schema.key_column_usage WHERE table_schema='{l:database}' AND "
        "referenced_table_name='{l:table}'",
        "database"}}}},
    // Only foreign-key rows: a column also in the primary key would
    // otherwise answer that key's row, which refers to nothing.
    {"get_fk_target_table", {{keys::handle, keys::database, keys::table, keys::column}},
     {{{"SELECT referenced_table_name FROM information_schema.key_column_usage WHERE table_schema='{l:database}' AND "
        "table_name='{l:table}' AND column_name='{l:column}' AND referenced_table_name IS NOT NULL",
        "database"}}},
     Shape::FirstTextOrNull},

    // A table's first rows as text.
    {"get_table_preview", {{keys::handle, keys::database, keys::table, keys::limit}},
     {{{"SELECT * FROM `{n:table}` LIMIT {i:limit}", "database"}}}, Shape::RowsOfStrings, 50},
};

// Joins two plain arrays of rows into one std::array during compilation. Both are taken by
// reference so that their lengths A and B are deduced from the arguments; passed by value they
// would decay to pointers and the lengths would be lost. The result's size is therefore always the
// sum, and adding a row to either array needs no count to be changed by hand. The rows of A keep
// their order and come first, followed by those of B in theirs.
template <std::size_t A, std::size_t B>
constexpr std::array<ReportRow, A + B> join_rows(const ReportRow (&a)[A], const ReportRow (&b)[B]) {
  // The braces give every element a value before the loops assign to it. Constant evaluation may
  // not read an indeterminate value, and before C++20 a constexpr function could not even declare
  // a variable without initialising it. This relies on ReportRow being default constructible and
  // assignable at compile time, which a change to that type must preserve.
  std::array<ReportRow, A + B> out{};
  // The rows are copied, so the joined table does not refer back to the source arrays. Any string
  // views inside a row still point at the same string literals, which live as long as the program.
  for (std::size_t i = 0; i < A; ++i) out[i] = a[i];
  // The offset A places the second array right behind the first. With A = 3 and B = 2 the first
  // loop fills slots 0 to 2 and this one fills slots 3 and 4, so each slot is written exactly
  // once.
  for (std::size_t i = 0; i < B; ++i) out[A + i] = b[i];
  return out;
}

// The one table that the check and both lookups below read. A row placed in only one of the source
// arrays is found through here just like the others, whichever array it stands in. Being constexpr
// lets the static_assert walk it, and being inline gives every source file that includes this
// header the same object, so a row's address is the same throughout the program.
inline constexpr auto kReports = join_rows(kInspectionReports, kHealthReports);
// Doubles as the answer for an unknown name in report_index, because valid indexes end one below
// it. It is taken from the joined array, so it follows when rows are added or removed. Since it
// changes with the table, callers should compare with this constant and not with a number.
inline constexpr std::size_t kReportCount = kReports.size();

// Evaluated by the compiler through the static_assert below, so the table's mistakes show up as a
// failed build and not as a failed report. The rows are tested first one by one and then against
// each other. It answers only yes or no: when the build stops here, the offending row has to be
// found by looking at the rows that were last changed.
constexpr bool reports_well_formed() {
  // The check of a single row is left to row_errors, where 0 means nothing was found.
  // fill_report_sql depends on this: it looks up a placeholder's key and uses the resulting index
  // on the argument arrays at once, with no test for a key the row does not list. A template that
  // says {l:table} therefore needs keys::table among that row's keys.
  for (const ReportRow& row : kReports)
    if (row_errors(row) != 0) return false;
  // Compares each pair of names once. Starting j at i + 1 keeps a row from being compared with
  // itself and avoids testing a pair in both directions: four rows need 6 comparisons, not 16.
  // Only the names must differ, not the SQL, which is why list_removed_tables and diff_tables can
  // carry the same query. The pairs also cross the border between the two source arrays, so a name
  // used in one cannot be used again in the other.
  for (std::size_t i = 0; i < kReportCount; ++i)
    for (std::size_t j = i + 1; j < kReportCount; ++j)
      if (kReports[i].command == kReports[j].command) return false;
  // Reached only when every row passed its own check and no two names matched. An empty table
  // would pass as well, as neither loop would find anything to object to.
  return true;
}
// Stands before the lookups because they rely on it: with unique names, the first match is the
// only match. Every source file that includes this header repeats the check, so the work is spent
// while compiling and none of it when the program runs.
static_assert(reports_well_formed(), "every report row's placeholders name its keys, and each name is one row");

// The index of the row named COMMAND, kReportCount when there is none.
constexpr std::size_t report_index(std::string_view command) {
  // A plain scan from the front that stops at the first equal name. The comparison is exact and
  // case-sensitive, so "List_Charsets" does not find list_charsets, and neither does a name with a
  // blank at its end. An empty COMMAND matches only a row whose own name is empty. Being
  // constexpr, the function can also resolve a fixed name while compiling.
  for (std::size_t i = 0; i < kReportCount; ++i)
    if (kReports[i].command == command) return i;
  // This value is one past the last row and must not be used as an index. Callers have to test for
  // it first, as find_report does.
  return kReportCount;
}
// The row named COMMAND, or null.
inline const ReportRow* find_report(std::string_view command) {
  // The form to use at run time, when the name comes from a request. The index is held in a
  // variable so that the table is searched once for both the test and the address.
  const std::size_t i = report_index(command);
  // The test comes before the subscript because kReports[kReportCount] would lie outside the
  // array. A found row is returned as a pointer into the table itself: it stays valid for the
  // whole program, must not be deleted, and is const, so callers cannot alter a report. run_report
  // takes its row by reference, so the null must be handled before the pointer is dereferenced for
  // that call.
  return i == kReportCount ? nullptr : &kReports[i];
}

}  // namespace dv::reports
