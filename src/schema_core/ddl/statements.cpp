/*
 * Assembles the SQL text that creates and drops tables, indexes and foreign keys, branching on the
 * dialect's name; nothing is executed and no state is kept between calls. Plain unique indexes
 * become constraint lines inside CREATE TABLE, so a caller that also emits separate index
 * statements has to apply is_unique_constraint_line to avoid creating them twice. Foreign keys are
 * either inlined in CREATE TABLE or added later by ALTER TABLE, and both forms share
 * foreign_key_clause. Names are quoted, while check expressions and index filters go in exactly as
 * the design holds them.
 */
#include "schema_core/ddl/statements.h"

#include <vector>

#include "core/text/ascii.h"
#include "core/text/unicode.h"
#include "db/quoting/quoting.h"
#include "schema_core/ddl/column_definition.h"
#include "schema_core/ddl/naming.h"
#include "schema_core/ddl/sql_parts.h"

namespace dv::schema_core {

namespace {

bool is_mssql(const DialectRules& rules) { return rules.name() == "mssql"; }

// N'[dbo].[orders]' for SQL Server's OBJECT_ID.
std::string object_id_literal(const DialectRules& rules, const Table& table) {
  return db::quote_literal_doubled(rules.family(), table_reference(rules, table), true);
}

std::string mysql_table_options(const DialectRules& rules, const Table& table) {
  // Engine and character set are written even when the design names none, so that the server's own
  // defaults do not decide them; a collation appears only when set.
  std::string out = " ENGINE=" + option_word(rules, table.engine.value_or(std::string(kMysqlDefaultEngine)));
  out += " DEFAULT CHARSET=" + option_word(rules, table.charset.value_or(std::string(kMysqlDefaultCharset)));
  if (table.collation) out += " COLLATE=" + option_word(rules, *table.collation);
  // A table option, so that the server keeps it with the table.
  if (table.comment) out += " COMMENT=" + sql_string_literal_for_dialect("mysql", *table.comment);
  return out;
}

// The option or the table's own flag is enough for STRICT. With both table options the result is "
// STRICT, WITHOUT ROWID"; with none it is empty, without a stray space.
std::string sqlite_table_options(const Table& table, bool sqlite_strict) {
  std::string out;
  if (sqlite_strict || table.strict) out = "STRICT";
  if (table.without_rowid) out += out.empty() ? "WITHOUT ROWID" : ", WITHOUT ROWID";
  return out.empty() ? out : " " + out;
}

}  // namespace

// The constraint line lists bare columns only, so included columns, a filter or a descending order
// would be lost in it; such an index needs its own CREATE INDEX.
bool is_unique_constraint_line(const Index& index) {
  return index.unique && index.include.empty() && !index.filter && index.descending.empty();
}

std::string create_table_statement(const DialectRules& rules, const Table& table, const NamingOptions& naming,
                                   CreateTableFlags flags) {
  std::vector<std::string> lines;
  lines.reserve(table.columns.size() + table.indexes.size() + table.check_constraints.size() + 1);
  const Column* inline_key = nullptr;
  for (const Column& c : table.columns) {
    lines.push_back(column_definition_sql(rules, table, c, naming, flags.sqlite_strict));
    // Finding such a column suppresses the table-level PRIMARY KEY line below, as SQLite rejects a
    // table with two primary keys.
    if (is_sqlite_integer_key(rules, table, c)) inline_key = &c;
  }
  if (table.primary_key && !inline_key) {
    std::string clustering;
    // An unset flag means clustered for a primary key, but nonclustered in create_index_statement;
    // SQL Server allows one clustered index per table.
    if (is_mssql(rules)) clustering = table.primary_key->clustered.value_or(true) ? " CLUSTERED" : " NONCLUSTERED";
    lines.push_back("    CONSTRAINT " + rules.quote_ident(pk_constraint_name(table, naming, rules)) + " PRIMARY KEY" +
                    clustering + " (" + quoted_list(rules, table.primary_key->columns) + ")");
  }
  for (const Index& ix : table.indexes) {
    if (!is_unique_constraint_line(ix)) continue;
    lines.push_back("    CONSTRAINT " + rules.quote_ident(index_constraint_name(table.name, ix, naming, rules)) +
                    " UNIQUE (" + quoted_list(rules, ix.columns) + ")");
  }
  for (const CheckConstraint& ck : table.check_constraints)
    lines.push_back("    CONSTRAINT " + rules.quote_ident(check_constraint_name(table.name, ck, rules)) + " CHECK (" +
                    ck.expression + ")");
  // SQLite has no ALTER TABLE form that adds a foreign key to existing columns, so there the keys
  // have to be inlined.
  if (flags.inline_foreign_keys)
    for (const ForeignKey& fk : table.foreign_keys) lines.push_back(foreign_key_clause(rules, table, fk, naming));

  std::string out;
  // SQL Server has no CREATE TABLE IF NOT EXISTS, so the statement is wrapped in a guarded block;
  // the matching END is appended at the bottom under the same condition.
  if (flags.if_not_exists && is_mssql(rules)) {
    out = "IF OBJECT_ID(" + object_id_literal(rules, table) + ", N'U') IS NULL\nBEGIN\nCREATE TABLE ";
  } else {
    out = flags.if_not_exists ? "CREATE TABLE IF NOT EXISTS " : "CREATE TABLE ";
  }
  out += table_reference(rules, table);
  out += " (\n";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += ",\n";
    out += lines[i];
  }
  out += "\n)";
  if (is_mysql_family(rules)) out += mysql_table_options(rules, table);
  if (rules.name() == "sqlite") out += sqlite_table_options(table, flags.sqlite_strict);
  out += ';';
  if (flags.if_not_exists && is_mssql(rules)) out += "\nEND;";
  return out;
}

