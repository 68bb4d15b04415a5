/*
 * Turns a schema model into an ordered, numbered list of DDL statements, most of the creating ones
 * with the statement that undoes them. build_ddl_plan stops on rule errors, then writes schemas,
 * optional drops, tables, indexes, foreign keys and comments through one PlanWriter, whose order
 * is the order of the plan. TableLookup resolves foreign keys to tables, and order_tables uses it
 * to put parents before children. The drops walk that same order backwards, after cutting the keys
 * between tables that cannot be ordered.
 */
#include "schema_core/ddl/ddl_plan.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "core/text/ascii.h"
#include "core/text/unicode.h"
#include "schema_core/ddl/naming.h"
#include "schema_core/ddl/sql_parts.h"
#include "schema_core/ddl/statements.h"
#include "schema_core/ddl/support_index.h"
#include "schema_core/dialect/dialect_rules.h"
#include "schema_core/validation/check_rules.h"

namespace dv::schema_core {
namespace {

// Tables are told apart by (name, schema) and ordered so; a foreign key
// names the table of its name in the child's schema, else the first of
// that name.
using TableKey = std::pair<std::string, std::optional<std::string>>;

// An absent schema sorts before any present one and differs from an explicit "dbo", so both can
// stand side by side.
TableKey key_of(const Table& t) { return {t.name, t.schema}; }

class PlanWriter {
 public:
  explicit PlanWriter(DdlPlan& plan) : plan_(plan) {}
  void add(std::string kind, std::string object, std::string sql, std::optional<std::string> undo,
           bool destructive = false) {
    DdlStatement s;
    // Numbers follow the list's length, so they start at 1 and run without gaps across the
    // statement groups.
    s.seq = static_cast<std::uint32_t>(plan_.statements.size() + 1);
    s.kind = std::move(kind);
    s.object = std::move(object);
    s.sql = std::move(sql);
    s.undo_sql = std::move(undo);
    s.destructive = destructive;
    plan_.statements.push_back(std::move(s));
  }

