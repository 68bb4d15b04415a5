// The offline .bak reader on a large synthetic backup, timed from outside
// against cat and sha256sum of the same file:
//
//   dv_bench_bak write PATH MIB          a backup of about MIB MiB: one table of 150-byte rows
//   dv_bench_bak inspect PATH            bak_offline_inspect's work
//   dv_bench_bak preview PATH TABLE N    bak_offline_preview_table's work for N rows
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bak/offline.h"
#include "support/bak_writer.h"

namespace {

namespace w = dv::test::bak;

w::Table bench_table() {
  w::Table t;
  t.id = 1001;
  t.name = "olaylar";
  t.columns = {{"id", 56, 4, 10, 0, false}, {"ad", 231, 100}, {"tutar", 106, 9, 12, 2}, {"zaman", 61, 8}, {"not", 167, 200}};
  return t;
}

w::Row bench_row(std::uint32_t i) {
  return {{w::le32(i), w::utf16("Müşteri " + std::to_string(i)), "\1" + w::le64(i * 125ULL),
           w::le32(i % 25920000) + w::le32(40000 + i % 9000), std::string(80 + i % 40, 'x')}};
}

int write(const std::string& path, std::uint64_t mib) {
  w::Spec spec;
  spec.database_name = "Bench";
  spec.tables = {bench_table()};
  const auto catalog_pages = w::database_pages(spec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << w::mtf_before_pages(0);
  std::uint64_t pages = 0;
  for (const auto& p : catalog_pages) out << p, ++pages;
  const std::uint64_t wanted = mib * 1024 * 1024 / 8192;
  std::uint32_t next_row = 1;
  while (pages < wanted) {
    std::vector<w::Row> rows;
    for (int i = 0; i < 5000; ++i) rows.push_back(bench_row(next_row++));
    for (const auto& p : w::data_pages(spec.tables[0], 0, rows, static_cast<std::uint32_t>(pages))) {
      if (pages == wanted) break;
      out << p;
      ++pages;
    }
  }
  out << w::mtf_after_pages(pages * 8192);
  // The stream's length is known only now.
  const std::string head = w::mtf_before_pages(pages * 8192);
  out.seekp(0);
  out << head;
  return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "write") return write(args[1], std::stoull(args[2]));
  if (args.size() == 2 && args[0] == "inspect") {
    auto c = dv::bak::inspect_bak_file(args[1]);
    if (!c) return std::fprintf(stderr, "%s\n", c.error().c_str()), 1;
    std::printf("%zu tables, %llu pages, %llu rows\n", c->tables.size(), static_cast<unsigned long long>(c->total_pages),
                static_cast<unsigned long long>(c->tables.empty() ? 0 : c->tables[0].estimated_rows));
    return 0;
  }
  if (args.size() == 4 && args[0] == "preview") {
    auto p = dv::bak::preview_bak_table(args[1], args[2], std::stoull(args[3]));
    if (!p) return std::fprintf(stderr, "%s\n", p.error().c_str()), 1;
    std::printf("%llu rows\n", static_cast<unsigned long long>(p->total_rows_shown));
    return 0;
  }
  std::fprintf(stderr, "usage: dv_bench_bak write PATH MIB | inspect PATH | preview PATH TABLE N\n");
  return 2;
}