std::string create_index_statement(const DialectRules& rules, const Table& table, const Index& index,
                                   const NamingOptions& naming, bool if_not_exists) {
  std::string cols;
  for (std::size_t i = 0; i < index.columns.size(); ++i) {
    if (i > 0) cols += ", ";
    cols += rules.quote_ident(index.columns[i]);
    // Names are compared exactly, and a name in `descending` that is not an index column has no
    // effect. The break keeps a repeated entry from writing DESC twice.
    for (const auto& d : index.descending)
      if (d == index.columns[i]) {
        cols += " DESC";
        break;
      }
  }
  const std::string name = rules.quote_ident(index_constraint_name(table.name, index, naming, rules));
  const std::string ref = table_reference(rules, table);
  const std::string_view d = rules.name();
  std::string out = index.unique ? "CREATE UNIQUE " : "CREATE ";
  // Used in the SQLite and PostgreSQL branches only; SQL Server and MySQL have no such clause in
  // CREATE INDEX, so the flag changes nothing there.
  const std::string exists = if_not_exists ? "IF NOT EXISTS " : "";
  if (d == "mssql") {
    out += index.clustered.value_or(false) ? "CLUSTERED " : "NONCLUSTERED ";
    out += "INDEX " + name + " ON " + ref + " (" + cols + ")";
    if (!index.include.empty()) out += " INCLUDE (" + quoted_list(rules, index.include) + ")";
  } else if (d == "sqlite") {
    out += "INDEX " + exists + name + " ON " + ref + " (" + cols + ")";
  } else if (d == "postgres") {
    out += "INDEX " + exists + name + " ON " + ref + " (" + cols;
    out += index.include.empty() ? ")" : ") INCLUDE (" + quoted_list(rules, index.include) + ")";
  } else {
    // A type names either the index's own CREATE form or its method; any
    // other word (a diagram's UNIQUE or INDEX kind) is neither.
    const std::string type = index.index_type ? text::ascii_lower(text::trim_white_space(*index.index_type)) : "";
    // Replaces the whole prefix, UNIQUE included, because MySQL accepts only one of UNIQUE,
    // FULLTEXT and SPATIAL.
    if (type == "fulltext") out = "CREATE FULLTEXT ";
    if (type == "spatial") out = "CREATE SPATIAL ";
    out += "INDEX " + name + " ON " + ref + " (" + cols + ")";
    // The word written comes from this list, not from the design: "btree" gives USING BTREE, and
    // an unlisted type adds nothing.
    for (const char* method : {"BTREE", "HASH", "RTREE"})
      if (text::ascii_iequals(type, method)) out += std::string(" USING ") + method;
  }
  // MySQL has no filtered indexes, so its statement carries no WHERE.
  if (index.filter && (d == "mssql" || d == "sqlite" || d == "postgres")) out += " WHERE " + *index.filter;
  out += ';';
  return out;
}

