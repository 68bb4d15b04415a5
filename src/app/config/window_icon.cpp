/*
 * Converts an icon's BGRA pixels to RGBA, taking the opacity from a mask when the colour data
 * carries none. The size check comes first, so the loops stay within width * height * 4 bytes. The
 * mask is read only when every alpha byte is 0, and a failed or short mask means no icon.
 */
#include "app/config/window_icon.h"

#include <algorithm>
#include <utility>

namespace dv::app {

int standard_icon_extent(int reported) { return reported < 1 ? 32 : reported; }

std::optional<std::vector<std::uint8_t>> icon_pixels_to_rgba(
    std::vector<std::uint8_t> bgra, int width, int height,
    const std::function<std::optional<std::vector<std::uint8_t>>()>& read_mask) {
  if (width < 1 || height < 1) return std::nullopt;
  const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
  // Fewer rows than the height: no icon.
  if (bgra.size() < bytes) return std::nullopt;
  bgra.resize(bytes);
  bool no_alpha = true;
  // Byte 3 is the alpha of the first pixel.
  for (std::size_t i = 3; i < bytes; i += 4) {
    if (bgra[i] != 0) {
      no_alpha = false;
      break;
    }
  }
  if (no_alpha) {
    auto mask = read_mask ? read_mask() : std::nullopt;
    if (!mask || mask->size() < bytes) return std::nullopt;
    for (std::size_t i = 0; i < bytes; i += 4) bgra[i + 3] = (*mask)[i] == 0 ? 255 : 0;
  }
  for (std::size_t i = 0; i < bytes; i += 4) std::swap(bgra[i], bgra[i + 2]);
  return bgra;
}

std::optional<dv::shell::WindowIcon> load_default_window_icon() { return std::nullopt; }

}  // namespace dv::app
