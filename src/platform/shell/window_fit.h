// The main window's size on the monitor it opens on.
#pragma once

#include <optional>

namespace dv::shell {

struct WindowExtent {
  double width = 0;
  double height = 0;
};

struct FittedWindow {
  WindowExtent size;
  std::optional<double> min_width;
  std::optional<double> min_height;
};

// The asked size where it fits the monitor's work area (the screen less its
// panels), else the work area on that side; a minimum larger than the work
// area is lowered to it too, so no part of the window starts off-screen.
// An empty work area (none known) changes nothing.
FittedWindow fit_to_work_area(WindowExtent wanted, std::optional<double> min_width, std::optional<double> min_height,
                              WindowExtent work_area);

}  // namespace dv::shell