// The name is not shortened by index_constraint_name here, so pass the finished name that function
// returned. SQL Server and the MySQL family scope index names to a table and therefore need the ON
// part.
std::string drop_index_statement(const DialectRules& rules, const Table& table, std::string_view index_name) {
  if (is_mssql(rules) || is_mysql_family(rules))
    return "DROP INDEX " + rules.quote_ident(index_name) + " ON " + table_reference(rules, table) + ";";
  // A PostgreSQL index lives in its table's schema: the bare name would
  // miss it there, and IF EXISTS would hide the miss.
  return "DROP INDEX IF EXISTS " +
         rules.qualified_name(rules.supports_schemas() ? table.schema : std::nullopt, index_name) + ";";
}

std::string foreign_key_clause(const DialectRules& rules, const Table& child, const ForeignKey& fk,
                               const NamingOptions& naming) {
  std::string out = "    CONSTRAINT " + rules.quote_ident(fk_constraint_name(child.name, fk, naming, rules)) +
                    " FOREIGN KEY (" + quoted_list(rules, fk.columns) + ") REFERENCES ";
  if (rules.supports_schemas()) {
    // The parent is qualified with the child's schema, so the reference stays within that schema.
    out += rules.qualified_name(child.schema, fk.ref_table);
  } else {
    out += rules.quote_ident(rules.shorten_ident(fk.ref_table, rules.max_ident_len()));
  }
  out += " (" + quoted_list(rules, fk.ref_columns) + ")";
  if (fk.on_delete) out += " ON DELETE " + fk_action_text(rules, *fk.on_delete);
  if (fk.on_update) out += " ON UPDATE " + fk_action_text(rules, *fk.on_update);
  return out;
}

std::string alter_add_statement(const DialectRules& rules, const Table& table, const ForeignKey& fk,
                                const NamingOptions& naming) {
  // Cuts the four-space indent that foreign_key_clause puts before CONSTRAINT; the two must change
  // together.
  return "ALTER TABLE " + table_reference(rules, table) + " ADD " + foreign_key_clause(rules, table, fk, naming).substr(4) +
         ";";
}

// For the MySQL family this form drops foreign keys only, so a unique or check constraint's name
// does not fit there.
std::string drop_constraint_statement(const DialectRules& rules, const Table& table,
                                      std::string_view constraint_name) {
  return "ALTER TABLE " + table_reference(rules, table) +
         (is_mysql_family(rules) ? " DROP FOREIGN KEY " : " DROP CONSTRAINT ") + rules.quote_ident(constraint_name) +
         ";";
}

std::string drop_table_statement(const DialectRules& rules, const Table& table) {
  const std::string ref = table_reference(rules, table);
  // The N'U' type limits the match to user tables, so a view of the same name does not trigger the
  // drop.
  if (is_mssql(rules)) return "IF OBJECT_ID(" + object_id_literal(rules, table) + ", N'U') IS NOT NULL DROP TABLE " + ref + ";";
  return "DROP TABLE IF EXISTS " + ref + ";";
}

// Trims, uppercases and turns underscores into spaces before comparing: " set_null " gives SET
// NULL. Words must be one space apart, so a doubled space yields nullopt.
std::optional<std::string> known_fk_action(std::string_view action) {
  std::string a(text::trim_white_space(action));
  for (char& c : a) {
    c = c == '_' ? ' ' : text::ascii_upper(c);
  }
  if (a == "CASCADE" || a == "SET NULL" || a == "SET DEFAULT" || a == "RESTRICT" || a == "NO ACTION") return a;
  return std::nullopt;
}

std::string fk_action_text(const DialectRules& rules, std::string_view action) {
  auto a = known_fk_action(action);
  // Any other text would go into the statement as written.
  if (!a) return "NO ACTION";
  // An action the dialect does not support falls back to NO ACTION, so the clause still parses:
  // "restrict" stays RESTRICT only where the rules allow it.
  if (*a == "SET DEFAULT") return rules.supports_set_default_action() ? *a : "NO ACTION";
  if (*a == "RESTRICT") return rules.supports_restrict_action() ? *a : "NO ACTION";
  return *a;
}

}  // namespace dv::schema_core
