// The first records of a CSV file and the delimiter in use, shown before an
// import.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/expected.h"
#include "core/json/record.h"
#include "import/csv/csv_options.h"

namespace dv::import {

struct CsvPreview {
  std::string delimiter;
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
  std::uint64_t total_rows = 0;  // the rows returned, not those of the file
  bool truncated = false;
};

constexpr auto json_record(dv::json::Tag<CsvPreview>) {
  using dv::json::field;
  return dv::json::record<CsvPreview>("CsvPreview", field("delimiter", &CsvPreview::delimiter),
                                      field("headers", &CsvPreview::headers), field("rows", &CsvPreview::rows),
                                      field("totalRows", &CsvPreview::total_rows),
                                      field("truncated", &CsvPreview::truncated));
}

inline constexpr std::uint64_t kDefaultPreviewLimit = 100;
// The rows of a preview stop once their fields hold this much text.
inline constexpr std::size_t kPreviewTextBytes = std::size_t{64} << 20;

// Reads at most LIMIT records (LIMIT absent: 100) and of the next one only
// as much as shows that it exists.
dv::Expected<CsvPreview> preview_csv(const std::string& path, const CsvImportOptions& options,
                                     std::optional<std::uint64_t> limit);

}  // namespace dv::import
