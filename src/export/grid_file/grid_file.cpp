#include "export/grid_file/grid_file.h"

namespace dv::export_ {
namespace {

// Written a few pages at a time: large enough for few writes, small enough
// to stay in the cache while it is encoded.
constexpr std::size_t kFlushAt = std::size_t{1} << 20;

}  // namespace

dv::Expected<GridFile, dv::ErrorText> GridFile::open(const std::string& path, const std::optional<std::string>& encoding,
                                                     bool overwrite, GridWriter writer) {
  auto file = TextFileOut::open(path, encoding, overwrite);
  if (!file) return dv::unexpected(std::move(file.error()));
  GridFile out(std::move(writer), std::move(*file));
  out.writer_.head(out.text_);
  return out;
}

GridFile::GridFile(GridWriter writer, TextFileOut file) : writer_(std::move(writer)), file_(std::move(file)) {}

dv::Expected<void> GridFile::flush() {
  if (auto written = file_.write(text_); !written) return written;
  text_.clear();
  return {};
}

dv::Expected<void> GridFile::write(const RowSource& rows) {
  dv::Expected<void> out;
  rows([&](const std::vector<dv::db::CellView>& cells) {
    writer_.row(text_, cells);
    ++rows_;
    if (text_.size() >= kFlushAt && out) out = flush();
  });
  // A text the encoding cannot hold is told with the part it came in.
  if (out) out = flush();
  return out;
}

dv::Expected<void> GridFile::finish() {
  writer_.tail(text_);
  if (auto flushed = flush(); !flushed) return flushed;
  return file_.commit();
}

}  // namespace dv::export_
