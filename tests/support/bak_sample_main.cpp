// Writes a small synthetic .bak file for the browser test: two tables of the
// same row shape (one with a ghost, a stub and a moved row) and a view.
//   dv_bak_sample <path>
#include <cstdio>
#include <fstream>

#include "support/bak_writer.h"
#include "unit/bak/bak_fixture.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dv_bak_sample <path>\n");
    return 2;
  }
  auto spec = dv::test::bak::two_table_spec();
  spec.modules = {{400, "v_people", "V", std::nullopt, "create view [dbo].[v_people] as select id, name from People"}};
  const std::string bytes = dv::test::bak::bak_bytes(spec);
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return out ? 0 : 1;
}
