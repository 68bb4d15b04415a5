// dv_bench_grid_export ARGS [OUT]: the export_grid command run on the
// arguments in the JSON file ARGS as the shell hands them over (the
// request's text, checked), its reply written to standard output; with OUT,
// its reply is the contents of a save_export_file request saving to OUT, as
// the page sends it next, and nothing is written to standard output.
#include <cstdio>
#include <string>

#include "commands/export/export_commands.h"
#include "core/json/value.h"
#include "requests.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return std::fprintf(stderr, "usage: dv_bench_grid_export ARGS.json [OUT]\n"), 2;
  auto text = dv::bench::read_file(argv[1]);
  if (!text) return 2;
  auto reply = dv::bench::run(dv::commands::handle_export_grid, "export_grid", std::move(*text));
  if (!reply) return 1;
  if (argc == 2) {
    std::fwrite(reply->data(), 1, reply->size(), stdout);
    return 0;
  }
  // The reply is the JSON string of the export: the request carries it as it came.
  std::string save = "{\"path\":" + nlohmann::ordered_json(std::string(argv[2])).dump() + ",\"contents\":";
  save += *reply;
  reply.reset();
  save += R"(,"encoding":"utf-8","overwrite":true})";
  return dv::bench::run(dv::commands::handle_save_export_file, "save_export_file", std::move(save)) ? 0 : 1;
}
