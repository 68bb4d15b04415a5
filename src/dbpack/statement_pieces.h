// A statement member cut into the pieces a restore runs, as it inflates:
// at each separator the writer put after a piece, or, in a member that holds
// none (the footer), at each ";". Only the piece being cut is held.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace dv::dbpack {

class StatementPieces {
 public:
  // Called with each piece, separators and the ";" of the fallback cut
  // removed; its refusal stops the cutting with that text.
  using PieceFn = std::function<dv::Expected<void>(std::string_view piece)>;
  explicit StatementPieces(PieceFn on_piece) : on_piece_(std::move(on_piece)) {}

  dv::Expected<void> feed(std::string_view bytes);
  // The rest after the last separator, or the whole member cut at ";".
  dv::Expected<void> finish();

 private:
  PieceFn on_piece_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // no separator starts before this offset
  bool separated_ = false;
};

// The piece without surrounding white space, or empty when it holds nothing
// to run: only blank lines and "--" comment lines.
std::string_view runnable_piece(std::string_view piece);

}  // namespace dv::dbpack
