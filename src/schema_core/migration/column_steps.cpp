/*
 * Compares the columns of a table as it stands with the same table as designed, and appends the
 * steps that lead from one to the other, with undo SQL where there is one. diff_table_columns
 * pairs columns by id or name, asks columns_differ about each pair, and writes adds, renames,
 * alterations and comments in design order before the drops. On SQLite one rebuild can replace all
 * of that. Column renames are recorded in a list, which as_renamed replays to bring a Table up to
 * the names in force.
 */
#include <algorithm>
#include <utility>

#include "core/text/ascii.h"
#include "core/text/join.h"
#include "core/text/unicode.h"
#include "schema_core/ddl/column_definition.h"
#include "schema_core/ddl/sql_parts.h"
#include "schema_core/dialect/column_types.h"
#include "schema_core/migration/table_diff.h"

namespace dv::schema_core {
namespace {

std::string definition(const DialectRules& rules, const Table& table, const Column& column,
                       const NamingOptions& naming) {
  return std::string(text::trim_white_space(column_definition_sql(rules, table, column, naming)));
}

std::string pg_literal(const std::string& text) { return sql_string_literal_for_dialect("postgres", text); }

// An id match wins over a name match, which is how a rename is told from a drop and an add. A
// blank id, or one CURRENT lacks, falls through to the name, ASCII case ignored. The pointer is
// into CURRENT and lives only as long as that vector is left alone.
const Column* partner_of(const Column& d, const std::vector<Column>& current) {
  if (!text::trim_white_space(d.id).empty()) {
    for (const Column& c : current)
      if (c.id == d.id) return &c;
  }
  for (const Column& c : current)
    if (text::ascii_iequals(c.name, d.name)) return &c;
  return nullptr;
}

// Two type texts the dialect writes alike are one type to the server: SQLite
// reads int64 back as int32, both INTEGER, and a STRICT table's varchar(20)
// as TEXT.
bool same_data_type(const DialectRules& rules, const Column& c, const Column& d, bool sqlite_strict = false) {
  return text::ascii_iequals(c.data_type, d.data_type) ||
         text::ascii_iequals(rules.render_type(c.data_type), rules.render_type(d.data_type)) ||
         (sqlite_strict && render_type_sqlite_strict(c.data_type) == render_type_sqlite_strict(d.data_type));
}

// In the MySQL family a column says its encoding in part or not at all (see
// encoding_as_held), and one naming neither takes the table's defaults,
// which the catalog then reports as the column's own.
bool same_column_encoding(const DialectRules& rules, const ServerDefaults& server, const Table& table, const Column& c,
                          const Column& d) {
  if (!is_mysql_family(rules)) return same_encoding({c.charset, c.collation}, {d.charset, d.collation});
  const Encoding held_c = encoding_as_held(c.charset, c.collation, server);
  const Encoding held_d = encoding_as_held(d.charset, d.collation, server);
  if (same_encoding(held_c, held_d)) return true;
  const auto names_none = [](const Column& x) { return !x.charset && !x.collation; };
  // A column that names neither stays empty in encoding_as_held, so the test above cannot match it
  // to a full one. It stands for the table's encoding instead: in a utf8mb4 table, a design naming
  // none equals a current column reported as utf8mb4 with the table's collation.
  const Encoding own = table_encoding(table, server);
  return (names_none(d) && same_encoding(held_c, own)) || (names_none(c) && same_encoding(held_d, own));
}

// TABLE: the current one, whose defaults an unnamed character set takes.
// The MySQL family keeps no start or step of its own per column, and its
// column definitions write none: they cannot differ there.
bool columns_differ(const DialectRules& rules, const ServerDefaults& server, const Table& table, const Column& c,
                    const Column& d, bool sqlite_strict = false) {
  const bool identity_steps = !is_mysql_family(rules);
  return !same_data_type(rules, c, d, sqlite_strict) || c.nullable != d.nullable ||
         !same_optional_text(c.default_value, d.default_value) || c.auto_increment != d.auto_increment ||
         c.unsigned_ != d.unsigned_ || !same_column_encoding(rules, server, table, c, d) ||
         c.identity_always != d.identity_always ||
         (identity_steps && (c.identity_seed != d.identity_seed || c.identity_increment != d.identity_increment)) ||
         !same_optional_text(c.generated_expression, d.generated_expression) ||
         c.generated_stored != d.generated_stored;
}

// PostgreSQL's ALTER COLUMN actions, forward and reverse, for what they can
// express: type, nullability and default.
std::pair<std::vector<std::string>, std::vector<std::string>> pg_actions(const DialectRules& rules, const Column& c,
                                                                         const Column& d, const std::string& a) {
  // Each difference pushes one action to both lists, so an empty FWD means there is nothing to
  // undo either.
  std::vector<std::string> fwd, rev;
  const bool same_type = same_data_type(rules, c, d) && c.unsigned_ == d.unsigned_ &&
                         c.charset == d.charset && c.collation == d.collation;
  if (!same_type) {
    const auto type = [&](const Column& x) {
      const std::string t = rules.render_type(x.data_type);
      // USING spells out the cast, since PostgreSQL refuses a type change that has no automatic
      // cast, such as text to integer.
      return "ALTER COLUMN " + a + " TYPE " + t + " USING " + a + "::" + t;
    };
    fwd.push_back(type(d));
    rev.push_back(type(c));
  }
  if (c.nullable != d.nullable) {
    const auto null = [&](const Column& x) { return "ALTER COLUMN " + a + (x.nullable ? " DROP" : " SET") + " NOT NULL"; };
    fwd.push_back(null(d));
    rev.push_back(null(c));
  }
  if (!same_optional_text(c.default_value, d.default_value)) {
    // The model's tokens go through the same mapping as column definitions.
    const auto def = [&](const Column& x) {
      return x.default_value ? "ALTER COLUMN " + a + " SET DEFAULT " + column_default_sql(rules, x)
                             : "ALTER COLUMN " + a + " DROP DEFAULT";
    };
    fwd.push_back(def(d));
    rev.push_back(def(c));
  }
  return {fwd, rev};
}

}  // namespace

namespace {

void rename_in(std::vector<std::string>& names, const std::string& from, const std::string& to) {
  for (auto& n : names)
    if (text::ascii_iequals(n, from)) n = to;
}

}  // namespace

// Renames are applied in list order, each matched against the names left by those before it. After
// orders becomes sales, a column rename must say sales to be found; one that still says orders
// passes the table by.
Table as_renamed(Table table, const std::vector<Rename>& renames) {
  for (const Rename& r : renames) {
    const bool own = text::ascii_iequals(table.name, r.table);
    if (!r.column) {
      if (own) table.name = r.to;
      for (auto& fk : table.foreign_keys)
        if (text::ascii_iequals(fk.ref_table, r.table)) fk.ref_table = r.to;
      continue;
    }
    const std::string& from = *r.column;
    if (own) {
      for (auto& c : table.columns)
        if (text::ascii_iequals(c.name, from)) c.name = r.to;
      if (table.primary_key) rename_in(table.primary_key->columns, from, r.to);
      for (auto& ix : table.indexes) {
        rename_in(ix.columns, from, r.to);
        rename_in(ix.include, from, r.to);
        rename_in(ix.descending, from, r.to);
      }
      for (auto& fk : table.foreign_keys) rename_in(fk.columns, from, r.to);
    }
    // Outside the own-table branch, so that other tables' references follow, and a self-reference
    // gets both its columns and its ref_columns renamed.
    for (auto& fk : table.foreign_keys)
      if (text::ascii_iequals(fk.ref_table, r.table)) rename_in(fk.ref_columns, from, r.to);
  }
  return table;
}

bool same_optional_text(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  // Absent equals only absent: an empty text that is present differs from none.
  if (!a || !b) return !a && !b;
  return text::ascii_iequals(text::trim_white_space(*a), text::trim_white_space(*b));
}

Encoding encoding_as_held(std::optional<std::string> charset, std::optional<std::string> collation,
                          const ServerDefaults& server) {
  // The character set is the collation's name up to the first "_": utf8mb4_general_ci gives
  // utf8mb4, and a name without one, such as binary, is taken whole. The other way round the
  // server's map gives the collation, and a character set it lacks leaves the collation empty.
  if (!charset && collation) charset = collation->substr(0, collation->find('_'));
  if (charset && !collation) {
    const auto it = server.collations.find(text::ascii_lower(text::trim_white_space(*charset)));
    if (it != server.collations.end()) collation = it->second;
  }
  return {std::move(charset), std::move(collation)};
}

bool same_encoding(const Encoding& a, const Encoding& b) {
  return same_optional_text(a.charset, b.charset) && same_optional_text(a.collation, b.collation);
}

Encoding table_encoding(const Table& table, const ServerDefaults& server) {
  // A table that names neither has no half to complete, so the default character set is filled in
  // first.
  if (!table.charset && !table.collation) return encoding_as_held(std::string(kMysqlDefaultCharset), std::nullopt, server);
  return encoding_as_held(table.charset, table.collation, server);
}

std::string table_name_sql(const DialectRules& rules, const Table& table) {
  return rules.qualified_name(rules.supports_schemas() ? table.schema : std::nullopt, table.name);
}

std::string mssql_description_sql(const std::string& comment, const Table& table,
                                   const std::optional<std::string>& column) {
  const auto lit = [](std::string_view v) { return sql_string_literal_for_dialect("mssql", v); };
  // The procedures take names as string values, so owner, table and column go in as literals, not
  // as quoted identifiers.
  const std::string owner = lit(table.schema.value_or("dbo"));
  const std::string levels = "@level0type = N'SCHEMA', @level0name = " + owner +
                             ", @level1type = N'TABLE', @level1name = " + lit(table.name) +
                             (column ? ", @level2type = N'COLUMN', @level2name = " + lit(*column) : std::string());
  const std::string args = "@name = N'MS_Description', @value = " + lit(comment) + ", " + levels;
  // Adding a description that exists fails: update it then.
  return "IF EXISTS (SELECT 1 FROM fn_listextendedproperty(N'MS_Description', N'SCHEMA', " + owner + ", N'TABLE', " +
         lit(table.name) + ", " + (column ? "N'COLUMN', " + lit(*column) : std::string("NULL, NULL")) +
         "))\n    EXEC sp_updateextendedproperty " + args + ";\nELSE\n    EXEC sp_addextendedproperty " + args + ";";
}

Table table_as_named(const Table& current, const Table& designed, bool renamed, const std::vector<Rename>& renames) {
  Table at = as_renamed(current, renames);
  // as_renamed changes names but not the schema, so a renamed table takes its schema from the
  // design here.
  if (renamed) {
    at.name = designed.name;
    at.schema = designed.schema;
  }
  return at;
}

// Returns true when the SQLite rebuild has taken over every change, and false when the steps were
// written in place, even if there were none. Columns are matched on CURRENT, which still has the
// old names, while AT supplies the table for the definitions that undo SQL restores.
bool diff_table_columns(const DialectRules& rules, const NamingOptions& naming, const ServerDefaults& server,
                        const Table& current, const Table& designed, const std::optional<std::string>& group,
                        bool renamed, PlanLists lists) {
  const std::string_view d_name = rules.name();
  const bool mysql = is_mysql_family(rules), mssql = d_name == "mssql", pg = d_name == "postgres",
             sqlite = d_name == "sqlite";
  const bool strict = sqlite && current.strict && designed.strict;
  // Every table rename came first: the table already carries the designed
  // name, and the other tables theirs.
  const Table at = table_as_named(current, designed, renamed, lists.renames);
  const std::string q = table_name_sql(rules, designed);
  const std::string add_word = mssql ? " ADD " : " ADD COLUMN ";
  auto& steps = lists.steps;
  const auto step = [&](StepKind kind, std::string object, std::string sql, std::optional<std::string> undo,
                        DataLoss loss, std::string description, bool destructive = false) {
    steps.push_back(new_step(kind, std::move(object), std::move(sql), std::move(undo), loss, std::move(description),
                             group, destructive));
  };
  const auto rebuild = [&] {
    // The rebuild starts from AT, not CURRENT, because the table renames have run by then. It is
    // not told the group, so each step is stamped afterwards.
    auto set = sqlite_rebuild_steps(rules, naming, at, designed, lists.pre_session);
    for (auto& s : set) s.group = group;
    steps.insert(steps.end(), std::make_move_iterator(set.begin()), std::make_move_iterator(set.end()));
  };
  std::vector<std::string> matched;
  if (sqlite) {
    // One rebuild carries every change SQLite cannot make in place, the
    // renames and added columns with it; else the in-place steps below.
    bool needs = sqlite_constraints_changed(rules, current, designed);
    // An added column or a bare rename does not set NEEDS: without another cause both are made in
    // place below.
    for (const Column& d : designed.columns) {
      const Column* c = partner_of(d, current.columns);
      if (c) matched.push_back(c->id);
      needs = needs || (c && columns_differ(rules, server, current, *c, d, strict));
    }
    // A current column matched by neither id nor name would be dropped, and that asks for the
    // rebuild as well.
    for (const Column& c : current.columns) {
      needs = needs || (std::find(matched.begin(), matched.end(), c.id) == matched.end() &&
                        std::none_of(designed.columns.begin(), designed.columns.end(),
                                     [&](const Column& d) { return text::ascii_iequals(d.name, c.name); }));
    }
    matched.clear();
    if (needs) {
      rebuild();
      return true;
    }
  }

  for (const Column& d : designed.columns) {
    const Column* c = partner_of(d, current.columns);
    if (!c) {
      step(StepKind::AddColumn, q, "ALTER TABLE " + q + add_word + definition(rules, designed, d, naming) + ";",
           "ALTER TABLE " + q + " DROP COLUMN " + rules.quote_ident(d.name) + ";",
           d.nullable ? DataLoss::None : DataLoss::Possible, "Kolon ekle: " + designed.name + "." + d.name);
      continue;
    }
    matched.push_back(c->id);
    const bool col_renamed = !text::ascii_iequals(c->name, d.name);
    if (col_renamed) {
      std::string sql, undo;
      if (mssql) {
        const auto lit = [](std::string_view v) { return sql_string_literal_for_dialect("mssql", v); };
        // The new name is given bare, as sp_rename would keep any quoting marks as part of the
        // name.
        sql = "EXEC sp_rename " + lit(q + "." + c->name) + ", " + lit(d.name) + ", 'COLUMN';";
        undo = "EXEC sp_rename " + lit(q + "." + d.name) + ", " + lit(c->name) + ", 'COLUMN';";
      } else {
        sql = "ALTER TABLE " + q + " RENAME COLUMN " + rules.quote_ident(c->name) + " TO " + rules.quote_ident(d.name) + ";";
        undo = "ALTER TABLE " + q + " RENAME COLUMN " + rules.quote_ident(d.name) + " TO " + rules.quote_ident(c->name) + ";";
      }
      step(StepKind::RenameColumn, q + "." + d.name, sql, undo, DataLoss::None,
           "Kolonu yeniden adlandır: " + c->name + " → " + d.name);
      // Recorded under the name the table has now, so a later as_renamed over this list also
      // corrects foreign keys in other tables that refer to the column.
      lists.renames.push_back({at.name, c->name, d.name});
    }
    if (columns_differ(rules, server, current, *c, d, strict)) {
      // The rename step comes first, so the alteration uses the new name. A change of letter case
      // alone makes no rename, and the held spelling is then the one a quoted name must match on
      // PostgreSQL: qty designed as Qty is altered as qty.
      const std::string alter_name = col_renamed ? d.name : c->name;
      const std::string a = rules.quote_ident(alter_name);
      std::string sql, undo;
      bool made = true;
      if (mysql) {
        // MODIFY COLUMN restates the whole definition, so forward and undo are each written in
        // full from their own side. Both use ALTER_NAME, because the statement cannot rename and
        // its undo has to run before the rename is undone.
        Column dn = d, cn = *c;
        dn.name = cn.name = alter_name;
        sql = "ALTER TABLE " + q + " MODIFY COLUMN " + definition(rules, designed, dn, naming) + ";";
        undo = "ALTER TABLE " + q + " MODIFY COLUMN " + definition(rules, at, cn, naming) + ";";
      } else if (mssql) {
        // Nullability is written each time: left out, ALTER COLUMN need not keep a NOT NULL column
        // as it was.
        const auto form = [&](const Column& x) {
          return "ALTER TABLE " + q + " ALTER COLUMN " + a + " " + rules.render_type(x.data_type) +
                 (x.nullable ? " NULL;" : " NOT NULL;");
        };
        sql = form(d);
        undo = form(*c);
      } else {
        // Only PostgreSQL gets here, as a SQLite column that differs has already led to the
        // rebuild and return above.
        auto [fwd, rev] = pg_actions(rules, *c, d, a);
        if (fwd.empty()) {
          // Identity and computed-column changes have no ALTER COLUMN form here.
          lists.warnings.push_back("Kolon değişikliği PostgreSQL'de otomatik yapılamıyor: " + designed.name + "." +
                                   d.name);
          made = false;
        } else {
          sql = "ALTER TABLE " + q + " " + text::join_texts(fwd, ", ") + ";";
          undo = "ALTER TABLE " + q + " " + text::join_texts(rev, ", ") + ";";
        }
      }
      if (made) {
        step(StepKind::AlterColumn, q + "." + d.name, sql, undo, DataLoss::Possible,
             "Kolonu değiştir: " + designed.name + "." + d.name);
      }
    }
    // A comment the design lacks gives no step, and a comment step carries no undo.
    if (!same_optional_text(c->comment, d.comment) && d.comment && !mysql) {
      std::string sql;
      if (mssql) {
        sql = mssql_description_sql(*d.comment, designed, d.name);
      } else if (pg) {
        sql = "COMMENT ON COLUMN " + q + "." + rules.quote_ident(d.name) + " IS " + pg_literal(*d.comment) + ";";
      }
      step(StepKind::CommentColumn, q + "." + d.name, sql, std::nullopt, DataLoss::None,
           "Kolon yorumu: " + designed.name + "." + d.name);
    }
  }

  // Drops come after the additions, so a table whose columns are all replaced does not run out of
  // columns on the way. A column survives if its id was paired above or the design still has its
  // name.
  for (const Column& c : current.columns) {
    const bool survives =
        std::find(matched.begin(), matched.end(), c.id) != matched.end() ||
        std::any_of(designed.columns.begin(), designed.columns.end(),
                    [&](const Column& d) { return text::ascii_iequals(d.name, c.name); });
    if (survives) continue;
    // The undo brings back the column's definition but not its values, hence the certain data loss
    // and the destructive mark.
    step(StepKind::DropColumn, q + "." + c.name, "ALTER TABLE " + q + " DROP COLUMN " + rules.quote_ident(c.name) + ";",
         "ALTER TABLE " + q + add_word + definition(rules, at, c, naming) + ";", DataLoss::Certain,
         "Kolonu sil (veri kaybı): " + current.name + "." + c.name, true);
  }
  return false;
}

}  // namespace dv::schema_core
