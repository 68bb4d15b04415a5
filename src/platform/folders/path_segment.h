// One component of a path built from a user's text (a database name in a
// backup folder): safe as a single file or folder name.
#pragma once

#include <string>
#include <string_view>

namespace dv::folders {

// Letters and digits of any script, "-", "." and "_" stay; every other
// character (and every byte that is no UTF-8) becomes "_". An empty result,
// "." or ".." becomes "_".
std::string sanitize_path_segment(std::string_view text);

}  // namespace dv::folders
