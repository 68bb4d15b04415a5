// The eight trigger recipes applied by apply_trigger_recipe to a table of
// 300 columns, and the drift check of a script of 2,000 triggers, each
// timed from outside against a peer tool doing the same work.
//
//   dv_bench_trigger_recipes --setup DIR   makes the tables once and writes
//                                          DIR/apply.sql (the same
//                                          statements for the mariadb
//                                          client) and DIR/drift.sql
//   dv_bench_trigger_recipes --apply       drops and applies the recipes
//   dv_bench_trigger_recipes --drift FILE  runs the drift check of FILE
//
// Connection values come from the environment (DV_MARIADB_HOST, _PORT,
// _USER, _PASSWORD), as scripts/test-servers writes them.
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "commands/trigger_tools/recipe_commands.h"
#include "db/connection_handle.h"
#include "db/manager/manager.h"
#include "platform/shell/invoke.h"
#include "schema_core/trigger_recipes/drift.h"
#include "schema_core/trigger_recipes/recipe.h"
#include "support/bench_env.h"
#include "support/run_query_report.h"

namespace {

namespace recipes = dv::schema_core::trigger_recipes;
using Json = nlohmann::ordered_json;

constexpr const char* kDatabase = "dv_bench_recipes";
constexpr int kColumns = 300;
constexpr int kDriftTriggers = 2000;

std::string column(int i) { return "c" + std::to_string(i); }

// The 300 columns as the page would send them, stamps and e-mail included.
Json wide_columns() {
  Json cols = Json::array({Json::array({"id", "INT"}), Json::array({"email", "VARCHAR(80)", true}),
                           Json::array({"status", "VARCHAR(10)", true}), Json::array({"no", "VARCHAR(30)", true}),
                           Json::array({"created_at", "DATETIME", true}), Json::array({"updated_at", "DATETIME", true}),
                           Json::array({"created_by", "VARCHAR(128)", true}),
                           Json::array({"updated_by", "VARCHAR(128)", true})});
  for (int i = static_cast<int>(cols.size()); i < kColumns; ++i) cols.push_back(Json::array({column(i), "INT", true}));
  return cols;
}

std::vector<Json> requests() {
  const Json cols = wide_columns();
  return {
      {{"kind", "timestamps"}, {"table", "wide_r"}, {"columns", cols}},
      {{"kind", "archive_deleted"}, {"table", "wide_r"}, {"columns", cols}},
      {{"kind", "immutable_record"}, {"table", "wide_r"}, {"columns", cols}, {"lock_column", "status"},
       {"lock_values", Json::array({"closed"})}},
      {{"kind", "cross_validation"}, {"table", "wide_r"}, {"columns", cols},
       {"validation_condition", "NEW.c10 IS NULL OR NEW.c10 >= 0"}},
      {{"kind", "derived_total"}, {"table", "wide_r"}, {"columns", cols}, {"child_table", "wide_lines"},
       {"child_amount_column", "amount"}, {"child_fk_column", "wide_id"}, {"parent_total_column", "c11"},
       {"parent_pk_column", "id"}},
      {{"kind", "numbering"}, {"table", "wide_r"}, {"columns", cols}, {"number_column", "no"}},
      {{"kind", "outbox"}, {"table", "wide_r"}, {"columns", cols}},
      {{"kind", "normalize"}, {"table", "wide_r"}, {"columns", cols}},
  };
}

recipes::RecipeOutput generated(const Json& request) {
  auto out = recipes::generate_trigger_recipe(*dv::json::read_json<recipes::RecipeRequest>(request));
  if (!out) {
    std::fprintf(stderr, "%s\n", out.error().c_str());
    std::exit(1);
  }
  return std::move(*out);
}

class BenchApp final : public dv::shell::AppHandle {
 public:
  explicit BenchApp(std::shared_ptr<dv::db::DbManager> m) { state_.manage(std::move(m)); }
  void emit(std::string_view, const Json&) override {}
  const dv::shell::ManagedState& state() const override { return state_; }

