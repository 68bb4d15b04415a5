#include "schema_samples.h"

#include <limits>
#include <random>
#include <string>
#include <vector>

namespace dv::test {

namespace {

using namespace dv::schema_core;

class Gen {
 public:
  explicit Gen(std::uint32_t seed) : rng_(seed) {}

  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }
  bool coin() { return below(2) == 0; }

  std::string word() {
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
  std::string uuid() {
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 36; ++i) s += (i == 8 || i == 13 || i == 18 || i == 23) ? '-' : hex[below(16)];
    return s;
  }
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
  c.name = g.word() + "_" + std::to_string(i);
  c.data_type = kTypes[g.below(sizeof kTypes / sizeof *kTypes)];
  c.nullable = g.coin();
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
  if (g.coin()) tb.primary_key = PrimaryKey{g.maybe_word(), g.names(tb.columns, 2), g.maybe_flag()};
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

}  // namespace dv::test
