/*
 * Turns the tables of the intermediate form into SQL text for one target family, sorted into the
 * phases of PhasedDdl. generate_migration_ddl picks the dialect, writes the pre-DDL and then calls
 * write_table in input order, with one Writer carrying dialect, options and quoting. The phases
 * build on one another: columns may use a collation and schema from the pre-DDL, foreign keys may
 * point at tables later in the list, and the identity statements read the copied rows.
 */
#include "migrate/phased_ddl.h"

#include <fmt/format.h>

#include "core/text/ascii.h"
#include "core/text/unicode.h"
#include "db/quoting/quoting.h"

namespace dv::migrate {

namespace {

using dv::db::ServerFlavour;

// Holds the options by reference, so a Writer must not outlive the DdlOptions it was built from.
struct Writer {
  TargetDialect dialect;
  const DdlOptions& options;
  ServerFlavour family;
  bool mysql_name;  // the engine name is exactly "mysql"

  std::string quote(std::string_view name) const { return db::quote_identifier_by_family(family, name); }
  std::string literal(std::string_view text, bool national = false) const {
    return db::quote_literal_doubled(family, text, national);
  }
  std::string lower(std::string_view name) const {
    return options.lower_case_names ? dv::text::to_lower_text(name) : std::string(name);
  }
  // A table's name with its source schema folded in, as the target gets it.
  std::string target_name(const std::optional<std::string>& schema, const std::string& name) const {
    // With FlattenPrefix, sales.Orders becomes sales_Orders, or sales_orders with
    // lower_case_names. The schemas dbo and public, compared case-sensitively, add no prefix;
    // under the other strategies the schema is dropped.
    if (options.schema_prefix_strategy == SchemaPrefixStrategy::FlattenPrefix && schema && !schema->empty() &&
        *schema != "dbo" && *schema != "public")
      return lower(*schema + "_" + name);
    return lower(name);
  }
  std::string qualified(const std::string& t) const {
    if (options.target_schema && !options.target_schema->empty()) return quote(*options.target_schema) + "." + quote(t);
    return quote(t);
  }
  std::string key_list(const std::vector<std::string>& names) const {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) out += ", ";
      out += quote(lower(names[i]));
    }
    return out;
  }
};

std::string_view action_text(IrFkAction a, TargetDialect dialect) {
  switch (a) {
    case IrFkAction::NoAction: return "NO ACTION";
    case IrFkAction::Cascade: return "CASCADE";
    case IrFkAction::SetNull: return "SET NULL";
    case IrFkAction::SetDefault: return "SET DEFAULT";
    // SQL Server has no RESTRICT keyword; NO ACTION also refuses to remove a row that is still
    // referenced.
    case IrFkAction::Restrict: return dialect == TargetDialect::Mssql ? "NO ACTION" : "RESTRICT";
  }
  return "NO ACTION";
}