 private:
  dv::shell::ManagedState state_;
};

bool setup(dv::db::DbManager& m, const dv::db::ConnectionHandle& h, const std::string& dir) {
  std::string wide = "CREATE TABLE wide_r (id INT PRIMARY KEY, email VARCHAR(80), status VARCHAR(10), no VARCHAR(30), "
                     "created_at DATETIME, updated_at DATETIME, created_by VARCHAR(128), updated_by VARCHAR(128)";
  for (int i = 8; i < kColumns; ++i) wide += ", " + column(i) + " INT";
  wide += ")";
  auto made = m.execute_batch(
      h,
      {std::string("DROP DATABASE IF EXISTS ") + kDatabase,
       std::string("CREATE DATABASE ") + kDatabase + " CHARACTER SET utf8mb4", std::string("USE ") + kDatabase, wide,
       "CREATE TABLE wide_lines (id INT PRIMARY KEY, wide_id INT, amount INT)",
       "CREATE TABLE wide_r_archive AS SELECT * FROM wide_r WHERE 1 = 0",
       "CREATE TABLE wide_r_counter (yil INT NOT NULL, son_deger BIGINT NOT NULL DEFAULT 0, PRIMARY KEY (yil))",
       "CREATE TABLE _outbox (id BIGINT AUTO_INCREMENT PRIMARY KEY, tablo VARCHAR(128) NOT NULL, olay VARCHAR(16) "
       "NOT NULL, satir_pk VARCHAR(255) NULL, eski_json JSON NULL, yeni_json JSON NULL, islendi TINYINT NOT NULL "
       "DEFAULT 0)"},
      std::nullopt, false);
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().message().c_str());
    return false;
  }
  // The client's script: the same drops and the same statements, each
  // ended by a delimiter of its own since the bodies hold semicolons.
  std::ofstream apply(dir + "/apply.sql");
  apply << "USE " << kDatabase << ";\nDELIMITER $$\n";
  for (const Json& r : requests()) {
    auto out = generated(r);
    for (const auto& name : out.trigger_names) apply << "DROP TRIGGER IF EXISTS `" << name << "`$$\n";
    for (const auto& s : out.statements) apply << s.sql << "$$\n";
  }
  apply << "DELIMITER ;\n";
  // Two thousand generated triggers, one script as the preview shows it.
  std::ofstream drift(dir + "/drift.sql");
  for (int i = 0; i < kDriftTriggers / 2; ++i) {
    Json r = requests()[0];
    r["table"] = "t" + std::to_string(i);
    drift << generated(r).script << ";\n\n";
  }
  return static_cast<bool>(apply) && static_cast<bool>(drift);
}

// The recipes again, each through the command as the page sends it, after
// the drops of their triggers (the same the client's script sends).
int apply_all(const std::shared_ptr<dv::db::DbManager>& m, const dv::db::ConnectionHandle& h) {
  BenchApp app(m);
  const Json handle = Json::parse(dv::db::write_connection_handle(h));
  std::size_t statements = 0;
  for (const Json& r : requests()) {
    std::vector<std::string> drops;
    for (const auto& name : generated(r).trigger_names) drops.push_back("DROP TRIGGER IF EXISTS `" + name + "`");
    if (auto dropped = m->execute_batch(h, drops, std::string(kDatabase), false); !dropped) {
      std::fprintf(stderr, "%s\n", dropped.error().message().c_str());
      return 1;
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<std::pair<bool, std::string>> reply;
    dv::shell::InvokeRequest req;
    req.name = "apply_trigger_recipe";
    req.args = {{"handle", handle}, {"database", kDatabase}, {"request", r}};
    req.app = &app;
    req.reply = dv::shell::Reply([&](bool ok, std::string body) {
      std::lock_guard lock(mutex);
      reply.emplace(ok, std::move(body));
      cv.notify_all();
    });
    dv::commands::handle_apply_trigger_recipe(std::move(req));
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return reply.has_value(); });
    if (!reply->first) {
      std::fprintf(stderr, "%s\n", reply->second.c_str());
      return 1;
    }
    statements += Json::parse(reply->second).size();
  }
  std::printf("%zu statements of 8 recipes on a %d-column table\n", statements, kColumns);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--drift" && argc > 2) {
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const auto report = recipes::trigger_recipe_drift(text.str(), std::nullopt);
    std::printf("%s %s\n", report.drifted ? "drifted" : "unchanged", report.message.c_str());
    return report.drifted ? 1 : 0;
  }
  auto p = dv::bench::server_profile(dv::profiles::EngineKind::Mysql, "DV_MARIADB");
  p.ssl = dv::profiles::SslConfig{};  // mode disabled: the client reads plain too
  auto m = std::make_shared<dv::db::DbManager>();
  auto h = dv::bench::connect_or_say(*m, p);
  if (!h) return 1;
  if (mode == "--setup" && argc > 2) return setup(*m, *h, argv[2]) ? 0 : 1;
  if (mode == "--apply") return apply_all(m, *h);
  std::fprintf(stderr, "usage: %s --setup DIR | --apply | --drift FILE\n", argv[0]);
  return 2;
}
