/*
 * Compares a designed schema with the current one and produces the ordered plan that leads from
 * the second to the first. Tables are paired by id or by name; the plan then runs through table
 * renames, column changes, new tables, constraints of the paired tables, and finally drops. The
 * list of renames is shared by all these stages and must be complete before the constraint stage
 * reads it. Each stage appends to the same plan, whose totals are computed at the end. The offline
 * entry wraps this with JSON on both sides.
 */
#include "schema_core/migration/schema_diff.h"

#include <algorithm>
#include <utility>

#include "core/text/ascii.h"
#include "core/text/unicode.h"
#include "schema_core/ddl/ddl_plan.h"
#include "schema_core/ddl/statements.h"
#include "schema_core/migration/table_diff.h"
#include "schema_core/model/schema_json.h"

namespace dv::schema_core {
namespace {

// Tables of one name in two schemas are two tables: a name pairs only
// within one schema, a table without one standing for the default.
bool same_schema(const DialectRules& rules, const Table& a, const Table& b) {
  // Without schemas in the dialect, the table name alone decides.
  if (!rules.supports_schemas()) return true;
  const std::string_view x = a.schema ? text::trim_white_space(*a.schema) : std::string_view();
  const std::string_view y = b.schema ? text::trim_white_space(*b.schema) : std::string_view();
  // An unset or blank schema on either side matches whatever the other has; sales against hr does
  // not match, unset against hr does.
  return x.empty() || y.empty() || text::ascii_iequals(x, y);
}

bool namesakes(const DialectRules& rules, const Table& a, const Table& b) {
  return text::ascii_iequals(a.name, b.name) && same_schema(rules, a, b);
}

const Table* partner_of(const DialectRules& rules, const Table& d, const std::vector<Table>& current) {
  // The id comes first because it is what reveals a rename: same id, different name. A blank id
  // goes straight to the name search, as blank ids would otherwise pair unrelated tables.
  if (!text::trim_white_space(d.id).empty()) {
    for (const Table& c : current)
      if (c.id == d.id) return &c;
  }
  for (const Table& c : current)
    if (namesakes(rules, c, d)) return &c;
  return nullptr;
}

// The statements of TABLE alone. The tables it references stand beside it
// as bare parents (columns and keys only), so that the checker finds the
// targets of its foreign keys; their own statements are left out.
Expected<DdlPlan, std::vector<SchemaDiagnostic>> single_table_plan(const Schema& owner, std::string_view dialect,
                                                                   const DialectRules& rules, const Table& table) {
  Schema one = new_schema(owner.name, std::string(dialect));
  one.tables.push_back(table);
  for (const auto& fk : table.foreign_keys) {
    for (const Table& t : owner.tables) {
      // Skips the table itself, which is already in the list, so a self-reference adds no parent.
      if (t.name != fk.ref_table || &t == &table || t.name == table.name) continue;
      // Two foreign keys to the same parent add it only once.
      if (std::any_of(one.tables.begin(), one.tables.end(), [&](const Table& x) { return x.name == t.name; })) break;
      Table parent = t;
      parent.foreign_keys.clear();
      parent.check_constraints.clear();
      parent.comment.reset();
      // Unique indexes stay because a foreign key may refer to unique columns instead of the
      // primary key.
      std::erase_if(parent.indexes, [](const Index& ix) { return !ix.unique; });
      one.tables.push_back(std::move(parent));
      break;
    }
  }
  auto plan = build_ddl_plan(one, dialect, {});
  if (!plan) return plan;
  const std::string q = table_name_sql(rules, table);
  // Keeps the table's own statements and those of its parts. The dot stops a longer name from
  // slipping in: for q = A, A and A.x stay while AB goes.
  std::erase_if(plan->statements, [&](const DdlStatement& s) { return s.object != q && !s.object.starts_with(q + "."); });
  return plan;
}

// Statement kinds without a counterpart here become Raw.
StepKind kind_of_statement(const std::string& kind) {
  if (kind == "create_table") return StepKind::CreateTable;
  if (kind == "create_index") return StepKind::AddIndex;
  if (kind == "add_foreign_key") return StepKind::AddForeignKey;
  return StepKind::Raw;
}

// Calling it with the two tables swapped gives the undo.
std::string rename_sql(const DialectRules& rules, const Table& from, const Table& to) {
  const std::string old_q = table_name_sql(rules, from), new_q = table_name_sql(rules, to);
  if (rules.name() == "mysql" || rules.name() == "mariadb") return "RENAME TABLE " + old_q + " TO " + new_q + ";";
  if (rules.name() == "mssql") {
    // sp_rename takes the old name qualified and quoted but the new one bare; brackets in the new
    // name would become part of it.
    return "EXEC sp_rename " + sql_string_literal_for_dialect("mssql", old_q) + ", " +
           sql_string_literal_for_dialect("mssql", to.name) + ", 'OBJECT';";
  }
  // RENAME TO takes a name without a schema, unlike MySQL's RENAME TABLE above.
  return "ALTER TABLE " + old_q + " RENAME TO " + rules.quote_ident(to.name) + ";";
}

}  // namespace

Expected<MigrationPlan> diff_schemas(const Schema& designed, const Schema& current, std::string_view dialect,
                                     const ServerDefaults& server) {
  const DialectRules* found = normalize_dialect_name(dialect);
  if (!found) return unexpected("Bilinmeyen dialect: " + std::string(dialect));
  const DialectRules& rules = *found;
  const NamingOptions naming = designed.naming;
  MigrationPlan plan;
  std::vector<Rename> renames;
  // Refers to the plan's own vectors and to renames, so whatever the per-table functions append
  // ends up in this plan.
  PlanLists lists{plan.steps, plan.warnings, plan.pre_session, renames};
  std::vector<std::string> paired;

  // Every statement names the tables as they are when it runs: the table
  // renames first, then each paired table's columns, the new tables, and
  // the keys, indexes and checks once every table they refer to is there.
  struct Pair {
    const Table* current;
    const Table* designed;
    bool renamed;
    bool rebuilt = false;
  };
  std::vector<Pair> pairs;
  for (const Table& d : designed.tables) {
    const Table* c = partner_of(rules, d, current.tables);
    if (!c) continue;
    // Remembered so that the drop stage leaves this table alone even if its name changed.
    paired.push_back(c->id);
    // A difference in ASCII case alone, such as Orders and orders, is not a rename.
    const bool renamed = !text::ascii_iequals(c->name, d.name);
    if (renamed) {
      plan.steps.push_back(new_step(StepKind::RenameTable, table_name_sql(rules, d), rename_sql(rules, *c, d),
                                    rename_sql(rules, d, *c), DataLoss::None,
                                    "Tabloyu yeniden adlandır: " + c->name + " → " + d.name, d.id));
      // The empty middle entry marks a rename of the table, not of a column.
      renames.push_back({c->name, std::nullopt, d.name});
    }
    pairs.push_back({c, &d, renamed});
  }
  // Runs over all pairs before any constraint is compared, as a key may refer to a table that
  // comes later in the list. The result records whether the table was rebuilt, which the
  // constraint stage needs.
  for (Pair& p : pairs) p.rebuilt = diff_table_columns(rules, naming, server, *p.current, *p.designed, p.designed->id, p.renamed, lists);
  for (const Table& d : designed.tables) {
    if (partner_of(rules, d, current.tables)) continue;
    auto made = single_table_plan(designed, dialect, rules, d);
    // A table that cannot be built becomes a warning and the rest of the plan goes on. Its
    // messages are joined as "a; b".
    if (!made) {
      std::string why;
      for (const auto& f : made.error()) why += (why.empty() ? "" : "; ") + f.message;
      plan.warnings.push_back(d.name + " için DDL üretilemedi: " + why);
      continue;
    }
    for (const auto& s : made->statements) {
      plan.steps.push_back(new_step(kind_of_statement(s.kind), s.object, s.sql, s.undo_sql, DataLoss::None,
                                    "Yeni nesne oluştur: " + s.object, d.id));
    }
  }
  // Their undos run while every rename of the plan still stands.
  for (const Pair& p : pairs) {
    // Uses the full rename list, so a foreign key to a parent renamed elsewhere in the plan is
    // seen under the parent's new name.
    const Table at = table_as_named(*p.current, *p.designed, p.renamed, renames);
    diff_table_constraints(rules, naming, server, *p.current, at, *p.designed, p.designed->id, p.rebuilt, lists);
  }

  // The drops come after every rename: their re-creations, undone first,
  // find the other tables under the designed names.
  Schema renamed_current = current;
  for (Table& t : renamed_current.tables) t = as_renamed(std::move(t), renames);
  for (const Table& c : current.tables) {
    // A table stays if it was paired, or if a designed table bears its name even though that one
    // was paired by id with another table.
    const bool kept = std::find(paired.begin(), paired.end(), c.id) != paired.end() ||
                      std::any_of(designed.tables.begin(), designed.tables.end(),
                                  [&](const Table& d) { return namesakes(rules, d, c); });
    if (kept) continue;
    // Remains unset if the table's DDL cannot be built; the drop is still planned, but the plan is
    // then not reversible.
    std::optional<std::string> recreate;
    if (auto made = single_table_plan(renamed_current, dialect, rules, as_renamed(c, renames))) {
      std::string script;
      // Session statements go ahead of the DDL, so the undo script stands on its own.
      for (const auto& p : made->pre_session) script += p + "\n\n";
      for (const auto& s : made->statements) script += s.sql + "\n\n";
      recreate = std::string(text::trim_white_space(script));
    }
    const std::string q = table_name_sql(rules, c);
    // The undo brings back the structure but not the rows, hence Certain and the destructive flag.
    // There is no designed table here, so the group is the current table's id.
    plan.steps.push_back(new_step(StepKind::DropTable, q, drop_table_statement(rules, c), std::move(recreate),
                                  DataLoss::Certain, "Tabloyu sil (veri kaybı): " + q, c.id, true));
  }

  plan.dialect = std::string(dialect);
  plan.from_name = current.name;
  plan.to_name = designed.name;
  // Must follow the last append, since it counts over all steps.
  finish_plan(plan);
  return plan;
}

Expected<std::string> diff_schemas_offline(std::string_view desired_json, std::string_view current_json,
                                           std::string_view dialect) {
  // The label tells the two inputs apart in error texts. The desired schema is read first, so its
  // error wins if both are bad.
  auto desired = read_schema_json(desired_json, "Hedef şema");
  if (!desired) return unexpected(desired.error());
  auto current = read_schema_json(current_json, "Mevcut şema");
  if (!current) return unexpected(current.error());
  // No ServerDefaults are passed, so the declared default value applies.
  auto plan = diff_schemas(*desired, *current, dialect);
  if (!plan) return unexpected(plan.error());
  return migration_plan_to_json(*plan);
}

}  // namespace dv::schema_core
