// Texts read from a source catalogue (a raw type name, a default) are
// written into another server's DDL as they are; this tells whether one
// could end the statement or open a comment there.
#pragma once

#include <string_view>

#include "db/server_version.h"

namespace dv::export_ {

// False when TEXT holds ";", "--" or "/*", a quote left open, a parenthesis
// not closed (or closed before it opens), or, for a MySQL-family target, a
// backslash outside a string (inside one it escapes the next character).
bool catalogue_text_is_safe(std::string_view text, dv::db::ServerFlavour target);

}  // namespace dv::export_
