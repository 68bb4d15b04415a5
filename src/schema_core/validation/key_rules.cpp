// The common rules for primary keys, foreign keys, junction tables,
// constraint names, checks, indexes and tables without relations.
#include <algorithm>

#include "core/text/unicode.h"
#include "schema_core/ddl/statements.h"
#include "schema_core/validation/rule_context.h"
#include "schema_core/validation/rule_ops.h"

namespace dv::schema_core {
namespace {

// Judges the keys, CHECKs and indexes of one table at a time and appends what it finds to the
// shared list in the rule context. check_key_rules builds a short-lived KeyRules whose run() takes
// the primary key, the foreign keys, junction coverage, name clashes and CHECKs, then indexes, so
// the findings of a table come out in a fixed order. No finding stops the run: a check that lacks
// what it needs returns or skips, and the rest go on. check_orphan_tables stands apart, because it
// needs the foreign keys of the whole schema before it can judge one table.
constexpr auto kError = DiagnosticSeverity::error;
constexpr auto kWarning = DiagnosticSeverity::warning;
constexpr auto kInfo = DiagnosticSeverity::info;

bool contains(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Only the leading column counts: for (a, b) this is true for a and false for b. An empty list
// gives false before front() is reached.
bool first_column_is(const std::vector<std::string>& columns, std::string_view name) {
  return !columns.empty() && columns.front() == name;
}

class KeyRules {
 public:
  KeyRules(RuleContext& ctx, const Table& table) : ctx_(ctx), t_(table) {}

  void run() {
    primary_key();
    for (const auto& fk : t_.foreign_keys) foreign_key(fk);
    junction();
    // One set per table, so names are compared within this table only. They go in lower-cased and
    // the later holder is reported: a primary key X followed by a CHECK x gives one C013, for the
    // CHECK.
    NameSet names;
    if (t_.primary_key) report_duplicate_constraint_name(names, t_, t_.primary_key->name, "PK", ctx_.out);
    for (const auto& fk : t_.foreign_keys) report_duplicate_constraint_name(names, t_, fk.name, "FK", ctx_.out);
    // MySQL and MariaDB keep index names apart from constraint names, and
    // give the index a foreign key makes the key's name.
    NameSet index_names;
    // An index fk_a beside a foreign key fk_a is accepted on mysql and mariadb; on another dialect
    // both land in the same set and the index gets C013.
    NameSet& index_space = ctx_.dialect() == "mysql" || ctx_.dialect() == "mariadb" ? index_names : names;
    for (const auto& ix : t_.indexes) report_duplicate_constraint_name(index_space, t_, ix.name, "index", ctx_.out);
    for (const auto& ck : t_.check_constraints) {
      report_duplicate_constraint_name(names, t_, ck.name, "CHECK", ctx_.out);
      // Each CHECK gets exactly one C021: an error when the text holds a separator or comment
      // mark, else a warning, because the expression is not parsed here.
      if (is_unsafe_expression(ck.expression)) {
        add("C021", kError, "CHECK ifadesi güvenli değil: " + t_.name + "." + ck.name.value_or(""));
      } else {
        add("C021", kWarning, "CHECK/raw ifade doğrulanamaz: " + t_.name);
      }
    }
    for (const auto& ix : t_.indexes) index(ix);
  }

 private:
  // The returned reference points at the last element of ctx_.out and may dangle after the next
  // push_back, so attach a fix before adding another finding.
  SchemaDiagnostic& add(std::string_view code, DiagnosticSeverity severity, std::string message,
                        std::optional<std::string> column = std::nullopt) {
    ctx_.out.push_back(make_finding(code, severity, std::move(message), t_.name, std::move(column)));
    return ctx_.out.back();
  }

  void primary_key() {
    if (!t_.primary_key) {
      // A table without columns stays silent. The return below also keeps the empty optional from
      // being dereferenced.
      if (!t_.columns.empty()) add("C004", kWarning, "Tabloda PRIMARY KEY yok: " + t_.name);
      return;
    }
    const PrimaryKey& pk = *t_.primary_key;
    if (pk.columns.empty()) add("C004", kError, "PRIMARY KEY kolonsuz: " + t_.name);
    for (const auto& name : pk.columns) {
      const Column* c = find_column(t_, name);
      if (!c) {
        add("C006", kError, "PK kolonu tabloda yok: " + t_.name + "." + name, name);
      } else if (c->nullable) {
        auto& d = add("C006", kError, "PK kolonu nullable: " + t_.name + "." + name, name);
        // The finding is moved into the helper and the result assigned over the same element, so
        // the list still holds one entry, now with its fix.
        d = set_finding_fix(std::move(d), "NOT NULL yap", "set_pk_not_null", t_.name + "." + name);
      }
    }
    // Repeats are compared lower-cased while the lookup above is exact, so (Id, id) counts as a
    // repeat even if the table has both columns.
    if (has_duplicate_name(pk.columns)) add("C022", kError, "PK'de aynı kolon iki kez: " + t_.name);
    if (pk.name && ctx_.exceeds_limit(*pk.name)) {
      auto& d = add("C012", kWarning, "PK adı sınırı aşıyor, üretimde otomatik kısaltılacak: " + *pk.name);
      d = set_finding_fix(std::move(d), "Otomatik kısalt", "shorten_identifier", *pk.name);
    }
  }

  void foreign_key(const ForeignKey& fk) {
    const std::string label = fk_label(fk);
    // Unequal counts do not end the check: with 2 columns against 1, column_pairs, when reached,
    // still compares the first pair.
    if (fk.columns.size() != fk.ref_columns.size()) {
      add("C007", kError,
          "FK kolon sayıları eşit değil (" + std::to_string(fk.columns.size()) + "/" +
              std::to_string(fk.ref_columns.size()) + ") " + t_.name + "." + label);
    }
    if (has_duplicate_name(fk.columns) || has_duplicate_name(fk.ref_columns)) {
      add("C022", kError, "FK'de aynı kolon iki kez: " + label);
    }
    // An unset action equals no string and passes. Each NOT NULL column gets its own finding, but
    // all share one fix target, which names the key and not the column.
    if (fk.on_delete == "SET NULL" || fk.on_update == "SET NULL") {
      for (const auto& name : fk.columns) {
        const Column* c = find_column(t_, name);
        if (!c || c->nullable) continue;
        auto& d = add("C010", kError, "SET NULL ama kolon NOT NULL: " + t_.name + "." + name, name);
        d = set_finding_fix(std::move(d), "RESTRICT yap", "set_fk_restrict", fk_fix_target(fk, t_.name));
      }
    }
    if (fk.on_delete == "SET DEFAULT" || fk.on_update == "SET DEFAULT") {
      for (const auto& name : fk.columns) {
        const Column* c = find_column(t_, name);
        // A column the table does not have is skipped, as there is no default to judge.
        if (!c || c->default_value) continue;
        add("C011", kError, "SET DEFAULT ama kolonda DEFAULT yok: " + t_.name + "." + name, name);
      }
    }
    // An action the statement builders do not know would be written as NO
    // ACTION: refused, so that the plan is not silently weaker.
    for (const auto* action : {&fk.on_delete, &fk.on_update}) {
      // An unset action is accepted. The two actions are judged separately, so a key with both
      // unknown gets two findings.
      if (*action && !known_fk_action(**action)) add("C021", kError, "FK eylemi tanınmıyor: " + t_.name + "." + label);
    }
    // Self-references are sorted out first, so column_pairs only sees a parent that is another
    // table. The pointer declared in the next condition stays in scope for the last branch, where
    // it is known to be non-null.
    if (fk.ref_table == t_.name) {
      add("C017", kInfo, "Self-reference FK: " + t_.name + "." + label);
    } else if (const Table* parent = find_table(ctx_.schema.tables, fk.ref_table); !parent) {
      add("C007", kError, "FK hedef tablosu bulunamadı: " + t_.name + " → " + fk.ref_table);
    } else {
      column_pairs(fk, *parent);
    }
    if (fk.name && ctx_.exceeds_limit(*fk.name)) {
      auto& d = add("C012", kWarning, "FK adı sınırı aşıyor, üretimde otomatik kısaltılacak: " + *fk.name);
      d = set_finding_fix(std::move(d), "Otomatik kısalt", "shorten_identifier", *fk.name);
    }
  }

  // Matches the columns of the key with those of the parent by position, first for type (C008),
  // then for uniqueness (C009). A type mismatch does not skip the second test, so one pair can
  // give both findings.
  void column_pairs(const ForeignKey& fk, const Table& parent) {
    const std::size_t n = std::min(fk.columns.size(), fk.ref_columns.size());
    for (std::size_t k = 0; k < n; ++k) {
      const std::string& child_name = fk.columns[k];
      const std::string& parent_name = fk.ref_columns[k];
      const Column* child = find_column(t_, child_name);
      const Column* ref = find_column(parent, parent_name);
      // Both pointers are dereferenced further down, so a pair with a missing side must end here.
      if (!child || !ref) {
        add("C007", kError,
            "FK kolonu bulunamadı: " + t_.name + "." + child_name + " → " + parent.name + "." + parent_name,
            child_name);
        continue;
      }
      if (!columns_same_type(*child, *ref)) {
        auto& d = add("C008", kError,
                      "FK tip uyuşmazlığı: " + t_.name + "." + child_name + " (" + child->data_type + ") → " +
                          parent.name + "." + parent_name + " (" + ref->data_type + ")",
                      child_name);
        // The target describes the parent's type, because the child is the side to change. An
        // unset charset or collation is written as null, so the object has the same keys each
        // time.
        json::Json target = json::Json::object();
        target["charset"] = ref->charset ? json::Json(*ref->charset) : json::Json(nullptr);
        target["collation"] = ref->collation ? json::Json(*ref->collation) : json::Json(nullptr);
        target["column"] = child_name;
        target["dataType"] = ref->data_type;
        target["refColumn"] = parent_name;
        target["refTable"] = parent.name;
        target["table"] = t_.name;
        target["unsigned"] = ref->unsigned_;
        d = set_finding_fix(std::move(d), "Üst tipe eşitle (" + ref->data_type + ")", "match_fk_type",
                            compact_object_text(target));
      }
      // With PRIMARY KEY (a, b) in the parent, a and b both pass; with only UNIQUE (a, b), a
      // passes and b does not.
      const bool in_pk = parent.primary_key && contains(parent.primary_key->columns, parent_name);
      const bool unique_first = std::any_of(parent.indexes.begin(), parent.indexes.end(), [&](const Index& ix) {
        return ix.unique && first_column_is(ix.columns, parent_name);
      });
      if (in_pk || unique_first) continue;
      // InnoDB accepts a foreign key onto a column that merely leads a non-unique index, so that
      // case is only a warning here. Without such an index, or on another dialect, it is an error.
      const bool mysql = ctx_.dialect() == "mysql" || ctx_.dialect() == "mariadb";
      const bool indexed = std::any_of(parent.indexes.begin(), parent.indexes.end(),
                                       [&](const Index& ix) { return first_column_is(ix.columns, parent_name); });
      const std::string where = parent.name + "." + parent_name;
      // Both branches yield a reference, so d is the stored finding and not a copy, and only the
      // chosen add() runs.
      auto& d = mysql && indexed
                    ? add("C009", kWarning,
                          "FK parent kolonunda PK/UNIQUE yok (index yeterli ama önerilmez): " + where, child_name)
                    : add("C009", kError, "FK parent kolonu PK/UNIQUE değil: " + where, child_name);
      json::Json target = json::Json::object();
      target["columns"] = json::Json::array({parent_name});
      target["table"] = parent.name;
      d = set_finding_fix(std::move(d), where + " için UNIQUE index ekle", "add_unique_index",
                          compact_object_text(target));
    }
  }

  // Two foreign keys are enough for a table to count as a junction table. Its primary key must
  // then hold every foreign key column, though it may hold more: keys on a_id and b_id pass with
  // PRIMARY KEY (a_id, b_id, seq). The first gap ends the check, so a table gets at most one C019.
  void junction() {
    if (t_.foreign_keys.size() < 2) return;
    if (!t_.primary_key) {
      add("C019", kError, "Ara tabloda PK yok: " + t_.name);
      return;
    }
    for (const auto& fk : t_.foreign_keys) {
      for (const auto& name : fk.columns) {
        if (!contains(t_.primary_key->columns, name)) {
          add("C019", kError, "Ara tablo PK'si FK kolonlarını kapsamıyor: " + t_.name);
          return;
        }
      }
    }
  }

  void index(const Index& ix) {
    const std::string where = t_.name + "." + index_label(t_.name, ix);
    if (ix.columns.empty()) add("C022", kError, "Index kolonsuz: " + where);
    if (has_duplicate_name(ix.columns)) add("C022", kError, "Index'te aynı kolon iki kez: " + where);
    for (const auto& name : ix.columns) {
      if (!find_column(t_, name)) add("C022", kError, "Index kolonu tabloda yok: " + t_.name + "." + name, name);
    }
    if (ix.filter && is_unsafe_expression(*ix.filter)) add("C021", kError, "Filtre ifadesi güvenli değil: " + where);
    // An unset index_type passes, while an empty string fails is_plain_word and is reported.
    if (ix.index_type && !is_plain_word(*ix.index_type)) {
      add("C021", kError, "Tablo seçeneği güvenli değil: " + t_.name + ".index_type");
    }
    if (!ix.include.empty() && !ctx_.rules.supports_index_include()) {
      add("C013", kWarning, "INCLUDE bu dialect'te yok sayılacak: " + where);
    }
    if (ix.filter && !ctx_.rules.supports_filtered_index()) {
      add("C013", kWarning, "Filtreli index bu dialect'te desteklenmiyor: " + where);
    }
  }

  RuleContext& ctx_;
  const Table& t_;
};

}  // namespace

void check_key_rules(RuleContext& ctx, const Table& table) { KeyRules(ctx, table).run(); }

void check_orphan_tables(RuleContext& ctx) {
  // Filled from the whole schema before any table is judged, so the order of the tables does not
  // matter. With A → B and a lone C, only C is reported; a self-reference also keeps a table off
  // the list.
  NameSet referenced;
  for (const auto& t : ctx.schema.tables) {
    for (const auto& fk : t.foreign_keys) referenced.insert(fk.ref_table);
  }
  for (const auto& t : ctx.schema.tables) {
    if (t.foreign_keys.empty() && !referenced.count(t.name)) {
      ctx.out.push_back(make_finding("C018", kWarning, "Yetim tablo (hiçbir ilişkisi yok): " + t.name, t.name));
    }
  }
}

}  // namespace dv::schema_core
