// The schema layer on a large design: its JSON read and written again, and
// the CREATE TABLE texts of every table; and the rule checker with the plan
// builder on generated designs of 100, 500 and 2000 tables whose keys all
// cascade. run.sh sets these against jq and the sqlite3 shell on the same
// texts (the SQLite plans of the generated designs), which `--write DIR`
// leaves there.
#include <cstdio>
#include <cstring>
#include <utility>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "schema_core/ddl/ddl_plan.h"
#include "schema_core/ddl/statements.h"
#include "schema_core/migration/schema_diff.h"
#include "schema_core/model/schema_json.h"
#include "schema_core/validation/check_rules.h"
#include "support/schema_samples.h"

namespace {

using namespace dv::schema_core;

// With kColumns this makes 500 x 25 = 12,500 columns in a design. diff_pair shortens the tables to
// 20 columns but keeps their number.
constexpr int kTables = 500;
constexpr int kColumns = 25;

// Fifteen entries, the divisor bench_column uses in c % 15. A change in length must be made there
// too, or entries are missed or read past the end.
const char* const kTypes[] = {"bigint",       "int",         "varchar(120)", "nvarchar(40)", "decimal(12, 2)",
                              "datetime(3)",  "timestamptz", "bool",         "text",         "uuid",
                              "json",         "varbinary(64)", "date",       "double",       "smallint"};

// The result depends on t and c alone, so two designs built apart are equal, and diff_pair's
// differences are only those it makes itself.
Column bench_column(int t, int c) {
  Column col;
  col.id = "col-" + std::to_string(t) + "-" + std::to_string(c);
  // bench_table writes these names out again in its keys, index and check, so a change of pattern
  // must be made in both places.
  col.name = c == 0 ? "id" : "kolon_" + std::to_string(c) + "_değer";
  // Column 15 wraps round to entry 0, bigint, and column 16 to entry 1, int.
  col.data_type = c == 0 ? "bigint" : kTypes[c % 15];
  // Columns 0, 3, 6 and so on are required, which covers column 0, the primary key.
  col.nullable = c % 3 != 0;
  if (c == 0) col.auto_increment = true;
  // For c = 1 the text is 'varsayılan ''1''', an SQL literal whose doubled quotes stand for single
  // ones inside the value.
  if (c % 5 == 1) col.default_value = "'varsayılan ''" + std::to_string(c) + "'''";
  // Runs after the quoted default and wins where both apply: column 16 meets 16 % 5 == 1 and 16 %
  // 7 == 2, and ends up with now.
  if (c % 7 == 2) col.default_value = "now";
  // The quotes and the backslash have to be escaped in JSON, so the reader and writer are timed on
  // more than plain copying.
  col.comment = "Sütun " + std::to_string(c) + " açıklaması: \"alıntı\" ve \\ ters bölü";
  return col;
}

// Puts the columns in first and then refers to them by name: id is the primary key, and columns 1
// to 4 serve the foreign key, index and check.
Table bench_table(int t) {
  Table table;
  table.id = "tbl-" + std::to_string(t);
  table.name = "tablo_" + std::to_string(t) + "_kayıtlar";
  for (int c = 0; c < kColumns; ++c) table.columns.push_back(bench_column(t, c));
  table.primary_key = PrimaryKey{std::nullopt, {"id"}, std::nullopt};
  // Each table refers to the one before it, a chain of 499 cascading keys over 500 tables. Table 0
  // has no predecessor and so no key.
  if (t > 0)
    table.foreign_keys.push_back(ForeignKey{"fk-" + std::to_string(t), std::nullopt, {"kolon_1_değer"},
                                            "tablo_" + std::to_string(t - 1) + "_kayıtlar", {"id"}, "cascade",
                                            std::nullopt, false});
  // Created unique; diff_pair clears that flag in some tables to make an index change.
  table.indexes.push_back(Index{"ix-" + std::to_string(t), std::nullopt, {"kolon_2_değer", "kolon_4_değer"}, true,
                                std::nullopt, {}, std::nullopt, {"kolon_4_değer"}, std::nullopt});
  table.check_constraints.push_back(CheckConstraint{"ck-" + std::to_string(t), std::nullopt, "kolon_3_değer >= 0"});
  table.comment = "Tablo " + std::to_string(t);
  return table;
}

// The dialect agrees with the sqlite_rules that create_script uses. diff_pair replaces it with
// postgres for its own pair.
Schema bench_schema() {
  Schema s;
  s.id = "bench";
  s.name = "büyük tasarım";
  s.dialect = "sqlite";
  for (int t = 0; t < kTables; ++t) s.tables.push_back(bench_table(t));
  return s;
}

// Built on the first call and kept until the program ends, so the returned reference stays valid
// and later calls cost nothing.
const std::string& schema_text() {
  static const std::string text = *schema_to_json(bench_schema());
  return text;
}

// Serves both the timed loop and the create.sql that --write leaves, so the sqlite3 shell is given
// the same text that is timed here.
std::string create_script(const Schema& s) {
  std::string out;
  for (const Table& t : s.tables) {
    out += create_table_statement(sqlite_rules(), t, s.naming, {false, false, true});
    out += '\n';
  }
  return out;
}

// Each round parses the text and then writes out the design it just parsed, so the time is the sum
// of both directions. The text is made before the loop.
void BM_ReadAndWriteSchemaJson(benchmark::State& state) {
  const std::string& text = schema_text();
  for (auto _ : state) {
    auto schema = read_schema_json(text, "Şema");
    auto again = schema_to_json(*schema);
    benchmark::DoNotOptimize(again);
  }
  state.counters["json_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadAndWriteSchemaJson)->Unit(benchmark::kMillisecond);

// The design is built once outside the loop, which leaves only the writing of the statements in
// the time.
void BM_CreateTableTexts(benchmark::State& state) {
  const Schema schema = bench_schema();
  for (auto _ : state) {
    std::string script = create_script(schema);
    benchmark::DoNotOptimize(script);
  }
}
BENCHMARK(BM_CreateTableTexts)->Unit(benchmark::kMillisecond);

// The sizes of the plan files --write makes. The ArgsProduct list of BM_CheckAndPlan repeats them,
// so the two must be changed together for the comparison to hold.
constexpr std::size_t kGeneratedSizes[] = {100, 500, 2000};
// Benchmark arguments are integers, so a run carries an index into this array: 0 is mssql, 1 is
// mysql.
const char* const kPlanDialects[] = {"mssql", "mysql"};

// The timed designs and the SQLite script files both come from this one call, differing only in
// table count and dialect.
Schema generated(std::size_t tables, const char* dialect) {
  return dv::test::plannable_schema(7, tables, dialect, true);
}

// SQL Server's checker refuses the cascades (its path search runs to its
// bound first), so its plan stops at the gate; MySQL's plan is built whole.
void BM_CheckAndPlan(benchmark::State& state) {
  const char* dialect = kPlanDialects[state.range(0)];
  const Schema schema = generated(static_cast<std::size_t>(state.range(1)), dialect);
  std::size_t findings = 0;
  std::size_t statements = 0;
  for (auto _ : state) {
    // The rules are checked on their own before the plan is built, and the measured time covers
    // both calls.
    findings = check_schema_rules(schema).size();
    auto plan = build_ddl_plan(schema, dialect, {});
    // A refused plan counts as 0 statements and does not stop the benchmark, since refusal is the
    // expected outcome for mssql.
    statements = plan ? plan->statements.size() : 0;
    benchmark::DoNotOptimize(plan);
  }
  state.SetLabel(dialect);
  state.counters["findings"] = static_cast<double>(findings);
  state.counters["statements"] = static_cast<double>(statements);
}
// The product of two dialects and three sizes gives six runs.
BENCHMARK(BM_CheckAndPlan)
    ->ArgsProduct({{0, 1}, {100, 500, 2000}})
    ->Unit(benchmark::kMillisecond);

// Two 500-table designs of 20 columns, 50 of whose tables differ: a column
// widened, one added, one dropped, an index changed.
std::pair<Schema, Schema> diff_pair() {
  Schema current = bench_schema();
  current.dialect = "postgres";
  // Cut before the copy below, so both designs lose columns 20 to 24 alike. The keys, index and
  // check use only columns 0 to 4 and stay valid.
  for (auto& t : current.tables) t.columns.resize(20);
  Schema designed = current;
  // Tables 0, 10, 20 up to 490 are edited, which makes 50 of 500.
  for (std::size_t i = 0; i < designed.tables.size(); i += 10) {
    Table& t = designed.tables[i];
    t.columns[3].data_type = "varchar(400)";
    // Removes column 19 and puts in column 40, a name the current design lacks. A number below 19
    // would repeat a column still present.
    t.columns.pop_back();
    t.columns.push_back(bench_column(static_cast<int>(i), 40));
    t.indexes[0].unique = false;
  }
  return {designed, current};
}

// The wanted design goes first and the existing one second. Each round times the comparison and
// the writing of its plan; the step count is the same every round, so the last one is reported.
void BM_DiffSchemasToJson(benchmark::State& state) {
  const auto [designed, current] = diff_pair();
  std::size_t steps = 0;
  for (auto _ : state) {
    auto plan = diff_schemas(designed, current, "postgres");
    steps = plan->steps.size();
    auto text = migration_plan_to_json(*plan);
    benchmark::DoNotOptimize(text);
  }
  state.counters["steps"] = static_cast<double>(steps);
}
BENCHMARK(BM_DiffSchemasToJson)->Unit(benchmark::kMillisecond);

// Both texts are written before the loop, so only the two reads are timed.
void BM_ReadTwoSchemaTexts(benchmark::State& state) {
  const auto [designed, current] = diff_pair();
  const std::string a = *schema_to_json(designed), b = *schema_to_json(current);
  for (auto _ : state) {
    auto x = read_schema_json(a, "Hedef şema");
    auto y = read_schema_json(b, "Mevcut şema");
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(y);
  }
}
BENCHMARK(BM_ReadTwoSchemaTexts)->Unit(benchmark::kMillisecond);

// Joins the session lines and then the statements, one after another. A refused plan gives an
// empty text.
std::string sqlite_plan_script(std::size_t tables) {
  auto plan = build_ddl_plan(generated(tables, "sqlite"), "sqlite", {});
  std::string out;
  if (!plan) return out;
  for (const auto& p : plan->pre_session) out += p + "\n";
  for (const auto& st : plan->statements) out += st.sql + "\n";
  return out;
}

}  // namespace

// A main of its own, because --write has to be handled before the benchmark library sees the
// arguments.
int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
    const std::filesystem::path dir = argv[2];
    // Opened as binary so that newlines are written unchanged. The directory must exist already,
    // as opening a file stream does not create one.
    std::ofstream(dir / "schema.json", std::ios::binary) << schema_text();
    std::ofstream(dir / "create.sql", std::ios::binary) << create_script(bench_schema());
    for (std::size_t n : kGeneratedSizes) {
      std::ofstream(dir / ("plan_" + std::to_string(n) + ".sql"), std::ios::binary) << sqlite_plan_script(n);
    }
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