// The DEFAULT value for the target, or empty for none. On SQL Server and
// PostgreSQL an "on update ..." tail (MySQL's) is no default: it is dropped.
// PostgreSQL takes no integer for a boolean: MySQL's 0 and 1 there are false
// and true.
std::string default_part(const std::string& text, TargetDialect dialect, PortableKind kind) {
  std::string_view d = text;
  if (dialect != TargetDialect::Mysql) {
    constexpr std::string_view tail = "on update";
    // Adding to `at`, rather than subtracting from the size, avoids unsigned wrap-around on text
    // shorter than the tail. CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP is cut to its first
    // word and a space, which the trim below removes.
    for (std::size_t at = 0; at + tail.size() <= d.size(); ++at) {
      if (dv::text::ascii_iequals(d.substr(at, tail.size()), tail)) {
        d = d.substr(0, at);
        break;
      }
    }
  }
  // SQL Server reports defaults in parentheses: ((0)) loses one pair per round and ends as 0, so
  // that the comparisons below can match.
  d = dv::text::trim_white_space(d);
  while (d.size() >= 3 && d.front() == '(' && d.back() == ')') d = dv::text::trim_white_space(d.substr(1, d.size() - 2));
  if (d.empty()) return {};
  const std::string l = dv::text::to_lower_text(d);
  const bool pg = dialect == TargetDialect::Postgres, ms = dialect == TargetDialect::Mssql;
  if (l == "now()") return pg ? "CURRENT_TIMESTAMP" : ms ? "SYSDATETIME()" : "CURRENT_TIMESTAMP";
  if (l == "getdate()") return ms ? std::string(d) : "CURRENT_TIMESTAMP";
  if (l == "sysdatetime()") return pg ? "CURRENT_TIMESTAMP" : ms ? "SYSDATETIME()" : "CURRENT_TIMESTAMP";
  if (l == "current_timestamp") return pg ? "CURRENT_TIMESTAMP" : ms ? "SYSDATETIME()" : std::string(d);
  if (l == "uuid()") return pg ? "gen_random_uuid()" : ms ? "NEWID()" : std::string(d);
  if (l == "newid()") return pg ? "gen_random_uuid()" : ms ? std::string(d) : "(UUID())";
  if (l == "gen_random_uuid()") return pg ? std::string(d) : ms ? "NEWID()" : "(UUID())";
  const bool pg_boolean = pg && kind == PortableKind::Boolean;
  if (pg && (l == "0" || l == "'0'")) return pg_boolean ? "false" : "0";
  if (pg && (l == "1" || l == "'1'")) return pg_boolean ? "true" : "1";
  return std::string(d);
}

