/*
 * Opens a reader, takes the header from it, then pulls records until the row limit, the text limit
 * or the end of the data. A failure at any of these steps returns the error alone, without the
 * rows gathered so far. The check for a further record has to come last, since it uses up the
 * reader.
 */
#include "import/csv/csv_preview.h"

#include "core/text/utf8.h"
#include "import/csv/csv_reader.h"

namespace dv::import {

dv::Expected<CsvPreview> preview_csv(const std::string& path, const CsvImportOptions& options,
                                     std::optional<std::uint64_t> limit) {
  const std::uint64_t max = limit.value_or(kDefaultPreviewLimit);
  CsvPreview preview;
  {
    auto reader = open_csv_reader(path, options);
    if (!reader) return dv::unexpected(std::move(reader).error());
    auto header = read_csv_header(**reader, options.has_headers);
    if (!header) return dv::unexpected(std::move(header).error());
    preview.headers = std::move(header->headers);
    preview.rows = std::move(header->pending);
    bool ended = false;
    std::size_t held = 0;
    // Without a header line the first record is already among the rows, so its text counts too.
    for (const auto& row : preview.rows)
      for (const auto& field : row) held += field.size();
    // The text held is tested before a record is read, so the record that crosses the limit is
    // still kept.
    while (preview.rows.size() < max && held < kPreviewTextBytes) {
      auto record = read_csv_record(**reader);
      if (!record) return dv::unexpected(std::move(record).error());
      if (!*record) {
        ended = true;
        break;
      }
      for (const auto& field : **record) held += field.size();
      preview.rows.push_back(std::move(**record));
    }
    // Stopping at a limit does not tell whether the data went on, so the reader is asked; after a
    // seen end, truncated stays false.
    if (!ended) {
      auto more = csv_record_follows(**reader);
      if (!more) return dv::unexpected(std::move(more).error());
      preview.truncated = *more;
    }
    dv::text::append_utf8(preview.delimiter, (*reader)->delimiter());
  }
  preview.total_rows = preview.rows.size();
  return preview;
}

}  // namespace dv::import
