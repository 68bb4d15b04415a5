// A text written to a file, or a file read as text, in a named encoding.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error_text.h"
#include "core/expected.h"

#include <sys/types.h>

namespace dv::export_ {

// The mode a file saved at PATH gets: that of the regular file it replaces,
// else 0644 (readable by all, as a file the user saves usually is).
mode_t saved_file_mode(const std::string& path);

// Writes CONTENTS in ENCODING (absent: utf-8; utf8bom, utf8-bom and
// utf-8-bom: UTF-8 after EF BB BF). The file is replaced whole or not at all
// (mode 0644, or the mode of the file it replaces). The path must be
// absolute, and what it names, if anything, a regular file; an existing one
// is replaced unless OVERWRITE is false, so that a caller can ask the user
// first.
dv::Expected<void, dv::ErrorText> save_export_file(const std::string& path, std::string_view contents,
                                                   const std::optional<std::string>& encoding,
                                                   std::optional<bool> overwrite = std::nullopt);

// A text handed on in pieces of whole characters: calls SINK on each in
// turn until SINK returns false.
using TextPieces = std::function<void(const std::function<bool(std::string_view)>& sink)>;

// The same for a text too large to hold twice: UTF-8 goes to the file piece
// by piece; another encoding encodes the whole text at once (a stateful
// encoder's bytes stay those of one text).
dv::Expected<void, dv::ErrorText> save_export_file(const std::string& path, const TextPieces& contents,
                                                   const std::optional<std::string>& encoding,
                                                   std::optional<bool> overwrite = std::nullopt);

// The text of the regular file at the absolute PATH, refused before reading
// when it is larger than LIMIT bytes; a byte-order mark wins over ENCODING
// (absent: utf-8). Malformed bytes become U+FFFD, with one warning line on
// standard error.
dv::Expected<std::string> read_text_file(const std::string& path, const std::optional<std::string>& encoding,
                                         std::uint64_t limit);

}  // namespace dv::export_