// Appends one table's statements to the phases of `out`. The bare target name t is the base for
// index, constraint and trigger names; q is its quoted, qualified form.
void write_table(const Writer& w, const IrTable& table, PhasedDdl& out) {
  const std::string t = w.target_name(table.schema_name, table.name);
  const std::string q = w.qualified(t);
  std::vector<std::string> defs;
  // Pointers into table.columns, valid because the table is const and outlives this call.
  std::vector<const IrColumn*> update_columns;
  bool has_identity = false;
  for (const auto& c : table.columns) {
    const std::string head = w.quote(w.lower(c.name));
    std::string def = head + " " + render_column_type(w.dialect, c.data_type, head, table.name, c.name, out.warnings);
    const auto k = c.data_type.kind;
    if (w.options.turkish_collation && (k == PortableKind::Char || k == PortableKind::VarChar || k == PortableKind::Text)) {
      if (w.dialect == TargetDialect::Postgres) def += " COLLATE tr_ci";
      if (w.dialect == TargetDialect::Mssql) def += " COLLATE Turkish_CI_AS";
      if (w.dialect == TargetDialect::Mysql && w.mysql_name) def += " COLLATE utf8mb4_turkish_ci";
    }
    if (c.is_auto_increment) {
      has_identity = true;
      // BY DEFAULT rather than ALWAYS lets PostgreSQL accept explicit ids in a plain INSERT.
      def += w.dialect == TargetDialect::Mssql      ? " IDENTITY(1,1)"
             : w.dialect == TargetDialect::Postgres ? " GENERATED BY DEFAULT AS IDENTITY"
                                                    : " AUTO_INCREMENT";
    }
    if (!c.nullable) {
      def += " NOT NULL";
    } else if (w.dialect == TargetDialect::Mssql && !c.is_primary_key) {
      // Written out because SQL Server's choice for an unmarked column depends on settings. Key
      // columns are skipped, as a primary key column cannot be declared NULL.
      def += " NULL";
    }
    if (c.default_value && !c.is_auto_increment) {
      const std::string d = default_part(*c.default_value, w.dialect, c.data_type.kind);
      if (!d.empty()) def += " DEFAULT " + d;
    }
    // Tests the raw default, because default_part has cut the clause from its result. On MySQL the
    // clause stays in the DEFAULT text and needs no trigger.
    if (c.default_value && w.dialect != TargetDialect::Mysql &&
        dv::text::to_lower_text(*c.default_value).find("on update current_timestamp") != std::string::npos)
      update_columns.push_back(&c);
    defs.push_back(std::move(def));
  }
  const bool has_key = table.primary_key && !table.primary_key->empty();
  if (has_key) defs.push_back("PRIMARY KEY (" + w.key_list(*table.primary_key) + ")");
  std::string body;
  for (std::size_t i = 0; i < defs.size(); ++i) {
    if (i) body += ",\n  ";
    body += defs[i];
  }
  out.create_tables.push_back(fmt::format("CREATE TABLE {} (\n  {}\n);", q, body));
  out.table_names.push_back(q);

  for (const auto& index : table.indexes) {
    if (index.is_primary) continue;
    // PostgreSQL index names share one namespace per schema, so the table name goes in front:
    // idx_date on orders becomes orders_idx_date.
    const std::string name = w.quote(t + "_" + index.name);
    std::string keys, filter;
    for (std::size_t i = 0; i < index.columns.size(); ++i) {
      const std::string col = w.quote(w.lower(index.columns[i].name));
      if (i) {
        keys += ", ";
        filter += " AND ";
      }
      keys += col + (index.columns[i].order_desc ? " DESC" : "");
      filter += col + " IS NOT NULL";
    }
    // A SQL Server unique index counts NULLs as duplicates of each other, while MySQL lets them
    // repeat. The filter leaves out rows with a NULL key column: for a and b it is [a] IS NOT NULL
    // AND [b] IS NOT NULL.
    if (index.is_unique && w.dialect == TargetDialect::Mssql) {
      out.create_indexes.push_back(fmt::format("CREATE UNIQUE INDEX {} ON {}({}) WHERE {};", name, q, keys, filter));
    } else {
      out.create_indexes.push_back(
          fmt::format("CREATE {}INDEX {} ON {}({});", index.is_unique ? "UNIQUE " : "", name, q, keys));
    }
  }

  for (const auto& fk : table.foreign_keys) {
    // The referenced table is named as its own CREATE TABLE named it.
    const std::string ref = w.qualified(w.target_name(fk.referenced_schema, fk.referenced_table));
    out.create_fks.push_back(fmt::format(
        "ALTER TABLE {} ADD CONSTRAINT {} FOREIGN KEY ({}) REFERENCES {}({}) ON DELETE {} ON UPDATE {};", q,
        w.quote("fk_" + t + "_" + fk.name), w.key_list(fk.columns), ref, w.key_list(fk.referenced_columns),
        action_text(fk.on_delete, w.dialect), action_text(fk.on_update, w.dialect)));
  }

  for (const IrColumn* c : update_columns) {
    const std::string col = w.lower(c->name);
    const std::string trigger = w.quote("trg_" + t + "_" + col + "_update");
    // The table as created: in the target schema when there is one.
    const std::string qc = w.quote(col);
    if (w.dialect == TargetDialect::Postgres) {
      // The name {0} serves both function and trigger. BEFORE UPDATE lets the function set the
      // column in NEW before the row is stored, so no primary key is needed here.
      out.post_load.push_back(fmt::format(
          "CREATE OR REPLACE FUNCTION {0}() RETURNS trigger AS $$ BEGIN NEW.{1} = CURRENT_TIMESTAMP; RETURN NEW; END; "
          "$$ LANGUAGE plpgsql;\nDROP TRIGGER IF EXISTS {0} ON {2};\nCREATE TRIGGER {0} BEFORE UPDATE ON {2} FOR EACH "
          "ROW EXECUTE FUNCTION {0}();",
          trigger, qc, q));
      continue;
    }
    // The trigger finds the updated rows by the primary key; without one it
    // would touch every row, so none is written.
    if (!has_key) {
      out.warnings.push_back({table.name, c->name, WarningSeverity::Warning, "W_TRIGGER_NO_PK",
                              fmt::format("Birincil anahtarı olmayan tabloda '{}' kolonu için güncelleme tetikleyicisi "
                                          "üretilmedi.",
                                          c->name)});
      continue;
    }
    // The key (OrderId, Line) gives t.[OrderId] = i.[OrderId] AND t.[Line] = i.[Line]; joining on
    // part of it could stamp rows the update did not touch.
    std::string join;
    for (const auto& k : *table.primary_key) {
      if (!join.empty()) join += " AND ";
      const std::string qk = w.quote(w.lower(k));
      join += "t." + qk + " = i." + qk;
    }
    // SQL Server fires this once per statement, after the change, with the updated rows in
    // inserted; hence a second UPDATE joined to that set.
    out.post_load.push_back(fmt::format("CREATE TRIGGER {} ON {} AFTER UPDATE AS\nUPDATE t SET {} = SYSDATETIME() FROM {} "
                                        "t JOIN inserted i ON {};",
                                        trigger, q, qc, q, join));
  }
  // Once rows with explicit ids are in, RESEED raises a lagging identity value to the column's
  // highest, so new rows do not repeat those ids.
  if (w.dialect == TargetDialect::Mssql && has_identity) {
    out.post_load.push_back("DBCC CHECKIDENT (" + w.literal(q) + ", RESEED);");
  }
  if (w.dialect == TargetDialect::Postgres) {
    for (const auto& c : table.columns) {
      if (!c.is_auto_increment) continue;
      const std::string col = w.lower(c.name);
      const std::string qc = w.quote(col);
      // The third argument of setval tells whether the value counts as used: with a highest id of
      // 41 the next is 42, while an empty table gives 1 and false, so its first id is 1.
      // pg_get_serial_sequence parses the table argument as an identifier, hence the quoted q, but
      // takes the column name literally, hence col.
      out.post_load.push_back(fmt::format(
          "SELECT setval(pg_get_serial_sequence({}, {}), COALESCE((SELECT MAX({}) FROM {}), 1), (SELECT COUNT(*) > 0 "
          "FROM {}));",
          w.literal(q), w.literal(col), qc, q, q));
    }
  }
}

}  // namespace

