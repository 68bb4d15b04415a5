#include <algorithm>

#include "core/text/ascii.h"
#include "core/text/unicode.h"
#include "schema_core/ddl/naming.h"
#include "schema_core/ddl/statements.h"
#include "schema_core/migration/table_diff.h"

namespace dv::schema_core {

std::vector<MigrationStep> sqlite_rebuild_steps(const DialectRules& rules, const NamingOptions& naming,
                                                const Table& current, const Table& designed,
                                                std::vector<std::string>& pre_session) {
  if (std::none_of(pre_session.begin(), pre_session.end(),
                   [](const std::string& s) { return s.find("foreign_keys") != std::string::npos; })) {
    pre_session.push_back("PRAGMA foreign_keys = OFF;");
  }
  const std::string temp = "__dravolin_new_" + current.name;
  const std::string quoted_temp = rules.quote_ident(temp);
  const std::string old = table_name_sql(rules, current);
  // Each designed column takes its paired column's rows (renamed ones
  // too); a generated column takes none: it is computed again.
  std::string targets, sources;
  for (const Column& d : designed.columns) {
    if (d.generated_expression) continue;
    const Column* c = nullptr;
    // A non-blank id decides first, so a renamed column keeps its data; the name is tried only
    // when no id matched.
    if (!text::trim_white_space(d.id).empty()) {
      for (const Column& x : current.columns)
        if (x.id == d.id) c = c ? c : &x;
    }
    for (const Column& x : current.columns)
      if (!c && text::ascii_iequals(x.name, d.name)) c = &x;
    if (!c || c->generated_expression) continue;
    targets += (targets.empty() ? "" : ", ") + rules.quote_ident(d.name);
    sources += (sources.empty() ? "" : ", ") + rules.quote_ident(c->name);
  }
  // The new table's constraints keep the names the designed table gives
  // them, not names made from the temporary one.
  Table fresh = designed;
  // Only the copy gets the temporary name; the rename and index steps below still read the real
  // one from designed.
  fresh.name = temp;
  if (fresh.primary_key) fresh.primary_key->name = pk_constraint_name(designed, naming, rules);
  for (auto& fk : fresh.foreign_keys) fk.name = fk_constraint_name(designed.name, fk, naming, rules);
  for (auto& ck : fresh.check_constraints) ck.name = check_constraint_name(designed.name, ck, rules);
  for (auto& ix : fresh.indexes) ix.name = index_constraint_name(designed.name, ix, naming, rules);
  const auto& group = designed.id;
  std::vector<MigrationStep> out;
  const auto add = [&](StepKind kind, std::string object, std::string sql, DataLoss loss, std::string description) {
    out.push_back(new_step(kind, std::move(object), std::move(sql), std::nullopt, loss, std::move(description), group));
  };
  add(StepKind::RebuildTable, old, create_table_statement(rules, fresh, naming, {false, false, true}), DataLoss::None,
      "SQLite: yeni tablo oluştur (" + temp + ")");
  // With no column to copy, the INSERT would have an empty column list, which is not valid SQL.
  if (!targets.empty()) {
    add(StepKind::RebuildTable, old, "INSERT INTO " + quoted_temp + " (" + targets + ") SELECT " + sources + " FROM " + old + ";",
        DataLoss::None, "SQLite: veriyi kopyala");
  }
  add(StepKind::RebuildTable, old, "DROP TABLE " + old + ";", DataLoss::Possible, "SQLite: eski tabloyu düşür");
  // The rename waits for the drop because the old table usually holds this very name.
  add(StepKind::RebuildTable, old, "ALTER TABLE " + quoted_temp + " RENAME TO " + rules.quote_ident(designed.name) + ";",
      DataLoss::None, "SQLite: yeni tabloyu yeniden adlandır");
  // Index names are unique across a SQLite database, so these wait until the drop has removed the
  // old table's indexes.
  for (const Index& ix : designed.indexes) {
    add(StepKind::AddIndex, old + "." + index_constraint_name(designed.name, ix, naming, rules),
        create_index_statement(rules, designed, ix, naming, false), DataLoss::None, "SQLite: index yeniden oluştur");
  }
  return out;
}

}  // namespace dv::schema_core
