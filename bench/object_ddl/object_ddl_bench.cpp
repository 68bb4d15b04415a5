// 500 views, 500 procedures and 500 events, each previewed and created
// through the commands as the page does, timed from outside against the
// mariadb client running the same statements.
//
//   dv_bench_object_ddl --setup FILE   writes FILE: the database made again
//                                      and the previews' texts, for the
//                                      mariadb client
//   dv_bench_object_ddl --run          makes the database again, then
//                                      previews and creates every object
//
// Connection values come from the environment (DV_MARIADB_HOST, _PORT,
// _USER, _PASSWORD), as scripts/test-servers writes them.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "commands/provider/event_commands.h"
#include "commands/provider/routine_commands.h"
#include "commands/provider/view_commands.h"
#include "db/manager/manager.h"
#include "support/invoke_command.h"

namespace {

using Json = nlohmann::ordered_json;
using dv::bench::BenchApp;
using dv::bench::invoke;
using Handler = void (*)(dv::shell::InvokeRequest&&);

constexpr const char* kDatabase = "dv_bench_objects";
constexpr int kEach = 500;

std::vector<std::string> fresh_database() {
  return {std::string("DROP DATABASE IF EXISTS ") + kDatabase, std::string("CREATE DATABASE ") + kDatabase,
          std::string("USE ") + kDatabase, "CREATE TABLE t (id INT PRIMARY KEY, n INT, note VARCHAR(40))"};
}

struct Kind {
  const char* preview;
  Handler preview_handler;
  const char* create;
  Handler create_handler;
  Json (*spec)(int);
};

Json view_spec(int i) {
  const std::string n = std::to_string(i);
  return {{"name", "v_" + n},         {"algorithm", "merge"},
          {"sqlSecurity", "invoker"}, {"body", "SELECT id, n, note FROM t WHERE n > " + n},
          {"checkOption", "local"}};
}

Json routine_spec(int i) {
  const std::string n = std::to_string(i);
  return {{"name", "p_" + n},
          {"kind", "Procedure"},
          {"params", {{"a", "INT"}, {"b", "INT", "out"}}},
          {"body", "BEGIN\n  SELECT COUNT(*) INTO b FROM t WHERE n = a + " + n + ";\nEND"}};
}

Json event_spec(int i) {
  const std::string n = std::to_string(i);
  return {{"name", "e_" + n},
          {"schedule",
           {{"mode", "every"}, {"every", std::to_string(1 + i % 59)}, {"interval", "minute"},
            {"starts", "2030-01-01 00:00:00"}}},
          {"onCompletion", "preserve"},
          {"status", "disable"},
          {"comment", "temizlik " + n},
          {"body", "DELETE FROM t WHERE n = " + n}};
}

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all = {
      {"preview_view_ddl", dv::commands::handle_preview_view_ddl, "create_view", dv::commands::handle_create_view,
       view_spec},
      {"preview_routine_ddl", dv::commands::handle_preview_routine_ddl, "create_routine",
       dv::commands::handle_create_routine, routine_spec},
      {"preview_event_ddl", dv::commands::handle_preview_event_ddl, "create_event", dv::commands::handle_create_event,
       event_spec}};
  return all;
}

// Every object's text, and with CREATE each made as it comes.
std::optional<std::vector<std::string>> previews(BenchApp& app, const Json& handle, bool create) {
  std::vector<std::string> texts;
  for (const Kind& k : kinds())
    for (int i = 0; i < kEach; ++i) {
      auto text = invoke(app, k.preview_handler, k.preview, {{"handle", handle}, {"spec", k.spec(i)}});
      if (!text) return std::nullopt;
      const Json sql = Json::parse(*text);
      if (create &&
          !invoke(app, k.create_handler, k.create, {{"handle", handle}, {"database", kDatabase}, {"sql", sql}}))
        return std::nullopt;
      texts.push_back(sql);
    }
  return texts;
}

bool made_again(dv::db::DbManager& m, const dv::db::ConnectionHandle& h) {
  auto made = m.execute_batch(h, fresh_database(), std::nullopt, false);
  if (!made) std::fprintf(stderr, "%s\n", made.error().message().c_str());
  return made.has_value();
}

// The client's script: the same database statements, then each text ended
// by a delimiter of its own, since routine bodies hold semicolons.
bool setup(BenchApp& app, const Json& handle, const char* file) {
  auto texts = previews(app, handle, false);
  if (!texts) return false;
  std::ofstream out(file);
  for (const std::string& s : fresh_database()) out << s << ";\n";
  out << "DELIMITER $$\n";
  for (const std::string& t : *texts) out << t << "$$\n";
  out << "DELIMITER ;\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  auto s = dv::bench::connect_mariadb_session();
  if (!s) return 1;
  if (mode == "--setup" && argc > 2) return setup(s->app, s->handle_json, argv[2]) ? 0 : 1;
  if (mode == "--run") {
    if (!made_again(*s->manager, s->handle)) return 1;
    auto texts = previews(s->app, s->handle_json, true);
    if (!texts) return 1;
    std::printf("%zu objects previewed and created\n", texts->size());
    return 0;
  }
  std::fprintf(stderr, "usage: %s --setup FILE | --run\n", argv[0]);
  return 2;
}