TargetDialect target_dialect_of(std::string_view engine) {
  const std::string e = dv::text::to_lower_text(engine);
  if (e == "mssql") return TargetDialect::Mssql;
  if (e == "postgres") return TargetDialect::Postgres;
  return TargetDialect::Mysql;
}

PhasedDdl generate_migration_ddl(const std::vector<IrTable>& tables, const DdlOptions& options) {
  const TargetDialect dialect = target_dialect_of(options.target_engine);
  const ServerFlavour family = dialect == TargetDialect::Mssql      ? ServerFlavour::Mssql
                               : dialect == TargetDialect::Postgres ? ServerFlavour::Postgresql
                                                                    : ServerFlavour::Mysql;
  const Writer w{dialect, options, family, dv::text::to_lower_text(options.target_engine) == "mysql"};
  PhasedDdl out;
  if (dialect == TargetDialect::Mssql && options.target_schema && *options.target_schema != "dbo") {
    // SQL Server wants CREATE SCHEMA first in its batch, so behind the IF it runs inside EXEC. The
    // name is quoted as an identifier, then the whole statement as a literal.
    out.pre_ddl.push_back("IF NOT EXISTS (SELECT * FROM sys.schemas WHERE name = " +
                          w.literal(*options.target_schema, true) + ") EXEC(" +
                          w.literal("CREATE SCHEMA " + w.quote(*options.target_schema)) + ");");
  }
  if (dialect == TargetDialect::Postgres) {
    out.pre_ddl.emplace_back("CREATE EXTENSION IF NOT EXISTS \"uuid-ossp\";");
    // At level2 the collation ignores case but not accents, and PostgreSQL treats strings
    // differing in case as equal only if it is not deterministic. Columns written with COLLATE
    // tr_ci need it to exist first.
    if (options.turkish_collation)
      out.pre_ddl.emplace_back(
          "CREATE COLLATION IF NOT EXISTS tr_ci (provider = icu, locale = 'tr-u-ks-level2', deterministic = false);");
    if (options.target_schema && *options.target_schema != "public")
      out.pre_ddl.push_back("CREATE SCHEMA IF NOT EXISTS " + w.quote(*options.target_schema) + ";");
  }
  for (const auto& table : tables) write_table(w, table, out);
  return out;
}

}  // namespace dv::migrate
