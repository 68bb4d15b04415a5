/*
 * Saves text to a user's file in a named encoding and reads such a file back as text. Both saving
 * overloads meet in the piecewise one, which opens a TextFileOut, feeds it and commits last, so an
 * error on the way returns before anything shows at the path. Reading fetches the bytes under the
 * limit first and then decodes them all in one step.
 */
#include "export/text_files/text_files.h"


#include <cstdio>

#include <sys/stat.h>

#include "core/encoding/decoder.h"
#include "core/encoding/encoder.h"
#include "core/encoding/encoding.h"
#include "core/text/ascii.h"
#include "export/text_files/file_encoding.h"
#include "export/text_files/text_file_out.h"
#include "platform/folders/user_file.h"

namespace dv::export_ {
// The mask drops the file type bits and keeps the permission bits: a regular file of mode 0100600
// gives 0600. A failed stat, as for a new path, gives 0644.
mode_t saved_file_mode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return 0644;
}

constexpr std::string_view kBom = "\xEF\xBB\xBF";

dv::Expected<FileEncoding> FileEncoding::for_label(const std::optional<std::string>& encoding) {
  const std::string label = dv::text::ascii_lower(encoding.value_or("utf-8"));
  FileEncoding out;
  if (label == "utf8" || label == "utf-8") return out;
  if (label == "utf8bom" || label == "utf8-bom" || label == "utf-8-bom") {
    out.mark_ = kBom;
    return out;
  }
  // UTF-8 labels returned above with encoder_ null, which encode() takes as "pass the text
  // through". An unknown label must therefore fail here, or it would be written as UTF-8.
  out.encoder_ = dv::encoding::find_encoding(label);
  if (!out.encoder_) return dv::unexpected("Bilinmeyen kodlama: " + label);
  return out;
}

// The view returned points into UTF8 itself or into SCRATCH, so it holds only while that text
// stays alive and unchanged.
dv::Expected<std::string_view> FileEncoding::encode(std::string_view utf8, std::string& scratch) const {
  if (!encoder_) return utf8;
  auto encoded = dv::encoding::encode_text(*encoder_, utf8);
  if (!encoded) return dv::unexpected("Metin " + std::string(encoder_->name) + " kodlamasına dönüştürülemedi");
  scratch = std::move(*encoded);
  return std::string_view(scratch);
}

dv::Expected<void, dv::ErrorText> save_export_file(const std::string& path, const TextPieces& contents,
                                                   const std::optional<std::string>& encoding,
                                                   std::optional<bool> overwrite) {
  auto out = TextFileOut::open(path, encoding, overwrite.value_or(true));
  if (!out) return dv::unexpected(std::move(out.error()));
  // Starts as success, so contents that hand on no piece still commit an empty text.
  dv::Expected<void> written;
  if (out->transcodes()) {
    std::string whole;
    contents([&whole](std::string_view piece) {
      whole.append(piece);
      return true;
    });
    written = out->write(whole);
  } else {
    contents([&](std::string_view piece) {
      written = out->write(piece);
      // False stops the producer at the first failed write, before a later piece could overwrite
      // the error.
      return written.has_value();
    });
  }
  if (!written) return dv::unexpected(std::move(written).error());
  if (auto committed = out->commit(); !committed) return dv::unexpected(std::move(committed).error());
  return {};
}

dv::Expected<void, dv::ErrorText> save_export_file(const std::string& path, std::string_view contents,
                                                   const std::optional<std::string>& encoding,
                                                   std::optional<bool> overwrite) {
  // The lambda holds a view, not a copy, as the call ends before CONTENTS can go.
  return save_export_file(
      path, [contents](const std::function<bool(std::string_view)>& sink) { sink(contents); }, encoding, overwrite);
}

dv::Expected<std::string> read_text_file(const std::string& path, const std::optional<std::string>& encoding,
                                         std::uint64_t limit) {
  auto bytes = dv::folders::read_user_file(path, limit);
  if (!bytes) return dv::unexpected("Dosya okunamadı (" + path + "): " + bytes.error());
  const std::string label = encoding.value_or("utf-8");
  const dv::encoding::Encoding* e = dv::encoding::find_encoding(label);
  if (!e) return dv::unexpected("Bilinmeyen kodlama: " + label);
  auto decoded = dv::encoding::decode_all(*e, *bytes);
  if (decoded.replacements > 0)
    std::fprintf(stderr, "Uyarı: %s dosyası tam olarak %.*s ile çözülemedi; kayıplı çözüm uygulandı.\n",
                 path.c_str(), static_cast<int>(e->name.size()), e->name.data());
  return std::move(decoded.text);
}

}  // namespace dv::export_
