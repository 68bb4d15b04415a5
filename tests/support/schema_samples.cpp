/*
 * Generates schema designs from a seed by drawing every choice from one random generator, in two
 * flavours. sample_schema() fills the model's fields with arbitrary values, with no regard to
 * whether they fit together, which suits writing a design out and reading it back.
 * plannable_schema() draws from narrower lists and keeps references resolvable, so its designs can
 * be planned and executed. In both, the order of draws is part of the result: adding, removing or
 * moving one changes everything generated after it for the same seed.
 */
#include "schema_samples.h"

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace dv::test {

namespace {

using namespace dv::schema_core;

// Source of all randomness for one schema. It is passed by reference so that each helper continues
// the same sequence; a copy would repeat values already drawn, ids included.
class Gen {
 public:
  explicit Gen(std::uint32_t seed) : rng_(seed) {}

  // Plain remainder instead of a standard distribution: mt19937's output is fixed by the standard,
  // while the distributions may differ between libraries. n must not be zero.
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }
  bool coin() { return below(2) == 0; }

  std::string word() {
    // The literal "\x01" "ctl" is split because a hex escape takes every hex digit that follows,
    // so "\x01ctl" would swallow the c.
    static const char* const parts[] = {"order", "Item", "müşteri", "ş", "x\"y", "tab\tbed", "a\\b", "line\nbreak",
                                        "naïve", "id", "créé", "\x01" "ctl", "sol/idus", "日本", "price", "_"};
    std::string w = parts[below(sizeof parts / sizeof *parts)];
    w += std::to_string(below(1000));
    return w;
  }
  std::optional<std::string> maybe_word() { return coin() ? std::optional<std::string>(word()) : std::nullopt; }
  std::optional<std::int64_t> maybe_int() {
    switch (below(4)) {
      case 0: return std::numeric_limits<std::int64_t>::min();
      case 1: return std::numeric_limits<std::int64_t>::max();
      // Gives -99 to 0, beside the two extremes and the unset case.
      case 2: return -static_cast<std::int64_t>(below(100));
      default: return std::nullopt;
    }
  }
  std::optional<bool> maybe_flag() {
    switch (below(3)) {
      case 0: return true;
      case 1: return false;
      default: return std::nullopt;
    }
  }
  // Has the 8-4-4-4-12 shape of a UUID, but all 32 digits are random, the version and variant
  // positions too.
  std::string uuid() {
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 36; ++i) s += (i == 8 || i == 13 || i == 18 || i == 23) ? '-' : hex[below(16)];
    return s;
  }
  // Picks zero to at_most names with replacement, so the list may be empty or name a column twice.
  // With no columns it is empty.
  std::vector<std::string> names(const std::vector<Column>& cols, std::uint32_t at_most) {
    std::vector<std::string> out;
    const std::uint32_t n = below(at_most + 1);
    for (std::uint32_t i = 0; i < n && !cols.empty(); ++i) out.push_back(cols[below(static_cast<std::uint32_t>(cols.size()))].name);
    return out;
  }

 private:
  std::mt19937 rng_;
};

const char* const kTypes[] = {"int32", "bigint unsigned", "varchar(100)", "NVARCHAR(max)", "decimal(10, 2)",
                              "timestamp(6) with time zone", "geometry", "bool", "text", "uuid", "raw:money", "json"};

Column sample_column(Gen& g, std::size_t i) {
  Column c;
  c.id = g.uuid();
  // The position suffix keeps names unique within the table even when word() repeats itself.
  c.name = g.word() + "_" + std::to_string(i);
  c.data_type = kTypes[g.below(sizeof kTypes / sizeof *kTypes)];
  c.nullable = g.coin();
  // Half the columns get the quoted literal, a quarter a bare word and a quarter no default.
  c.default_value = g.coin() ? std::optional<std::string>("'it''s'") : g.maybe_word();
  c.auto_increment = g.coin();
  c.comment = g.maybe_word();
  c.unsigned_ = g.coin();
  c.charset = g.maybe_word();
  c.collation = g.maybe_word();
  c.identity_always = g.coin();
  c.identity_seed = g.maybe_int();
  c.identity_increment = g.maybe_int();
  c.raw_dialect = g.maybe_word();
  c.generated_expression = g.maybe_word();
  c.generated_stored = g.coin();
  return c;
}

