// A string value handed on in pieces, so that a text of any size (a saved
// export of a few hundred megabytes) is written on without being held whole.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "core/json/cursor.h"

namespace dv::json {

using PieceSink = std::function<bool(std::string_view)>;

// Takes the current value of C, which must be a string, and moves past it,
// handing it to SINK in pieces of at most PIECE bytes (at least 4), each cut
// between characters, until SINK returns false. Read in place, an escaped
// string is decoded into one buffer of PIECE bytes, again for each piece;
// one without escapes is handed on as the text's own bytes.
void take_string_pieces(Cursor& c, std::size_t piece, const PieceSink& sink);

// TEXT to SINK in pieces as above; bytes that are no UTF-8 are cut anywhere.
void pour_pieces(std::string_view text, std::size_t piece, const PieceSink& sink);

}  // namespace dv::json
