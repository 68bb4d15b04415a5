/*
 * Covers the conversion of icon pixels from BGRA to RGBA, the choice of icon size, and the cases
 * that yield no icon. The mask comes through a callback, so the tests can see whether it was read
 * and can make that read fail.
 */
#include <gtest/gtest.h>

#include "app/config/window_icon.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(WindowIcon, StandardExtentFallsBackTo32) {
  EXPECT_EQ(dv::app::standard_icon_extent(0), 32);
  EXPECT_EQ(dv::app::standard_icon_extent(-5), 32);
  EXPECT_EQ(dv::app::standard_icon_extent(1), 1);
  EXPECT_EQ(dv::app::standard_icon_extent(48), 48);
}

TEST(WindowIcon, BgraBecomesRgbaAndKeepsItsAlpha) {
  // Two pixels, BGRA: a blue half-transparent one and a red opaque one.
  Bytes bgra{255, 0, 0, 128, 0, 0, 255, 255};
  bool mask_read = false;
  auto rgba = dv::app::icon_pixels_to_rgba(bgra, 2, 1, [&]() -> std::optional<Bytes> {
    mask_read = true;
    return std::nullopt;
  });
  ASSERT_TRUE(rgba);
  EXPECT_EQ(*rgba, (Bytes{0, 0, 255, 128, 255, 0, 0, 255}));
  EXPECT_FALSE(mask_read) << "a non-zero alpha leaves the mask unused";
}

TEST(WindowIcon, WithoutAlphaTheMaskGivesOpacity) {
  Bytes bgra{10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0, 1, 2, 3, 0};
  // Four bytes per pixel, of which the first decides: 0 gives alpha 255, anything else gives 0.
  // The third pixel (0, 9, 9, 9) is therefore opaque and the fourth (1, 0, 0, 0) transparent.
  Bytes mask{0, 0, 0, 0, 255, 255, 255, 0, 0, 9, 9, 9, 1, 0, 0, 0};
  auto rgba = dv::app::icon_pixels_to_rgba(bgra, 2, 2, [&] { return std::optional<Bytes>(mask); });
  ASSERT_TRUE(rgba);
  EXPECT_EQ(*rgba, (Bytes{30, 20, 10, 255, 60, 50, 40, 0, 90, 80, 70, 255, 3, 2, 1, 0}));
}

TEST(WindowIcon, FailuresGiveNoIcon) {
  Bytes no_alpha(4 * 4, 0);
  EXPECT_FALSE(dv::app::icon_pixels_to_rgba(no_alpha, 2, 2, [] { return std::optional<Bytes>(); }))
      << "mask read fails";
  EXPECT_FALSE(dv::app::icon_pixels_to_rgba(no_alpha, 2, 2, [] { return std::optional<Bytes>(Bytes(4)); }))
      << "short mask";
  // 12 bytes hold three pixels where 2 by 2 needs 16 bytes.
  EXPECT_FALSE(dv::app::icon_pixels_to_rgba(Bytes(12, 1), 2, 2, nullptr)) << "fewer rows than the height";
  EXPECT_FALSE(dv::app::icon_pixels_to_rgba(Bytes{}, 0, 0, nullptr));
  EXPECT_FALSE(dv::app::load_default_window_icon());
}

}  // namespace
