// An export written to its file as the rows come, any number at a time, so
// that no whole text of it is ever held: the file shows at its path, whole,
// only once finished; dropped before, nothing of it is left.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/error_text.h"
#include "core/expected.h"
#include "export/grid/grid_export.h"
#include "export/text_files/text_file_out.h"

namespace dv::export_ {

class GridFile {
 public:
  // The path's rules and texts are save_export_file's.
  static dv::Expected<GridFile, dv::ErrorText> open(const std::string& path, const std::optional<std::string>& encoding,
                                                    bool overwrite, GridWriter writer);

  // Appends the rows; a failure spoils the file (it is only to be dropped).
  dv::Expected<void> write(const RowSource& rows);
  std::uint64_t rows() const { return rows_; }
  // Writes the tail and puts the file at its path.
  dv::Expected<void> finish();

 private:
  GridFile(GridWriter writer, TextFileOut file);
  dv::Expected<void> flush();

  GridWriter writer_;
  TextFileOut file_;
  std::string text_;  // UTF-8 not yet written
  std::uint64_t rows_ = 0;
};

}  // namespace dv::export_