 private:
  // Held by reference: the plan must outlive the writer.
  DdlPlan& plan_;
};

void schema_statements(const Schema& schema, const DialectRules& rules, PlanWriter& out) {
  std::vector<std::string> names = schema.db_schemas;
  for (const auto& t : schema.tables) {
    // Schemas named only by a table are added after the declared ones, each once by exact
    // spelling.
    if (t.schema && std::find(names.begin(), names.end(), *t.schema) == names.end()) names.push_back(*t.schema);
  }
  const bool mssql = rules.name() == "mssql";
  for (const auto& name : names) {
    if (text::trim_white_space(name).empty()) continue;
    // Every SQL Server database already has dbo.
    if (mssql && text::ascii_iequals(name, "dbo")) continue;
    const std::string quoted = rules.quote_ident(name);
    std::string sql;
    if (mssql) {
      std::string inner;
      // The quoted name ends up inside the string literal given to EXEC, so each ' in it is
      // doubled; otherwise it would end that literal early.
      for (char c : quoted) inner += c == '\'' ? std::string("''") : std::string(1, c);
      // SQL Server wants CREATE SCHEMA to be the first statement of its batch, so it cannot follow
      // IF directly; EXEC gives it a batch of its own.
      sql = "IF NOT EXISTS (SELECT 1 FROM sys.schemas WHERE name = " + sql_string_literal_for_dialect("mssql", name) +
            ")\n    EXEC(N'CREATE SCHEMA " + inner + "');";
    } else {
      sql = "CREATE SCHEMA IF NOT EXISTS " + quoted + ";";
    }
    out.add("create_schema", name, std::move(sql), "DROP SCHEMA IF EXISTS " + quoted + ";");
  }
}

void index_statements(const Schema& schema, const DialectRules& rules, const GenOptions& options, PlanWriter& out) {
  for (const auto& t : schema.tables) {
    const std::string ref = table_reference(rules, t);
    for (const auto& ix : t.indexes) {
      // Plain unique indexes stand inside CREATE TABLE as constraints.
      if (is_unique_constraint_line(ix)) continue;
      const std::string name = index_constraint_name(t.name, ix, schema.naming, rules);
      out.add("create_index", ref + "." + name, create_index_statement(rules, t, ix, schema.naming, options.if_not_exists),
              drop_index_statement(rules, t, name));
    }
    for (const auto& fk : t.foreign_keys) {
      // Only a key not yet served gets a support index. The name in the Index from
      // fk_support_index must be set, since it is dereferenced below without a test.
      if (foreign_key_served(t, fk)) continue;
      const Index support = fk_support_index(t, fk, rules);
      out.add("create_index", ref + "." + *support.name,
              create_index_statement(rules, t, support, schema.naming, options.if_not_exists),
              drop_index_statement(rules, t, *support.name));
    }
  }
}

void comment_statements(const Schema& schema, const DialectRules& rules, PlanWriter& out) {
  const bool mssql = rules.name() == "mssql";
  const auto literal = [&](std::string_view v) { return sql_string_literal_for_dialect(rules.name(), v); };
  for (const auto& t : schema.tables) {
    const std::string ref = table_reference(rules, t);
    // sp_addextendedproperty needs the schema as its level 0 name, so a table without one is taken
    // to be in dbo.
    const std::string owner = t.schema.value_or("dbo");
    const std::string head = "EXEC sp_addextendedproperty @name = N'MS_Description', @value = ";
    if (t.comment) {
      out.add("comment", ref,
              mssql ? head + literal(*t.comment) + ", @level0type = N'SCHEMA', @level0name = " + literal(owner) +
                          ", @level1type = N'TABLE', @level1name = " + literal(t.name) + ";"
                    : "COMMENT ON TABLE " + ref + " IS " + literal(*t.comment) + ";",
              std::nullopt);
    }
    for (const auto& c : t.columns) {
      // Column comments carry no undo, like the table's above: dropping the table removes them.
      if (!c.comment) continue;
      out.add("comment", ref + "." + c.name,
              mssql ? head + literal(*c.comment) + ", @level0type = N'SCHEMA', @level0name = " + literal(owner) +
                          ", @level1type = N'TABLE', @level1name = " + literal(t.name) +
                          ", @level2type = N'COLUMN', @level2name = " + literal(c.name) + ";"
                    : "COMMENT ON COLUMN " + ref + "." + rules.quote_ident(c.name) + " IS " + literal(*c.comment) +
                          ";",
              std::nullopt);
    }
  }
}

// A foreign key names the table of its name in the child's schema, else the
// first of that name.
class TableLookup {
 public:
  explicit TableLookup(const std::vector<Table>& tables) {
    for (const auto& t : tables) {
      // The map keeps pointers into TABLES, so that vector must outlive the lookup and stay
      // unchanged. Of two tables with an equal key the later one replaces the earlier, while
      // emplace below keeps the first table of a name.
      by_key_.insert_or_assign(key_of(t), &t);
      first_of_name_.emplace(t.name, key_of(t));
    }
  }
  const Table* target_of(const Table& child, const ForeignKey& fk) const {
    if (auto at = by_key_.find(TableKey{fk.ref_table, child.schema}); at != by_key_.end()) return at->second;
    // The at() cannot fail, since each key stored in first_of_name_ was also put into by_key_.
    // With users in dbo and then in hr, a child in sales that refers to users gets dbo.users.
    if (auto at = first_of_name_.find(fk.ref_table); at != first_of_name_.end()) return by_key_.at(at->second);
    return nullptr;
  }
  const std::map<TableKey, const Table*>& by_key() const { return by_key_; }

