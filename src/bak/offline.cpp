/*
 * Serves the inspect and preview commands, each through its own reader, which lives only for the
 * call, so nothing is shared between calls.
 */
#include "bak/offline.h"

namespace dv::bak {

Expected<BakInspection> inspect_bak_file(const std::string& file_path) {
  auto reader = open_whole_bak(file_path);
  if (!reader) return unexpected(std::move(reader).error());
  auto catalog = read_bak_catalog(*reader);
  if (!catalog) return unexpected(std::move(catalog).error());
  // Only the inspection is moved out; the rest of the catalog goes away with the reader.
  return std::move(catalog->inspection);
}

Expected<BakTablePreview> preview_bak_table(const std::string& file_path, const std::string& table_name,
                                            std::uint64_t limit) {
  auto reader = open_whole_bak(file_path);
  if (!reader) return unexpected(std::move(reader).error());
  return read_bak_table_rows(*reader, table_name, limit);
}

}  // namespace dv::bak
