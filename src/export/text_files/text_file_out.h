// A text file written in pieces as a long job makes it, in the encoding a
// user's label names, through the guard every user's file goes through:
// nothing shows at the path until commit; dropped before, nothing is left.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error_text.h"
#include "core/expected.h"
#include "export/text_files/file_encoding.h"
#include "platform/folders/atomic_write.h"

namespace dv::export_ {

class TextFileOut {
 public:
  // The path's rules and texts are save_export_file's; the byte-order mark,
  // if the encoding has one, is written at once.
  static dv::Expected<TextFileOut, dv::ErrorText> open(const std::string& path,
                                                       const std::optional<std::string>& encoding, bool overwrite);

  // UTF8 encoded and appended. A failure spoils the file (it is only to be dropped).
  dv::Expected<void> write(std::string_view utf8);
  // Puts the file at its path.
  dv::Expected<void> commit();
  // True when the text is encoded into another encoding, not written as it is.
  bool transcodes() const { return encoding_.transcodes(); }
  // The bytes written so far, the mark included.
  std::uint64_t bytes() const { return bytes_; }

 private:
  TextFileOut(std::string path, FileEncoding encoding, dv::folders::AtomicFileWriter file);

  std::string path_;
  FileEncoding encoding_;
  dv::folders::AtomicFileWriter file_;
  std::string encoded_;  // scratch
  std::uint64_t bytes_ = 0;
};

}  // namespace dv::export_
