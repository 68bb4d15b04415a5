// The bytes a text is saved as, in the encoding a user's label names: UTF-8
// as it is, UTF-8 after a byte-order mark, or one of the Standard's encoders.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/encoding/encoding.h"
#include "core/expected.h"

namespace dv::export_ {

class FileEncoding {
 public:
  // Absent: utf-8. Fails with "Bilinmeyen kodlama: {}" (the label lowered).
  static dv::Expected<FileEncoding> for_label(const std::optional<std::string>& label);

  // What the file begins with: EF BB BF or nothing.
  std::string_view mark() const { return mark_; }
  // UTF8 in this encoding: UTF8 itself, or SCRATCH holding it encoded. Fails
  // with "Metin {} kodlamasına dönüştürülemedi" (the encoding's name).
  dv::Expected<std::string_view> encode(std::string_view utf8, std::string& scratch) const;
  bool transcodes() const { return encoder_ != nullptr; }

 private:
  std::string_view mark_;
  const dv::encoding::Encoding* encoder_ = nullptr;  // null: UTF-8 as it is
};

}  // namespace dv::export_