 private:
  std::map<TableKey, const Table*> by_key_;
  std::map<std::string, TableKey> first_of_name_;
};

struct TableOrder {
  std::vector<const Table*> tables;
  std::size_t placed = 0;  // the tables after these are on or behind a cycle
};

// Counts the unplaced parents of each table and releases a table when its count falls to 0. With
// items referring to orders, orders to users, and a and b to each other, the layers are users,
// orders, items; placed is 3, and a and b follow as the rest.
TableOrder order_tables(const TableLookup& lookup) {
  // Layer by layer: a table is ready once every table it references is
  // placed; each layer in ascending key order.
  std::map<const Table*, std::size_t> waiting;
  std::map<const Table*, std::vector<const Table*>> dependents;
  for (const auto& [key, t] : lookup.by_key()) {
    std::size_t n = 0;
    for (const auto& fk : t->foreign_keys) {
      const Table* parent = lookup.target_of(*t, fk);
      // A key to itself or to a table outside the schema must not count: nothing would ever bring
      // that count back down, and the table would look cyclic.
      if (!parent || parent == t) continue;
      ++n;
      // Two keys to one parent raise n to 2 and also list the child twice here, so placing the
      // parent takes both off again.
      dependents[parent].push_back(t);
    }
    waiting[t] = n;
  }
  // Compares keys, not addresses, so the same schema gives the same plan on every run.
  const auto less = [](const Table* a, const Table* b) { return key_of(*a) < key_of(*b); };
  TableOrder out;
  std::vector<const Table*> layer;
  for (const auto& [key, t] : lookup.by_key()) {
    // by_key is sorted already, so the first layer needs no sort of its own.
    if (waiting[t] == 0) layer.push_back(t);
  }
  while (!layer.empty()) {
    std::vector<const Table*> next;
    for (const Table* t : layer) {
      out.tables.push_back(t);
      for (const Table* d : dependents[t]) {
        if (--waiting[d] == 0) next.push_back(d);
      }
    }
    std::sort(next.begin(), next.end(), less);
    layer = std::move(next);
  }
  out.placed = out.tables.size();
  // A count above 0 means that the table waits on a cycle, directly or through a parent; these are
  // appended in key order so that no table is lost.
  for (const auto& [key, t] : lookup.by_key()) {
    if (waiting[t] != 0) out.tables.push_back(t);
  }
  return out;
}

// Drops the key only where both table and key exist: the first run of a
// plan finds neither.
std::string drop_foreign_key_if_exists(const DialectRules& rules, const Table& table, const std::string& name) {
  const std::string ref = table_reference(rules, table);
  if (rules.name() == "mssql") {
    // A constraint lives in its table's schema, so the key's name is qualified with that schema;
    // N'F' limits the lookup to foreign keys.
    const std::string id = rules.qualified_name(table.schema, name);
    return "IF OBJECT_ID(" + sql_string_literal_for_dialect("mssql", id) + ", N'F') IS NOT NULL ALTER TABLE " + ref +
           " DROP CONSTRAINT " + rules.quote_ident(name) + ";";
  }
  const bool mysql = rules.name() == "mysql" || rules.name() == "mariadb";
  return "ALTER TABLE IF EXISTS " + ref + (mysql ? " DROP FOREIGN KEY IF EXISTS " : " DROP CONSTRAINT IF EXISTS ") +
         rules.quote_ident(name) + ";";
}

// With drop_existing: children are dropped before their parents, all before
// the first create, since the servers refuse to drop a parent whose children
// still exist. On a cycle no table is droppable first, so the keys that tie
// those tables together go before any drop (SQLite's inline keys need not).
void drop_statements(const Schema& schema, const DialectRules& rules, const TableLookup& lookup,
                     const TableOrder& order, PlanWriter& out) {
  if (rules.supports_add_foreign_key()) {
    // The unplaced tail of the order, which also holds tables that merely refer to a cycle.
    const std::set<const Table*> cyclic(order.tables.begin() + static_cast<std::ptrdiff_t>(order.placed),
                                        order.tables.end());
    for (auto t = order.tables.begin() + static_cast<std::ptrdiff_t>(order.placed); t != order.tables.end(); ++t) {
      for (const auto& fk : (*t)->foreign_keys) {
        const Table* parent = lookup.target_of(**t, fk);
        // A key to a placed parent needs no cut, because the reverse walk below drops the child
        // first anyway.
        if (!parent || parent == *t || !cyclic.count(parent)) continue;
        const std::string name = fk_constraint_name((*t)->name, fk, schema.naming, rules);
        out.add("drop_foreign_key", table_reference(rules, **t) + "." + name,
                drop_foreign_key_if_exists(rules, **t, name), std::nullopt);
      }
    }
  }
  // Starts with the unplaced tail and ends with the first layer. The last argument marks the drop
  // as destructive, which makes the preflight ask for the typed confirmation.
  for (auto t = order.tables.rbegin(); t != order.tables.rend(); ++t) {
    out.add("drop_table", table_reference(rules, **t), drop_table_statement(rules, **t), std::nullopt, true);
  }
}

}  // namespace

// The lookup is a temporary, but the returned pointers lead into TABLES itself and stay valid as
// long as that vector does.
std::vector<const Table*> dependency_order(const std::vector<Table>& tables) {
  return order_tables(TableLookup(tables)).tables;
}

Expected<DdlPlan, std::vector<SchemaDiagnostic>> build_ddl_plan(const Schema& schema, std::string_view dialect,
                                                                const GenOptions& options) {
  std::vector<SchemaDiagnostic> findings = check_schema_rules(schema);
  std::vector<SchemaDiagnostic> errors;
  for (const auto& d : findings) {
    if (d.severity == DiagnosticSeverity::error) errors.push_back(d);
  }
  // The caller gets the errors alone; warnings travel only with a plan that was built.
  if (!errors.empty()) return unexpected(std::move(errors));

  const DialectRules* found = normalize_dialect_name(dialect);
  // An unrecognised dialect is planned as PostgreSQL, and plan.dialect records the rules really
  // used, not the name passed in.
  const DialectRules& rules = found ? *found : postgres_rules();
  DdlPlan plan;
  plan.dialect = std::string(rules.name());
  PlanWriter out(plan);
  if (rules.supports_schemas()) schema_statements(schema, rules, out);
  for (const auto& d : findings) plan.warnings.push_back(diagnostic_text(d));

  const TableLookup lookup(schema.tables);
  const TableOrder order = order_tables(lookup);
  if (options.drop_existing) drop_statements(schema, rules, lookup, order, out);
  CreateTableFlags flags;
  flags.if_not_exists = options.if_not_exists;
  flags.sqlite_strict = options.sqlite_strict;
  // Where foreign keys cannot be added later they must stand inside CREATE TABLE; the same test
  // below leaves out the add_foreign_key statements, so no key is written twice.
  flags.inline_foreign_keys = !rules.supports_add_foreign_key();
  for (const Table* t : order.tables) {
    out.add("create_table", table_reference(rules, *t), create_table_statement(rules, *t, schema.naming, flags),
            drop_table_statement(rules, *t));
  }
  if (options.include_indexes) index_statements(schema, rules, options, out);
  // Keys come once all tables exist, so tables on a cycle can be created in any order.
  if (rules.supports_add_foreign_key()) {
    for (const auto& t : schema.tables) {
      const std::string ref = table_reference(rules, t);
      for (const auto& fk : t.foreign_keys) {
        const std::string name = fk_constraint_name(t.name, fk, schema.naming, rules);
        out.add("add_foreign_key", ref + "." + name, alter_add_statement(rules, t, fk, schema.naming),
                drop_constraint_statement(rules, t, name));
      }
    }
  }
  // These dialects take no COMMENT ON statements, so the separate comment step is left out for
  // them.
  const bool inline_comments = rules.name() == "mysql" || rules.name() == "mariadb" || rules.name() == "sqlite";
  if (options.include_comments && !inline_comments) comment_statements(schema, rules, out);
  if (rules.name() == "sqlite") plan.pre_session.push_back("PRAGMA foreign_keys = ON;");
  // Unless a mode is forced, the preflight chooses between transaction and compensation by this
  // flag.
  plan.transactional = rules.transactional_ddl();
  return plan;
}

}  // namespace dv::schema_core
