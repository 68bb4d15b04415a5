// dv_bench_sql_text COMMAND FILE: the command run through its adapter on the
// JSON arguments in FILE, kept as their text and read in place as the shell
// hands a request's body over; the reply's JSON body goes to standard output.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "commands/table_tools/sql_text_commands.h"
#include "platform/shell/invoke.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dv_bench_sql_text export_tables_csv|export_tables_json|insert_script FILE\n");
    return 2;
  }
  void (*handler)(dv::shell::InvokeRequest&&) = nullptr;
  if (std::strcmp(argv[1], "export_tables_csv") == 0) handler = dv::commands::handle_export_tables_csv;
  if (std::strcmp(argv[1], "export_tables_json") == 0) handler = dv::commands::handle_export_tables_json;
  if (std::strcmp(argv[1], "insert_script") == 0) handler = dv::commands::handle_generate_data_insert_script;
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
  bool ok = false;
  request.reply = dv::shell::Reply([&](bool settled_ok, std::string body) {
    ok = settled_ok;
    std::fwrite(body.data(), 1, body.size(), stdout);
  });
  handler(std::move(request));
  return ok ? 0 : 1;
}
