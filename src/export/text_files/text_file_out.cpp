/*
 * Writes text to a file piece by piece in a chosen encoding, through an AtomicFileWriter. open()
 * checks the path and the encoding and writes the byte-order mark if there is one; write() then
 * encodes and appends each piece, and commit() completes the file. Failures of the path or the
 * file are reported with the path, those of the encoding with their own text.
 */
#include "export/text_files/text_file_out.h"

#include "export/text_files/text_files.h"
#include "platform/folders/user_target.h"

namespace dv::export_ {
namespace {

// WHY keeps its kind.
template <class Why>
auto not_written(const std::string& path, const Why& why) {
  return dv::unexpected("Dosya yazılamadı (" + path + "): " + why);
}

}  // namespace

dv::Expected<TextFileOut, dv::ErrorText> TextFileOut::open(const std::string& path,
                                                           const std::optional<std::string>& encoding, bool overwrite) {
  const auto existing = overwrite ? dv::folders::Existing::replace : dv::folders::Existing::refuse;
  if (auto target = dv::folders::check_user_target(path, existing); !target) return not_written(path, target.error());
  // Settled before the writer is opened, so an unknown label leaves no file begun.
  auto chosen = FileEncoding::for_label(encoding);
  if (!chosen) return dv::unexpected(std::move(chosen.error()));
  auto file = dv::folders::AtomicFileWriter::open(path, saved_file_mode(path), existing);
  if (!file) return not_written(path, file.error());
  TextFileOut out(path, *chosen, std::move(*file));
  // The mark is written once, here, so that write() can be called any number of times without
  // repeating it; its bytes count in bytes_.
  if (!out.encoding_.mark().empty()) {
    if (auto w = out.file_.append(out.encoding_.mark()); !w) return not_written(path, w.error());
    out.bytes_ += out.encoding_.mark().size();
  }
  return out;
}

TextFileOut::TextFileOut(std::string path, FileEncoding encoding, dv::folders::AtomicFileWriter file)
    : path_(std::move(path)), encoding_(encoding), file_(std::move(file)) {}

// A piece is encoded whole before anything is appended, so one that cannot be encoded adds no
// bytes. bytes_ counts the encoded size: "é" is two bytes in UTF-8 but one in windows-1252.
dv::Expected<void> TextFileOut::write(std::string_view utf8) {
  auto bytes = encoding_.encode(utf8, encoded_);
  if (!bytes) return dv::unexpected(std::move(bytes.error()));
  if (auto written = file_.append(*bytes); !written) return not_written(path_, written.error());
  bytes_ += bytes->size();
  return {};
}

dv::Expected<void> TextFileOut::commit() {
  if (auto committed = file_.commit(); !committed) return not_written(path_, committed.error());
  return {};
}

}  // namespace dv::export_
