/*
 * Cuts a member arriving in chunks into pieces: feed hands out what each separator closes, and
 * finish, called once after the last feed, hands out the rest.
 */
#include "dbpack/statement_pieces.h"

#include "core/text/blank.h"
#include "dbpack/insert_rows.h"

namespace dv::dbpack {

dv::Expected<void> StatementPieces::feed(std::string_view bytes) {
  buffer_.append(bytes);
  const std::string_view sep = kStatementSeparator;
  std::size_t start = 0;
  for (std::size_t at; (at = buffer_.find(sep, scanned_)) != std::string::npos;) {
    separated_ = true;
    // The piece is a view into buffer_, which the erase below changes, so it holds only during the
    // call.
    if (auto r = on_piece_(std::string_view(buffer_).substr(start, at - start)); !r) return r;
    start = at + sep.size();
    scanned_ = start;
  }
  buffer_.erase(0, start);
  // A separator may begin in the bytes kept and end in the next ones.
  scanned_ = buffer_.size() >= sep.size() ? buffer_.size() - sep.size() + 1 : 0;
  return {};
}

dv::Expected<void> StatementPieces::finish() {
  std::string rest = std::move(buffer_);
  buffer_.clear();
  scanned_ = 0;
  // Once a separator was seen, a ";" in the rest is text and does not cut; the rest is passed on
  // even when empty.
  if (separated_) return on_piece_(rest);
  std::size_t start = 0;
  for (std::size_t at; (at = rest.find(';', start)) != std::string::npos; start = at + 1)
    if (auto r = on_piece_(std::string_view(rest).substr(start, at - start)); !r) return r;
  return on_piece_(std::string_view(rest).substr(start));
}

std::string_view runnable_piece(std::string_view piece) {
  const std::string_view trimmed = dv::text::trim(piece);
  std::size_t at = 0;
  while (at < trimmed.size()) {
    std::size_t end = trimmed.find('\n', at);
    if (end == std::string_view::npos) end = trimmed.size();
    const std::string_view line = dv::text::trim(trimmed.substr(at, end - at));
    // One line to run keeps the whole piece, its comment lines included: "-- x" followed by
    // "SELECT 1" comes back as both lines.
    if (!line.empty() && line.substr(0, 2) != "--") return trimmed;
    at = end + 1;
  }
  return {};
}

}  // namespace dv::dbpack
