/*
 * Runs the schema rules and collects findings without stopping at the first error. One Checker
 * walks the tables in order, applying name, option, column and key rules to each, then the orphan
 * rule, and last the rules of a single dialect family. The findings go into one shared list
 * through the rule context, and a fix is attached by rewriting the newest entry. Duplicate tables
 * are found through a map that lives for the whole run, duplicate columns through a set made anew
 * for each table.
 */
#include "schema_core/validation/check_rules.h"

#include <string_view>
#include <unordered_map>

#include "core/text/ascii.h"
#include "core/text/number.h"
#include "core/text/unicode.h"
#include "schema_core/dialect/column_types.h"
#include "schema_core/validation/rule_context.h"
#include "schema_core/validation/rule_ops.h"

namespace dv::schema_core {

// The words are lower case, so a caller must lower a name before looking it up. A word listed
// twice, such as order, collapses in the set.
std::unordered_set<std::string> reserved_word_set() {
  static constexpr std::string_view kWords[] = {
      "select", "from",    "where",     "table",    "index",    "order",      "group",     "by",
      "insert", "update",  "delete",    "create",   "drop",     "alter",      "join",      "on",
      "as",     "and",     "or",        "not",      "null",     "key",        "primary",   "foreign",
      "references", "check", "default", "unique",   "user",     "session",    "constraint", "column",
      "database", "schema", "trigger",  "procedure", "function", "view",      "union",     "all",
      "distinct", "having", "limit",    "offset",   "case",     "when",       "then",      "else",
      "end",    "in",      "like",      "is",       "values",   "into",       "set",       "order"};
  std::unordered_set<std::string> out;
  for (auto w : kWords) out.emplace(w);
  return out;
}

namespace {

constexpr auto kError = DiagnosticSeverity::error;
constexpr auto kWarning = DiagnosticSeverity::warning;

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// U+0001 to U+001F and U+007F to U+009F.
bool has_control(std::string_view s) {
  // Decoding whole code points matters: the letter ş is the bytes C5 9F in UTF-8, and a test byte
  // by byte would take 9F for a control character. next_code_point moves AT forward. NUL is left
  // out because has_nul reports it separately, as an error.
  for (std::size_t at = 0; at < s.size();) {
    const std::int32_t c = text::next_code_point(s, at);
    if ((c >= 0x01 && c <= 0x1F) || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

bool is_integer_kind(std::string_view kind) {
  return kind == "int8" || kind == "int16" || kind == "int32" || kind == "int64";
}

// TRUE, FALSE, NULL, a quoted text or a number.
bool is_checked_default(std::string_view d) {
  if (text::ascii_iequals(d, "true") || text::ascii_iequals(d, "false") || text::ascii_iequals(d, "null")) return true;
  // The length test keeps a lone quote from counting as both the opening and the closing one.
  if (d.size() >= 2 && d.front() == '\'' && d.back() == '\'') return true;
  return text::is_decimal_number(d);
}

// Holds the state of one run. table_keys_ is never cleared, so an instance serves a single pass
// over a schema.
class Checker {
 public:
  explicit Checker(RuleContext& ctx) : ctx_(ctx), reserved_(reserved_word_set()) {}

  void run() {
    for (const auto& table : ctx_.schema.tables) {
      table_name_rules(table);
      table_option_rules(table);
      // Made anew for each table, so equal column names clash only inside one table.
      NameSet column_names;
      std::size_t identities = 0;
      for (const auto& column : table.columns) {
        column_rules(table, column, column_names);
        if (column.auto_increment) ++identities;
      }
      // Counted over all columns first, so the table gets one finding with the total instead of
      // one per column. A MySQL table with two such columns also gets Y001 from its family rules.
      if (identities >= 2 && ctx_.dialect() != "postgres") {
        add("C016", kError,
            "Tabloda birden fazla identity kolonu var (" + std::to_string(identities) + "): " + table.name,
            table.name);
      }
      check_key_rules(ctx_, table);
    }
    // A single table has nothing to be linked to, so the orphan rule would be meaningless for it.
    if (ctx_.schema.tables.size() >= 2) check_orphan_tables(ctx_);
    const std::string_view family = ctx_.dialect();
    if (family == "mssql") {
      check_mssql_rules(ctx_.schema.tables, ctx_.out);
    } else if (family == "mysql" || family == "mariadb") {
      check_mysql_family(ctx_);
    } else if (family == "sqlite") {
      check_sqlite_family(ctx_);
    } else {
      // The last branch takes every family not named above, which is how an unknown dialect ends
      // up with the PostgreSQL rules.
      check_postgres_family(ctx_);
    }
  }

 private:
  void add(std::string_view code, DiagnosticSeverity severity, std::string message,
           std::optional<std::string> table = std::nullopt, std::optional<std::string> column = std::nullopt) {
    ctx_.out.push_back(make_finding(code, severity, std::move(message), std::move(table), std::move(column)));
  }

  void table_name_rules(const Table& table) {
    const std::string& name = table.name;
    // Schema and name are lowered together, so Sales.Orders and sales.orders share the key
    // "sales.orders". A table without a schema gets a key starting with a dot and clashes only
    // with others whose schema is absent or empty.
    std::string key = text::to_lower_text(table.schema.value_or("")) + "." + text::to_lower_text(name);
    // try_emplace leaves an existing entry alone, so on a clash at->second still holds the earlier
    // spelling for the message.
    auto [at, fresh] = table_keys_.try_emplace(std::move(key), name);
    if (!fresh) {
      add("C002", kError, "Aynı şema içinde yinelenen tablo adı: " + at->second + " / " + name, name);
      // Keeps the latest spelling, so a third duplicate is reported against the second: Orders /
      // orders, then orders / ORDERS.
      at->second = name;
    }
    const std::string_view trimmed = text::trim_white_space(name);
    if (trimmed.empty()) add("C001", kError, "Tablo adı boş olamaz.", name);
    // A name of nothing but white space has already got C001 and is not also reported for its
    // padding.
    if (!trimmed.empty() && trimmed.size() != name.size()) {
      add("C014", kWarning, "Tablo adının başında/sonunda boşluk var: '" + name + "'", name);
    }
    if (has_nul(name)) add("C014", kError, "Tablo adında NUL karakteri var: " + name, name);
    if (has_control(name)) add("C014", kWarning, "Tablo adında kontrol karakteri var: " + name, name);
    if (reserved_.count(text::to_lower_text(name))) {
      add("C023", kWarning, "Tablo adı rezerve kelime (quote edilecek): " + name, name);
    }
    if (ctx_.exceeds_limit(name)) {
      const std::size_t limit = ctx_.rules.max_ident_len();
      add("C012", kError,
          "Identifier " + name + " bayt sınırını aşıyor (" + std::to_string(ctx_.rules.ident_len(name)) + " > " +
              std::to_string(limit) + ").",
          name);
      // Rewrites the last finding, so it must directly follow the add it belongs to. Another
      // finding pushed in between would receive the fix instead.
      ctx_.out.back() = set_finding_fix(std::move(ctx_.out.back()),
                                        "'" + ctx_.rules.shorten_ident(name, limit) + "' olarak kısalt",
                                        "shorten_identifier", name);
    }
  }

  // Option words are written unquoted only when plain; anything else is
  // refused here so that the plan gate stops it.
  void table_option_rules(const Table& table) {
    const std::pair<const char*, const std::optional<std::string>*> options[] = {
        {"engine", &table.engine}, {"charset", &table.charset}, {"collation", &table.collation}};
    for (const auto& [key, value] : options) {
      // VALUE points to an optional: one star tests whether the option is set, two reach its text.
      // An unset option is accepted, a set one must be a plain word.
      if (*value && !is_plain_word(**value)) {
        add("C021", kError, "Tablo seçeneği güvenli değil: " + table.name + "." + key, table.name);
      }
    }
  }

  void column_rules(const Table& table, const Column& column, NameSet& seen) {
    const std::string& t = table.name;
    const std::string& c = column.name;
    const std::string tc = t + "." + c;
    const std::string_view trimmed = text::trim_white_space(c);
    if (trimmed.empty()) add("C001", kError, "Kolon adı boş olamaz.", t, c);
    if (!trimmed.empty() && trimmed.size() != c.size()) {
      add("C014", kWarning, "Kolon adının başında/sonunda boşluk var: " + c, t, c);
    }
    if (has_nul(c)) add("C014", kError, "Kolon adında NUL: " + c, t, c);
    if (has_control(c)) add("C014", kWarning, "Kolon adında kontrol karakteri: " + c, t, c);
    const std::string lower = text::to_lower_text(c);
    if (reserved_.count(lower)) add("C023", kWarning, "Kolon adı rezerve kelime (quote edilecek): " + tc, t, c);
    // Insertion and duplicate test are one step, so the later column is the one reported. Names
    // differing only in case count as duplicates.
    if (!seen.insert(lower).second) add("C003", kError, "Yinelenen kolon adı: " + tc, t, c);
    if (ctx_.exceeds_limit(c)) {
      add("C012", kError, "Kolon identifier sınırı aşıyor: " + tc, t, c);
      ctx_.out.back() = set_finding_fix(std::move(ctx_.out.back()),
                                        "'" + ctx_.rules.shorten_ident(c, ctx_.rules.max_ident_len()) +
                                            "' olarak kısalt",
                                        "shorten_identifier", c);
    }
    const LogicalType type = parse_data_type(column.data_type);
    if (type.kind == "raw") {
      // The column's own dialect is compared with the schema's dialect text. A mismatch is an
      // error, and the warning below is added as well, since a raw type cannot be checked either
      // way.
      if (column.raw_dialect && *column.raw_dialect != ctx_.schema.dialect) {
        add("C020", kError,
            "Raw tip " + *column.raw_dialect + " dialect'ine ait, hedef " + ctx_.schema.dialect + ": " + tc, t, c);
      }
      add("C021", kWarning, "Raw tip doğrulanamaz: " + tc + " (" + column.data_type + ")", t, c);
    }
    // Either fault is enough, and both together still give one finding: a nullable int32 and a NOT
    // NULL string are refused alike.
    if (column.auto_increment && (!is_integer_kind(type.kind) || column.nullable)) {
      add("C005", kError, "Identity kolonu tam sayı ve NOT NULL olmalı: " + tc, t, c);
    }
    if (column.default_value) {
      const std::string_view d = text::trim_white_space(*column.default_value);
      // Comes before is_checked_default, which looks only at the outer quotes of a text and so
      // cannot judge what stands between them. The else keeps it to one finding per default.
      if (is_unsafe_expression(d)) {
        add("C021", kError, "Default ifadesi tek statement kuralını ihlal ediyor: " + tc, t, c);
      } else if (!is_checked_default(d)) {
        add("C021", kWarning, "Raw default ifadesi doğrulanamaz: " + tc + " (" + std::string(d) + ")", t, c);
      }
    }
    if (column.generated_expression && is_unsafe_expression(*column.generated_expression)) {
      add("C021", kError, "Generated ifadesi güvenli değil: " + tc, t, c);
    }
    for (const auto* option : {&column.charset, &column.collation}) {
      if (*option && !is_plain_word(**option)) {
        add("C021", kError, "Tablo seçeneği güvenli değil: " + tc, t, c);
        // One finding per column is enough, so a bad charset hides a bad collation.
        break;
      }
    }
    // Scale and limit are tested separately and can both fire: decimal(70,72) on MySQL gives two
    // C015 findings. A type with only one of the two numbers is skipped.
    if (type.kind == "decimal" && type.precision && type.scale) {
      if (*type.scale > *type.precision) {
        add("C015", kError,
            "Decimal scale > precision: " + tc + " (" + std::to_string(*type.precision) + "," +
                std::to_string(*type.scale) + ")",
            t, c);
      }
      // The limit depends on the family, with 65 for all but PostgreSQL and SQL Server.
      // decimal(40,2) therefore passes on MySQL but fails on SQL Server, where 40 > 38.
      const unsigned limit = ctx_.dialect() == "postgres" ? 1000 : ctx_.dialect() == "mssql" ? 38 : 65;
      if (*type.precision > limit) {
        add("C015", kError,
            "Decimal precision sınırı aşıyor (" + std::to_string(*type.precision) + " > " + std::to_string(limit) +
                "): " + tc,
            t, c);
      }
    }
    if ((type.kind == "time" || type.kind == "datetime" || type.kind == "timestamptz") && type.precision) {
      // A precision of 7 is accepted on SQL Server and refused elsewhere; one left out is not
      // checked.
      const unsigned limit = ctx_.dialect() == "mssql" ? 7 : 6;
      if (*type.precision > limit) {
        add("C015", kError,
            "Zaman precision sınırı aşıyor (" + std::to_string(*type.precision) + " > " + std::to_string(limit) +
                "): " + tc,
            t, c);
      }
    }
  }

  RuleContext& ctx_;
  std::unordered_set<std::string> reserved_;
  // Lowered "schema.table" key to the spelling seen last, kept across all tables of the run.
  std::unordered_map<std::string, std::string> table_keys_;
};

}  // namespace

std::vector<SchemaDiagnostic> check_schema_rules(const Schema& schema) {
  const DialectRules* rules = normalize_dialect_name(schema.dialect);
  std::vector<SchemaDiagnostic> out;
  // An unrecognised dialect yields a null pointer here and falls back to the PostgreSQL rules
  // instead of failing.
  RuleContext ctx{schema, rules ? *rules : postgres_rules(), out};
  Checker(ctx).run();
  return out;
}

}  // namespace dv::schema_core
