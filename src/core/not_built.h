// The answer of a command whose subsystem is not in the program yet. Here so
// that placeholder generators below the command layer give the same text.
#pragma once

#include <string>
#include <string_view>

namespace dv {

inline std::string not_built_message(std::string_view command) {
  return "Bu komut henüz kullanılamıyor: " + std::string(command);
}

}  // namespace dv