Table sample_table(Gen& g, std::size_t t) {
  Table tb;
  tb.id = g.uuid();
  tb.name = g.word() + "_t" + std::to_string(t);
  tb.schema = g.maybe_word();
  const std::uint32_t ncols = 1 + g.below(12);
  for (std::uint32_t i = 0; i < ncols; ++i) tb.columns.push_back(sample_column(g, i));
  // Braced initialisers are evaluated left to right, so the draws inside them have a fixed order.
  // Replacing them by a function call with several drawing arguments would leave that order to the
  // compiler.
  if (g.coin()) tb.primary_key = PrimaryKey{g.maybe_word(), g.names(tb.columns, 2), g.maybe_flag()};
  // The count is drawn once, in the loop's initialiser, giving zero to two entries. The referenced
  // table is a random word and the referenced columns come from this same table, so these keys
  // need not resolve.
  for (std::uint32_t i = g.below(3); i > 0; --i)
    tb.foreign_keys.push_back(ForeignKey{g.uuid(), g.maybe_word(), g.names(tb.columns, 2), g.word(),
                                         g.names(tb.columns, 2), g.maybe_word(), g.maybe_word(), g.coin()});
  for (std::uint32_t i = g.below(3); i > 0; --i)
    tb.indexes.push_back(Index{g.uuid(), g.maybe_word(), g.names(tb.columns, 3), g.coin(), g.maybe_word(),
                               g.names(tb.columns, 1), g.maybe_word(), g.names(tb.columns, 1), g.maybe_flag()});
  tb.comment = g.maybe_word();
  for (std::uint32_t i = g.below(2); i > 0; --i)
    tb.check_constraints.push_back(CheckConstraint{g.uuid(), g.maybe_word(), g.word() + " > 0"});
  tb.engine = g.maybe_word();
  tb.charset = g.maybe_word();
  tb.collation = g.maybe_word();
  tb.without_rowid = g.coin();
  tb.strict = g.coin();
  return tb;
}

}  // namespace

Schema sample_schema(std::uint32_t seed, std::size_t tables) {
  Gen g(seed);
  Schema s;
  s.id = g.uuid();
  s.name = g.word();
  s.dialect = g.coin() ? "postgres" : "MariaDB";
  s.schema_version = g.coin() ? 1 : std::numeric_limits<std::uint32_t>::max();
  for (std::size_t t = 0; t < tables; ++t) s.tables.push_back(sample_table(g, t));
  for (std::uint32_t i = g.below(3); i > 0; --i) s.db_schemas.push_back(g.word());
  if (g.coin()) s.naming = NamingOptions{"snake", "fk_{child}_{col}", g.word(), "", "IX_{cols}", "DF_{col}"};
  return s;
}

namespace {

struct Typed {
  const char* type;
  const char* default_value;  // nullptr: none
};

// Types every one of the four dialects renders and indexes, with a default
// each server reads back.
const Typed kPlainTypes[] = {{"int32", "0"},          {"int64", "-1"},           {"varchar(40)", "'it''s'"},
                             {"varchar(120)", "'ş\\'"}, {"decimal(12,2)", "1.5"}, {"bool", "false"},
                             {"date", nullptr},        {"datetime", nullptr},     {"float64", "2.5e3"}};

Column plain_column(Gen& g, std::string name) {
  const Typed& t = kPlainTypes[g.below(sizeof kPlainTypes / sizeof *kPlainTypes)];
  Column c;
  c.id = g.uuid();
  c.name = std::move(name);
  c.data_type = t.type;
  c.nullable = g.coin();
  // A type without a default skips the coin, so how many draws a column uses depends on its type.
  if (t.default_value && g.coin()) c.default_value = t.default_value;
  if (g.below(4) == 0) c.comment = "açıklama 'x' \\ " + std::to_string(g.below(100));
  return c;
}

// Builds a one-column key to the parent's id, so the parent must be an entity table. SET NULL is
// offered just for nullable columns, since a NOT NULL column cannot take it. Dense keys cascade on
// delete, leave the update action unset and draw nothing beyond the id.
ForeignKey key_to(Gen& g, const std::string& parent, std::string column, bool nullable, bool dense) {
  static const char* const kNullableActions[] = {"CASCADE", "SET NULL", "NO ACTION", "RESTRICT"};
  ForeignKey k;
  k.id = g.uuid();
  k.columns = {std::move(column)};
  k.ref_table = parent;
  k.ref_columns = {"id"};
  if (dense) {
    k.on_delete = "CASCADE";
  } else if (g.coin()) {
    k.on_delete = nullable ? kNullableActions[g.below(4)] : (g.coin() ? "CASCADE" : "NO ACTION");
  }
  if (!dense && g.below(4) == 0) k.on_update = g.coin() ? "CASCADE" : "NO ACTION";
  return k;
}

}  // namespace

