// dv_bench_grid_export ARGS: the export_grid command run on the arguments in
// the JSON file ARGS as the shell hands them over (parsed from the request
// text), its reply written to standard output.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "commands/export/export_commands.h"
#include "platform/shell/invoke.h"

int main(int argc, char** argv) {
  if (argc != 2) return std::fprintf(stderr, "usage: dv_bench_grid_export ARGS.json\n"), 2;
  std::ifstream in(argv[1], std::ios::binary);
  const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  dv::shell::InvokeRequest r;
  r.name = "export_grid";
  r.args = dv::shell::Json::parse(body);
  int status = 1;
  r.reply = dv::shell::Reply([&status](bool ok, std::string reply) {
    std::fwrite(reply.data(), 1, reply.size(), ok ? stdout : stderr);
    status = ok ? 0 : 1;
  });
  dv::commands::handle_export_grid(std::move(r));
  return status;
}
