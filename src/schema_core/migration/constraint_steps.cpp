/*
 * Turns the key, index, check, option and comment differences of one table into ordered migration
 * steps, each with its SQL and, where one exists, the SQL that undoes it. The small comparison
 * helpers decide whether two definitions are the same, and the statement builders supply the text
 * for both directions. The main function works on three views of the table: as the server holds
 * it, as it stands once the renames have run, and as designed. Old constraint names come from the
 * first view, comparisons and undo text mostly use the second. SQLite gets index steps only, and a
 * separate yes-or-no test covers its keys and checks.
 */
#include <algorithm>
#include <utility>

#include "core/text/ascii.h"
#include "core/text/unicode.h"
#include "schema_core/ddl/naming.h"
#include "schema_core/ddl/sql_parts.h"
#include "schema_core/ddl/statements.h"
#include "schema_core/migration/table_diff.h"

namespace dv::schema_core {
namespace {

std::string quoted_columns(const DialectRules& rules, const std::vector<std::string>& cols) {
  return quoted_list(rules, cols);
}

std::string drop_primary_key_statement(const DialectRules& rules, const Table& table, const std::string& name) {
  // A MySQL table has at most one primary key and it carries no name of its own, so the name
  // argument plays no part here.
  if (is_mysql_family(rules)) return "ALTER TABLE " + table_name_sql(rules, table) + " DROP PRIMARY KEY;";
  return "ALTER TABLE " + table_name_sql(rules, table) + " DROP CONSTRAINT " + rules.quote_ident(name) + ";";
}

std::string add_primary_key_statement(const DialectRules& rules, const Table& table, const PrimaryKey& key,
                                      const NamingOptions& naming) {
  // A name set on the key wins over the generated one. The undo of a dropped key relies on this to
  // bring back exactly the name that was dropped.
  const std::string name = key.name ? *key.name : pk_constraint_name(table, naming, rules);
  std::string clustering;
  // SQL Server only. Just an explicit false gives NONCLUSTERED; any other value is spelled out as
  // CLUSTERED rather than left to the server.
  if (rules.name() == "mssql") clustering = key.clustered == false ? " NONCLUSTERED" : " CLUSTERED";
  return "ALTER TABLE " + table_name_sql(rules, table) + " ADD CONSTRAINT " + rules.quote_ident(name) + clustering +
         " PRIMARY KEY (" + quoted_columns(rules, key.columns) + ");";
}

std::string add_check_statement(const DialectRules& rules, const Table& table, const std::string& name,
                                const CheckConstraint& check) {
  // The parentheses are added here, so the expression needs none of its own.
  return "ALTER TABLE " + table_name_sql(rules, table) + " ADD CONSTRAINT " + rules.quote_ident(name) + " CHECK (" +
         check.expression + ");";
}

// MariaDB (10.11) refuses MySQL's DROP CHECK form; DROP CONSTRAINT is its own.
std::string drop_check_statement(const DialectRules& rules, const Table& table, const std::string& name) {
  return "ALTER TABLE " + table_name_sql(rules, table) + (rules.name() == "mysql" ? " DROP CHECK " : " DROP CONSTRAINT ") +
         rules.quote_ident(name) + ";";
}

bool same_key(const std::optional<PrimaryKey>& a, const std::optional<PrimaryKey>& b) {
  // Two absent keys are equal; one present and one absent are not.
  if (!a || !b) return !a && !b;
  // Column order counts, so (a, b) and (b, a) are different keys. The constraint name is left out,
  // so a key that differs in name alone asks for no step.
  return a->columns == b->columns && a->clustered == b->clustered;
}

bool same_foreign_key(const ForeignKey& a, const ForeignKey& b) {
  // The parent table is compared without regard to ASCII case, the column lists exactly and in
  // order. The key's own name is not part of the comparison; fk_matches looks at that.
  return a.columns == b.columns && text::ascii_iequals(a.ref_table, b.ref_table) && a.ref_columns == b.ref_columns &&
         same_optional_text(a.on_delete, b.on_delete) && same_optional_text(a.on_update, b.on_update) &&
         a.deferrable == b.deferrable;
}

bool fk_matches(const ForeignKey& a, const ForeignKey& b) {
  // Pairs two keys, which is weaker than finding them equal. Two keys both named fk_a with
  // different ON DELETE rules pair here yet fail same_foreign_key, and that combination means a
  // changed key. If either side has no name, only an equal definition pairs them, so an altered
  // unnamed key shows up as one new key and one removed key.
  return (a.name && b.name && *a.name == *b.name) || same_foreign_key(a, b);
}

// A design that names no index type or clustering takes the server's: the
// catalog's BTREE, or PostgreSQL's false, for it is no change.
bool same_index(const Index& designed, const Index& current) {
  // The argument order matters: an unset clustering or index type is forgiven on the designed side
  // only. Names are not compared, so an index with the same shape under another name counts as the
  // same.
  return designed.columns == current.columns && designed.include == current.include &&
         designed.descending == current.descending && designed.unique == current.unique &&
         (!designed.clustered || designed.clustered == current.clustered) &&
         same_optional_text(designed.filter, current.filter) &&
         (!designed.index_type || same_optional_text(designed.index_type, current.index_type));
}

bool same_expression(const CheckConstraint& a, const CheckConstraint& b) {
  // Outer white space and ASCII case do not count, inner spacing does: " Qty > 0 " equals "qty >
  // 0", but "qty>0" does not.
  return text::ascii_iequals(text::trim_white_space(a.expression), text::trim_white_space(b.expression));
}

}  // namespace

// Answers whether the primary key, foreign keys or checks differ, stopping at the first
// difference. Indexes are not looked at, because diff_table_constraints can create and drop those
// on SQLite without a rebuild.
bool sqlite_constraints_changed(const DialectRules& rules, const Table& current, const Table& designed) {
  if (!same_key(current.primary_key, designed.primary_key)) return true;
  for (const auto& f : designed.foreign_keys) {
    // A partner found by name may still have another definition, hence the second comparison
    // below.
    const auto g = std::find_if(current.foreign_keys.begin(), current.foreign_keys.end(),
                                [&](const ForeignKey& k) { return fk_matches(f, k); });
    if (g == current.foreign_keys.end() || !same_foreign_key(f, *g)) return true;
  }
  // The loop above sees only new and changed keys; this one finds keys the design no longer has.
  for (const auto& g : current.foreign_keys) {
    if (std::none_of(designed.foreign_keys.begin(), designed.foreign_keys.end(),
                     [&](const ForeignKey& f) { return fk_matches(f, g); }))
      return true;
  }
  // k is the designed check and j the current one. The current name is held against the name the
  // designed check would be given, so a check without a designed name can still pair with what the
  // server reports.
  const auto same_check = [&](const CheckConstraint& k, const CheckConstraint& j) {
    return (j.name && *j.name == check_constraint_name(designed.name, k, rules)) || same_expression(j, k);
  };
  for (const auto& k : designed.check_constraints) {
    if (std::none_of(current.check_constraints.begin(), current.check_constraints.end(),
                     [&](const CheckConstraint& j) { return same_check(k, j); }))
      return true;
  }
  for (const auto& j : current.check_constraints) {
    if (std::none_of(designed.check_constraints.begin(), designed.check_constraints.end(),
                     [&](const CheckConstraint& k) { return k.name == j.name || same_expression(j, k); }))
      return true;
  }
  return false;
}

// Appends to lists.steps in a fixed order: primary key, foreign keys, indexes, checks, table
// options, comment. It expects the table and column renames to be in the plan already, since the
// forward SQL uses the designed names. `at` must be `current` with the renames applied and nothing
// added, removed or reordered.
void diff_table_constraints(const DialectRules& rules, const NamingOptions& naming, const ServerDefaults& server,
                            const Table& current, const Table& at, const Table& designed,
                            const std::optional<std::string>& group, bool rebuilt, PlanLists lists) {
  // SQLite's ALTER TABLE cannot add or drop a primary or foreign key, so those blocks are skipped
  // for it, along with checks, options and comments.
  const bool sqlite = rules.name() == "sqlite";
  const std::string q = table_name_sql(rules, designed);
  auto& steps = lists.steps;
  // Gives each step the table's group and leaves new_step's destructive flag at its default of
  // false.
  const auto step = [&](StepKind kind, std::string object, std::string sql, std::optional<std::string> undo,
                        DataLoss loss, std::string description) {
    steps.push_back(
        new_step(kind, std::move(object), std::move(sql), std::move(undo), loss, std::move(description), group));
  };
  // Constraint names stay those the current table's own name gave them.
  const auto fk_name = [&](const Table& t, const ForeignKey& k) { return fk_constraint_name(t.name, k, naming, rules); };
  const auto ix_name = [&](const Table& t, const Index& x) { return index_constraint_name(t.name, x, naming, rules); };
  const auto ck_name = [&](const Table& t, const CheckConstraint& k) { return check_constraint_name(t.name, k, rules); };

  // A current key or index is compared as the renames left it: they carry
  // it to the new names, so a rename alone asks for no step.
  const auto at_fk = [&](const ForeignKey& g) -> const ForeignKey& {
    // Finds the renamed twin by position. The argument must be a reference to an element of
    // current.foreign_keys itself; with a copy the pointer difference would mean nothing. Both
    // vectors must have the same length and order.
    return at.foreign_keys[static_cast<std::size_t>(&g - current.foreign_keys.data())];
  };
  const auto at_ix = [&](const Index& y) -> const Index& {
    // The same positional rule as for foreign keys: pass an element of current.indexes, not a
    // copy.
    return at.indexes[static_cast<std::size_t>(&y - current.indexes.data())];
  };
  const auto designed_fk_partner = [&](const ForeignKey& f) -> const ForeignKey* {
    // Matches against the renamed form but returns the element of `current`, because callers need
    // it both for the old constraint name and as an argument to at_fk. Null means the design's key
    // is new.
    for (const auto& g : current.foreign_keys)
      if (fk_matches(f, at_fk(g))) return &g;
    return nullptr;
  };
  const auto check_present = [&](const CheckConstraint& k) {
    // Uses the name the designed check would receive, the same one its AddCheck step would create.
    const std::string name = ck_name(designed, k);
    return std::any_of(current.check_constraints.begin(), current.check_constraints.end(),
                       [&](const CheckConstraint& j) { return (j.name && *j.name == name) || same_expression(j, k); });
  };
  const auto check_survives = [&](const CheckConstraint& j) {
    return std::any_of(designed.check_constraints.begin(), designed.check_constraints.end(),
                       [&](const CheckConstraint& k) { return k.name == j.name || same_expression(j, k); });
  };

  if (!sqlite) {
    // Comparing with `at` keeps renames quiet: if the key column id was renamed to order_id, `at`
    // and the design both say order_id and no step results.
    if (!same_key(at.primary_key, designed.primary_key)) {
      if (current.primary_key) {
        // Relies on `at` having a primary key whenever `current` has one.
        PrimaryKey back = *at.primary_key;
        // Fixes the old name on the copy, so the undo restores the key under the name that the
        // DROP statement uses.
        back.name = pk_constraint_name(current, naming, rules);
        // The drop has to precede the add, as a table can hold only one primary key.
        step(StepKind::DropPrimaryKey, q, drop_primary_key_statement(rules, designed, *back.name),
             add_primary_key_statement(rules, at, back, naming), DataLoss::None,
             "Primary key kaldır: " + designed.name);
      }
      if (designed.primary_key) {
        // The server refuses this statement if existing rows hold duplicates or nulls in the key
        // columns.
        step(StepKind::AddPrimaryKey, q, add_primary_key_statement(rules, designed, *designed.primary_key, naming),
             drop_primary_key_statement(rules, designed, pk_constraint_name(designed, naming, rules)),
             DataLoss::Possible, "Primary key ekle: " + designed.name);
      }
    }
    const auto add_fk = [&](const ForeignKey& f) {
      // The same name goes into the step's object and into the undo that drops the key.
      const std::string name = fk_name(designed, f);
      step(StepKind::AddForeignKey, q + "." + name, alter_add_statement(rules, designed, f, naming),
           drop_constraint_statement(rules, designed, name), DataLoss::Possible,
           "FK ekle: " + designed.name + "." + name);
    };
    // The undo adds the key back under its own name, on the columns and to
    // the parent as they are named at that moment.
    const auto drop_fk = [&](const ForeignKey& g, std::string description) {
      const std::string name = fk_name(current, g);
      ForeignKey back = at_fk(g);
      back.name = name;
      step(StepKind::DropForeignKey, q + "." + name, drop_constraint_statement(rules, at, name),
           alter_add_statement(rules, at, back, naming), DataLoss::None, std::move(description));
    };
    // Three outcomes for a designed key: an equal partner gives no step, a partner that differs
    // gives a drop followed by an add, and no partner gives an add alone. For example, fk_a going
    // from no ON DELETE rule to CASCADE becomes DropForeignKey and then AddForeignKey, the drop
    // first so that the name is free again.
    for (const auto& f : designed.foreign_keys) {
      const ForeignKey* g = designed_fk_partner(f);
      if (g && same_foreign_key(f, at_fk(*g))) continue;
      if (g) drop_fk(*g, "FK'yı güncellemek için kaldır: " + fk_name(current, *g));
      add_fk(f);
    }
    for (const auto& g : current.foreign_keys) {
      // A key replaced in the loop above still matches its designed partner by name, so it is
      // skipped here and not dropped twice.
      if (std::any_of(designed.foreign_keys.begin(), designed.foreign_keys.end(),
                      [&](const ForeignKey& f) { return fk_matches(f, at_fk(g)); })) {
        continue;
      }
      drop_fk(g, "FK sil: " + current.name + "." + fk_name(current, g));
    }
  }

  // A rebuild created every designed index afresh.
  if (!(sqlite && rebuilt)) {
    // Pairs on either the name, ignoring ASCII case, or the shape. Each side's name is derived
    // from its own table, so an index whose generated name changed with the table's name still
    // pairs through its shape.
    const auto ix_matches = [&](const Index& x, const Index& y) {
      return text::ascii_iequals(ix_name(designed, x), ix_name(current, y)) || same_index(x, at_ix(y));
    };
    const auto drop_ix = [&](const Index& y, std::string description) {
      const std::string name = ix_name(current, y);
      // The copy has the renamed columns and the old index name, which is what the undo must
      // create while the renames still stand.
      Index back = at_ix(y);
      back.name = name;
      step(StepKind::DropIndex, q + "." + name, drop_index_statement(rules, at, name),
           create_index_statement(rules, at, back, naming, false), DataLoss::None, std::move(description));
    };
    for (const auto& x : designed.indexes) {
      const Index* y = nullptr;
      // The first match in the server's order is taken.
      for (const auto& c : current.indexes) {
        if (ix_matches(x, c)) {
          y = &c;
          break;
        }
      }
      // A pair that matched by name but not by shape falls through to a drop and a create, because
      // the old index must release the name first.
      if (y && same_index(x, at_ix(*y))) continue;
      if (y) drop_ix(*y, "Index'i güncellemek için kaldır: " + ix_name(current, *y));
      const std::string name = ix_name(designed, x);
      step(StepKind::AddIndex, q + "." + name, create_index_statement(rules, designed, x, naming, false),
           drop_index_statement(rules, designed, name), DataLoss::None, "Index ekle: " + designed.name + "." + name);
    }
    for (const auto& y : current.indexes) {
      // An index replaced above matches by name and is left alone here.
      if (std::any_of(designed.indexes.begin(), designed.indexes.end(), [&](const Index& x) { return ix_matches(x, y); }))
        continue;
      drop_ix(y, "Index sil: " + current.name + "." + ix_name(current, y));
    }
  }

  if (!sqlite) {
    // New checks are added before the obsolete ones are dropped.
    for (const auto& k : designed.check_constraints) {
      if (check_present(k)) continue;
      const std::string name = ck_name(designed, k);
      step(StepKind::AddCheck, q + "." + name, add_check_statement(rules, designed, name, k),
           drop_check_statement(rules, designed, name), DataLoss::Possible, "CHECK ekle: " + designed.name + "." + name);
    }
    for (const auto& j : current.check_constraints) {
      if (check_survives(j)) continue;
      const std::string name = ck_name(current, j);
      step(StepKind::DropCheck, q + "." + name, drop_check_statement(rules, at, name), add_check_statement(rules, at, name, j),
           DataLoss::None, "CHECK sil: " + current.name + "." + name);
    }
  }

  // Options compare as the server holds them: a design leaving one unsaid
  // means what CREATE TABLE then gives.
  const auto engine = [](const Table& t) { return t.engine.value_or(std::string(kMysqlDefaultEngine)); };
  // MySQL and MariaDB only. Engine names compare without outer white space or ASCII case, and an
  // unset engine counts as kMysqlDefaultEngine on both sides. Encodings are resolved against the
  // server defaults before they are compared.
  if (is_mysql_family(rules) && (!text::ascii_iequals(text::trim_white_space(engine(current)),
                                                      text::trim_white_space(engine(designed))) ||
                                 !same_encoding(table_encoding(current, server), table_encoding(designed, server)))) {
    // Each option a plain word or quoted, so that none can end the statement.
    std::string options = "ENGINE=" + option_word(rules, engine(designed));
    // A collation implies its character set. With only a collation designed, the charset is left
    // out, since pairing the default charset with a collation of another one would be refused.
    // With neither designed, the default charset is written out.
    if (designed.charset || !designed.collation)
      options += " DEFAULT CHARSET=" + option_word(rules, designed.charset.value_or(std::string(kMysqlDefaultCharset)));
    if (designed.collation) options += " COLLATE=" + option_word(rules, *designed.collation);
    // No undo is given, so finish_plan marks a plan containing this step as not reversible.
    step(StepKind::AlterTableOptions, q, "ALTER TABLE " + q + " " + options + ";", std::nullopt, DataLoss::None,
         "Tablo seçenekleri: " + designed.name);
  }

  // An empty comment is no comment: the catalog reads both alike.
  const auto blank = [](const std::optional<std::string>& c) { return !c || text::trim_white_space(*c).empty(); };
  // An unset designed comment leaves the server's comment alone. A designed but empty one is a
  // request to clear: "" against "Orders" yields a step, "" against an unset comment does not.
  if (!sqlite && designed.comment && !same_optional_text(current.comment, designed.comment) &&
      !(blank(current.comment) && blank(designed.comment))) {
    std::string sql;
    if (rules.name() == "mssql") {
      // SQL Server has no COMMENT statement for tables, so the text comes from a helper.
      sql = mssql_description_sql(*designed.comment, designed, std::nullopt);
    } else if (rules.name() == "postgres") {
      sql = "COMMENT ON TABLE " + q + " IS " + sql_string_literal_for_dialect("postgres", *designed.comment) + ";";
    } else {
      // As CREATE TABLE writes it: an empty statement would change nothing.
      sql = "ALTER TABLE " + q + " COMMENT=" + sql_string_literal_for_dialect("mysql", *designed.comment) + ";";
    }
    // Like the options step, this one has no undo and makes the plan irreversible.
    step(StepKind::CommentTable, q, sql, std::nullopt, DataLoss::None, "Tablo yorumu: " + designed.name);
  }
}

}  // namespace dv::schema_core
