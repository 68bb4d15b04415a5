#include "export/grid_file/grid_file.h"

#include "export/text_files/text_files.h"
#include "platform/folders/user_target.h"

namespace dv::exchange {
namespace {

// Written a few pages at a time: large enough for few writes, small enough
// to stay in the cache while it is encoded.
constexpr std::size_t kFlushAt = std::size_t{1} << 20;

dv::Unexpected<std::string> not_written(const std::string& path, const std::string& why) {
  return dv::unexpected("Dosya yazılamadı (" + path + "): " + why);
}

}  // namespace

dv::Expected<GridFile> GridFile::open(const std::string& path, const std::optional<std::string>& encoding,
                                      bool overwrite, GridWriter writer) {
  const auto existing = overwrite ? dv::folders::Existing::replace : dv::folders::Existing::refuse;
  if (auto target = dv::folders::check_user_target(path, existing); !target) return not_written(path, target.error());
  auto chosen = FileEncoding::for_label(encoding);
  if (!chosen) return dv::unexpected(std::move(chosen.error()));
  auto file = dv::folders::AtomicFileWriter::open(path, saved_file_mode(path), existing);
  if (!file) return not_written(path, file.error());
  GridFile out(path, *chosen, std::move(writer), std::move(*file));
  out.text_.append(out.encoding_.mark());  // only ever before UTF-8, which is written as it is
  out.writer_.head(out.text_);
  return out;
}

GridFile::GridFile(std::string path, FileEncoding encoding, GridWriter writer, dv::folders::AtomicFileWriter file)
    : path_(std::move(path)), encoding_(encoding), writer_(std::move(writer)), file_(std::move(file)) {}

dv::Expected<void> GridFile::flush() {
  auto bytes = encoding_.encode(text_, encoded_);
  if (!bytes) return dv::unexpected(std::move(bytes.error()));
  if (auto written = file_.append(*bytes); !written) return not_written(path_, written.error());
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
  if (auto committed = file_.commit(); !committed) return not_written(path_, committed.error());
  return {};
}

}  // namespace dv::exchange
