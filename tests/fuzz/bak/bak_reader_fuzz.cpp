// Any bytes as a backup file: opening, the catalog and a preview of every
// table end in a value or an error text, never a crash, with valid UTF-8
// everywhere the page would show it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "bak/bak_table_rows.h"
#include "core/text/utf8.h"
#include "fuzz/fuzz_entry.h"

namespace {

void check_text(const std::string& s) {
  if (!dv::text::is_valid_utf8(s)) __builtin_trap();
}

void check_error(const std::string& e) {
  if (e.empty()) __builtin_trap();
  check_text(e);
}

void run(const std::string& path) {
  auto reader = dv::bak::open_bak_stream(path);
  if (!reader) return check_error(reader.error());
  auto catalog = dv::bak::read_bak_catalog(*reader);
  if (!catalog) return check_error(catalog.error());
  const auto& c = catalog->inspection;
  check_text(c.database_name);
  for (const auto& t : c.tables) {
    check_text(t.name);
    for (const auto& col : t.columns) check_text(col.name);
    auto preview = dv::bak::read_bak_table_rows(*reader, t.name, 64);
    if (!preview) {
      check_error(preview.error());
      continue;
    }
    if (preview->rows.size() > 64) __builtin_trap();
    for (const auto& row : preview->rows) {
      if (row.size() != t.columns.size()) __builtin_trap();
      for (const auto& v : row) check_text(v);
    }
  }
  for (const auto* list : {&c.views, &c.procedures, &c.triggers, &c.functions})
    for (const auto& m : *list) {
      check_text(m.name);
      if (m.ddl_sql) check_text(*m.ddl_sql);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = memfd_create("bak", MFD_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done == size) run("/proc/self/fd/" + std::to_string(fd));
  close(fd);
  return 0;
}
