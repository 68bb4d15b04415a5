// dv_bench_grid_file START PARTS OUT: an export written to OUT as the page
// feeds it: export_file_start on the arguments in the JSON file START (a
// path and overwrite added), export_file_rows on each line of PARTS (one
// part's rows, a JSON array, as the page sends them), then
// export_file_finish. Each request's body is checked as the shell reads it.
#include <cstdio>
#include <fstream>
#include <string>

#include "commands/export/grid_file_commands.h"
#include "core/json/value.h"
#include "requests.h"

int main(int argc, char** argv) {
  if (argc != 4) return std::fprintf(stderr, "usage: dv_bench_grid_file START.json PARTS OUT\n"), 2;
  auto start = dv::bench::read_file(argv[1]);
  if (!start || start->size() < 2 || (*start)[0] != '{') return 2;
  const std::string path = nlohmann::ordered_json(std::string(argv[3])).dump();
  auto id_reply = dv::bench::run(dv::commands::handle_export_file_start, "export_file_start",
                                 "{\"path\":" + path + ",\"overwrite\":true," + start->substr(1));
  if (!id_reply) return 1;
  const std::string job = "{\"jobId\":" + *id_reply + ",\"rows\":";
  std::ifstream parts(argv[2]);
  if (!parts) return std::fprintf(stderr, "cannot read %s\n", argv[2]), 2;
  // One part at a time, as the requests come.
  for (std::string part; std::getline(parts, part);) {
    if (!dv::bench::run(dv::commands::handle_export_file_rows, "export_file_rows", job + part + "}")) return 1;
  }
  const auto written = dv::bench::run(dv::commands::handle_export_file_finish, "export_file_finish",
                                      "{\"jobId\":" + *id_reply + "}");
  if (!written) return 1;
  std::fprintf(stderr, "rows written: %s\n", written->c_str());
  return 0;
}
