// The trigger explorer's commands over 2,000 triggers on 100 MariaDB tables,
// and the chain analysis of their texts, each timed from outside against a
// peer tool doing the same work.
//
//   dv_bench_trigger_tools --setup DIR   makes the tables and writes
//                                        DIR/cycle.sql (the same creates and
//                                        drops for the mariadb client),
//                                        DIR/list.sql and DIR/texts.txt (one
//                                        text a line)
//   dv_bench_trigger_tools --cycle       create_trigger, then drop_trigger,
//                                        of every trigger
//   dv_bench_trigger_tools --create      makes the triggers (for --list)
//   dv_bench_trigger_tools --list        list_trigger_details of them all
//   dv_bench_trigger_tools --chain FILE  analyze_trigger_chain of FILE's texts
//
// Connection values come from the environment (DV_MARIADB_HOST, _PORT,
// _USER, _PASSWORD), as scripts/test-servers writes them.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "commands/trigger_tools/trigger_explorer_commands.h"
#include "db/manager/manager.h"
#include "schema_core/trigger_recipes/text_analysis.h"
#include "support/invoke_command.h"

namespace {

namespace recipes = dv::schema_core::trigger_recipes;
using Json = nlohmann::ordered_json;
using dv::bench::BenchApp;
using dv::bench::invoke;

constexpr const char* kDatabase = "dv_bench_triggers";
constexpr int kTables = 100;
constexpr int kTriggers = 2000;

std::string table(int i) { return "t" + std::to_string(i % kTables); }
std::string trigger(int i) { return "trg_" + std::to_string(i); }

// Each trigger writes the next table, so the chain runs round all of them.
std::string create_text(int i) {
  return "CREATE TRIGGER " + trigger(i) + " AFTER INSERT ON " + table(i) + " FOR EACH ROW INSERT INTO " +
         table(i + 1) + " (id, n) SELECT NEW.id, COUNT(*) FROM " + table(i + 2) + " WHERE n = NEW.n";
}

bool setup(dv::db::DbManager& m, const dv::db::ConnectionHandle& h, const std::string& dir) {
  std::vector<std::string> made = {std::string("DROP DATABASE IF EXISTS ") + kDatabase,
                                   std::string("CREATE DATABASE ") + kDatabase, std::string("USE ") + kDatabase};
  for (int i = 0; i < kTables; ++i) made.push_back("CREATE TABLE " + table(i) + " (id INT, n INT)");
  if (auto r = m.execute_batch(h, made, std::nullopt, false); !r) {
    std::fprintf(stderr, "%s\n", r.error().message().c_str());
    return false;
  }
  std::ofstream script(dir + "/cycle.sql"), texts(dir + "/texts.txt"), list(dir + "/list.sql");
  for (int i = 0; i < kTriggers; ++i) {
    script << create_text(i) << ";\n";
    texts << create_text(i) << "\n";
  }
  for (int i = 0; i < kTriggers; ++i) script << "DROP TRIGGER IF EXISTS `" << trigger(i) << "`;\n";
  list << dv::commands::trigger_details_sql(kDatabase) << ";\n";
  return static_cast<bool>(script) && static_cast<bool>(texts) && static_cast<bool>(list);
}

int cycle(BenchApp& app, const Json& handle) {
  for (int i = 0; i < kTriggers; ++i) {
    if (!invoke(app, dv::commands::handle_create_trigger, "create_trigger",
                {{"handle", handle}, {"database", kDatabase}, {"sql", create_text(i)}}))
      return 1;
  }
  for (int i = 0; i < kTriggers; ++i) {
    if (!invoke(app, dv::commands::handle_drop_trigger, "drop_trigger",
                {{"handle", handle}, {"database", kDatabase}, {"name", trigger(i)}, {"table", ""}}))
      return 1;
  }
  std::printf("%d triggers created and dropped\n", kTriggers);
  return 0;
}

int create_all(dv::db::DbManager& m, const dv::db::ConnectionHandle& h) {
  std::vector<std::string> all;
  for (int i = 0; i < kTriggers; ++i) all.push_back("DROP TRIGGER IF EXISTS " + trigger(i));
  for (int i = 0; i < kTriggers; ++i) all.push_back(create_text(i));
  if (auto r = m.execute_batch(h, all, std::string(kDatabase), false); !r) {
    std::fprintf(stderr, "%s\n", r.error().message().c_str());
    return 1;
  }
  return 0;
}

int list(BenchApp& app, const Json& handle) {
  auto body = invoke(app, dv::commands::handle_list_trigger_details, "list_trigger_details",
                     {{"handle", handle}, {"database", kDatabase}});
  if (!body) return 1;
  std::printf("%zu bytes of trigger details\n", body->size());
  return 0;
}

int chain(const char* file) {
  std::ifstream in(file);
  std::vector<std::string> texts;
  for (std::string line; std::getline(in, line);) texts.push_back(std::move(line));
  const auto report = recipes::follow_trigger_chain(recipes::analyze_trigger_texts(texts), "t0");
  std::printf("%zu texts, chain depth %llu%s\n", texts.size(), static_cast<unsigned long long>(report.depth),
              report.cycle ? ", cycle" : "");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--chain" && argc > 2) return chain(argv[2]);
  auto s = dv::bench::connect_mariadb_session();
  if (!s) return 1;
  if (mode == "--setup" && argc > 2) return setup(*s->manager, s->handle, argv[2]) ? 0 : 1;
  if (mode == "--cycle") return cycle(s->app, s->handle_json);
  if (mode == "--create") return create_all(*s->manager, s->handle);
  if (mode == "--list") return list(s->app, s->handle_json);
  std::fprintf(stderr, "usage: %s --setup DIR | --cycle | --create | --list | --chain FILE\n", argv[0]);
  return 2;
}
