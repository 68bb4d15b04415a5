// Content types of the page's files, by extension.
#pragma once

#include <string_view>

namespace dv::shell {

std::string_view content_type_for(std::string_view path);

}  // namespace dv::shell
