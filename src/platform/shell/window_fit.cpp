/*
 * Caps the wanted size and the minimums at the work area, each side by itself: 1200 by 900 on an
 * area of 1000 by 1000 becomes 1000 by 900.
 */
#include "platform/shell/window_fit.h"

#include <algorithm>

namespace dv::shell {

FittedWindow fit_to_work_area(WindowExtent wanted, std::optional<double> min_width, std::optional<double> min_height,
                              WindowExtent work_area) {
  FittedWindow out{wanted, min_width, min_height};
  if (work_area.width <= 0 || work_area.height <= 0) return out;
  out.size.width = std::min(wanted.width, work_area.width);
  out.size.height = std::min(wanted.height, work_area.height);
  // A minimum that was not asked for stays unset.
  if (out.min_width) out.min_width = std::min(*out.min_width, work_area.width);
  if (out.min_height) out.min_height = std::min(*out.min_height, work_area.height);
  return out;
}

}  // namespace dv::shell
