// The icon and version resources of the program file. This platform's
// executables carry none; the data stays here for packaging and for the
// page's "about" answers.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace dv::app {

inline constexpr std::array<std::string_view, 5> kBundleIcons = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
    "icons/icon.ico"};

inline constexpr std::uint16_t kIconResourceId = 32512;
inline constexpr std::array<int, 6> kIconResourceSizes = {16, 24, 32, 48, 64, 256};

struct VersionResource {
  std::array<std::uint16_t, 4> file_version;
  std::array<std::uint16_t, 4> product_version;
  std::string_view string_table;  // language-neutral, Unicode
  std::uint16_t translation_language;
  std::uint16_t translation_code_page;
  std::array<std::pair<std::string_view, std::string_view>, 6> strings;
};

inline constexpr VersionResource kVersionResource{
    {1, 0, 0, 0},
    {1, 0, 0, 0},
    "000004b0",
    0x0000,
    1200,
    {{{"CompanyName", "dravolin"},
      {"FileDescription", "Dravolin"},
      {"FileVersion", "1.0.0"},
      {"ProductName", "Dravolin"},
      {"ProductVersion", "1.0.0"},
      {"LegalCopyright", "Copyright © dravolin"}}}};

}  // namespace dv::app
