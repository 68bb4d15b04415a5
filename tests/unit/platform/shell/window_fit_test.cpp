// The main window's size against the work area of the monitor it opens on.
#include <gtest/gtest.h>

#include "platform/shell/window_fit.h"

namespace dv::shell {
namespace {

TEST(WindowFit, KeepsWhatFitsAndShrinksWhatDoesNot) {
  struct Case {
    const char* name;
    WindowExtent area;
    WindowExtent size;
    double min_width;
    double min_height;
  };
  // Each row gives the work area, then the size and minimums expected when 1920 x 1080 is asked
  // with a 1024 x 680 minimum. The sides shrink apart: an area of 1920 x 1040 cuts only the
  // height. In 800 x 600 the minimum comes down too, or it would exceed the area; 0 x 0 counts as
  // unknown and cuts nothing.
  const Case cases[] = {
      {"a large screen keeps the asked size", {2560, 1400}, {1920, 1080}, 1024, 680},
      {"exactly the asked size", {1920, 1080}, {1920, 1080}, 1024, 680},
      {"1400 x 900 less a panel", {1400, 868}, {1400, 868}, 1024, 680},
      {"only the height is short", {1920, 1040}, {1920, 1040}, 1024, 680},
      {"smaller than the minimum", {800, 600}, {800, 600}, 800, 600},
      {"no work area known", {0, 0}, {1920, 1080}, 1024, 680},
  };
  for (const auto& c : cases) {
    const FittedWindow f = fit_to_work_area({1920, 1080}, 1024.0, 680.0, c.area);
    EXPECT_EQ(f.size.width, c.size.width) << c.name;
    EXPECT_EQ(f.size.height, c.size.height) << c.name;
    EXPECT_EQ(f.min_width, c.min_width) << c.name;
    EXPECT_EQ(f.min_height, c.min_height) << c.name;
  }
}

// The size still shrinks to 1280 x 800, but both minimums stay unset.
TEST(WindowFit, NoMinimumStaysNone) {
  const FittedWindow f = fit_to_work_area({1920, 1080}, std::nullopt, std::nullopt, {1280, 800});
  EXPECT_EQ(f.size.width, 1280);
  EXPECT_EQ(f.size.height, 800);
  EXPECT_FALSE(f.min_width);
  EXPECT_FALSE(f.min_height);
}

}  // namespace
}  // namespace dv::shell