Schema plannable_schema(std::uint32_t seed, std::size_t tables, const std::string& dialect, bool dense) {
  static const char* const kWords[] = {"müşteri", "Order", "o'k", "line", "naïve", "日本", "price", "x\"y"};
  Gen g(seed);
  Schema s;
  s.id = g.uuid();
  s.name = "generated";
  s.dialect = dialect;
  std::vector<std::string> names;
  std::vector<bool> links;
  std::vector<std::size_t> entities;  // link tables are never referenced
  // Names and kinds are settled for all tables first, so that the second loop can point a key at a
  // table that is built later.
  for (std::size_t i = 0; i < tables; ++i) {
    names.push_back("t" + std::to_string(i) + "_" + kWords[g.below(8)]);
    // The first two tables are never links, so a link table finds at least two entities to join.
    links.push_back(i >= 2 && g.below(4) == 0);
    if (!links.back()) entities.push_back(i);
  }
  const auto any_entity = [&] { return entities[g.below(static_cast<std::uint32_t>(entities.size()))]; };
  for (std::size_t i = 0; i < tables; ++i) {
    Table t;
    t.id = g.uuid();
    t.name = names[i];
    const bool link = links[i];
    if (!link) {
      Column id;
      id.id = g.uuid();
      id.name = "id";
      id.data_type = "int64";
      id.auto_increment = g.coin();
      t.columns.push_back(id);
      t.primary_key = PrimaryKey{std::nullopt, {"id"}, std::nullopt};
    }
    const std::uint32_t ncols = 1 + g.below(5);
    for (std::uint32_t c = 0; c < ncols; ++c) t.columns.push_back(plain_column(g, "c" + std::to_string(c) + "_" + kWords[g.below(8)]));
    if (link) {
      // Two distinct entities; the key is both columns.
      const std::size_t a = any_entity();
      std::size_t b = any_entity();
      // On a clash, takes the next entity and wraps at the end. With entities {0, 1, 3} and a = 3,
      // the position is 2, (2 + 1) % 3 is 0, and b becomes 0. Distinct parents also keep the two
      // ref_ column names distinct.
      if (b == a) b = entities[(std::find(entities.begin(), entities.end(), a) - entities.begin() + 1) % entities.size()];
      std::vector<std::string> key;
      for (std::size_t parent : {a, b}) {
        Column ref;
        ref.id = g.uuid();
        ref.name = "ref_" + std::to_string(parent);
        ref.data_type = "int64";
        t.columns.push_back(ref);
        key.push_back(ref.name);
        t.foreign_keys.push_back(key_to(g, names[parent], ref.name, false, dense));
      }
      t.primary_key = PrimaryKey{std::nullopt, key, std::nullopt};
    } else if (i > 0 && (dense || g.below(3) != 0)) {
      // Any table, later ones too: cycles and self-references arise.
      const std::size_t parent = any_entity();
      Column ref;
      ref.id = g.uuid();
      ref.name = "parent_ref";
      ref.data_type = "int64";
      // Nullable, so that SET NULL is possible and a row in a cycle or self-reference can be
      // inserted before its parent exists.
      ref.nullable = true;
      t.columns.push_back(ref);
      t.foreign_keys.push_back(key_to(g, names[parent], ref.name, true, dense));
    }
    // Position 0 of an entity is its id, so this indexes the first plain column. The reference
    // columns are already appended and can be hit too: a link with one plain column gets its first
    // reference here and its second in the unique index below.
    if (g.coin()) t.indexes.push_back(Index{g.uuid(), std::nullopt, {t.columns[t.columns.size() > 1 ? 1 : 0].name},
                                            false, std::nullopt, {}, std::nullopt, {}, std::nullopt});
    if (g.below(3) == 0 && t.columns.size() > 2) {
      t.indexes.push_back(Index{g.uuid(), std::nullopt, {t.columns[2].name}, true, std::nullopt, {}, std::nullopt, {},
                                std::nullopt});
    }
    if (g.below(3) == 0) t.comment = "tablo " + t.name;
    s.tables.push_back(std::move(t));
  }
  return s;
}

}  // namespace dv::test
