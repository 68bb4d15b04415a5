// dv_bench_migrate COMMAND FILE: a synchronous command through its adapter
// on the argument text in FILE, read in place as the shell reads it; the
// reply goes to standard output.
// dv_bench_migrate load_schema_model HOST PORT USER DATABASE (password in
// MYSQL_PWD): the live loader on a MariaDB session, its reply written out.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "commands/migrate/diagram_commands.h"
#include "commands/migrate/migrate_commands.h"
#include "core/json/dump.h"
#include "core/json/writer.h"
#include "db/manager/manager.h"
#include "migrate/diagram_loader.h"
#include "platform/shell/call_arguments.h"
#include "platform/shell/invoke.h"

namespace {

// Connects, loads the model of the database named in argv[5] and prints it as JSON. It reads
// argv[2] to argv[5] unchecked, relying on main to call it only when argc is 6.
int load(char** argv) {
  dv::db::DbManager manager;
  dv::profiles::SessionConfig p;
  p.name = "bench";
  p.db_type = dv::profiles::EngineKind::Mysql;
  p.host = argv[2];
  p.port = static_cast<std::uint16_t>(std::atoi(argv[3]));
  p.user = argv[4];
  // getenv gives null for an unset variable, which must not reach a std::string, so without
  // MYSQL_PWD the password is empty.
  const char* password = std::getenv("MYSQL_PWD");
  p.password = password ? password : "";
  p.timeout = 10;
  auto h = manager.connect(p);
  if (!h) {
    std::fprintf(stderr, "%s\n", h.error().message().c_str());
    return 1;
  }
  auto model = dv::migrate::load_mysql_diagram_model(manager, *h, argv[5]);
  if (!model) {
    std::fprintf(stderr, "%s\n", model.error().c_str());
    return 1;
  }
  const std::string body = dv::json::dump_lenient(dv::json::write(*model));
  std::fwrite(body.data(), 1, body.size(), stdout);
  (void)manager.disconnect(*h);
  return 0;
}

}  // namespace

// Exits 2 when the arguments, the file or its JSON cannot be used, 1 when the command or the load
// fails, and 0 otherwise.
int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "load_schema_model") == 0) return load(argv);
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: dv_bench_migrate migrate_generate_ddl|generate_diagram_ddl|migrate_verify_counts FILE\n"
                 "       dv_bench_migrate load_schema_model HOST PORT USER DATABASE\n");
    return 2;
  }
  // Stays null when argv[1] matches none of the three names; the check after the file is opened
  // turns that into exit 2.
  void (*handler)(dv::shell::InvokeRequest&&) = nullptr;
  if (std::strcmp(argv[1], "migrate_generate_ddl") == 0) handler = dv::commands::handle_migrate_generate_ddl;
  if (std::strcmp(argv[1], "generate_diagram_ddl") == 0) handler = dv::commands::handle_generate_diagram_ddl;
  if (std::strcmp(argv[1], "migrate_verify_counts") == 0) handler = dv::commands::handle_migrate_verify_counts;
  // Opened at its end so that tellg gives the size: a 300-byte file makes a 300-byte string, and
  // seekg(0) then goes back for the one read that fills it.
  std::ifstream in(argv[2], std::ios::binary | std::ios::ate);
  if (!handler || !in) return 2;
  auto text = std::make_shared<std::string>(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(text->data(), static_cast<std::streamsize>(text->size()));
  auto args = dv::shell::Arguments::from_text(text, *text);
  if (!args) return 2;
  dv::shell::InvokeRequest request;
  request.name = argv[1];
  request.args = std::move(*args);
  // Set only by the callback, so a handler that returns without settling ends in exit 1. The body
  // is written whether or not the command succeeded, so a refusal's text reaches standard output
  // too.
  bool ok = false;
  request.reply = dv::shell::Reply([&](bool settled_ok, std::string body) {
    ok = settled_ok;
    std::fwrite(body.data(), 1, body.size(), stdout);
  });
  handler(std::move(request));
  return ok ? 0 : 1;
}
