// The default window icon: the program's icon resource as RGBA pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/shell/app_context.h"

namespace dv::app {

// The system's standard icon extent; below 1 it becomes 32.
int standard_icon_extent(int reported);

// Turns a top-down 32-bit BGRA colour bitmap into RGBA. When every alpha is 0
// the opacity comes from the mask (opaque where the mask's first byte is 0);
// read_mask gives the mask bitmap the same way, or nothing when it fails.
std::optional<std::vector<std::uint8_t>> icon_pixels_to_rgba(
    std::vector<std::uint8_t> bgra, int width, int height,
    const std::function<std::optional<std::vector<std::uint8_t>>()>& read_mask);

// This platform has no icon resources in the program file: nothing.
std::optional<dv::shell::WindowIcon> load_default_window_icon();

}  // namespace dv::app
