// The window's layout at other DPIs: what every binding places its controls by.
#include "app/window_scale.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace morvane {
namespace {

// Arguments run pixels, target DPI, source DPI. 101 × 144 / 96 is 151.5 and rounds up to 152; −3 ×
// 144 / 96 is −4.5 and rounds to −5; 101 × 120 / 96 is 126.25 and gives 126. A zero DPI on either
// side leaves the pixels as they are.
TEST(WindowScaleTest, PixelsScaleToTheNearestPixelWithHalvesAwayFromZero) {
  struct Case {
    int pixels, to, from, expected;
  };
  const Case cases[] = {
      {262, 96, 96, 262},  {101, 144, 96, 152}, {101, 120, 96, 126}, {155, 120, 96, 194}, {1, 144, 96, 2},
      {3, 144, 96, 5},     {-3, 144, 96, -5},   {-11, 144, 96, -17}, {0, 192, 96, 0},     {24, 192, 96, 48},
      {-16, 96, 144, -11}, {33, 0, 96, 33},     {33, 144, 0, 33},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(testing::Message() << row.pixels << " from " << row.from << " to " << row.to);
    // The bare 10⁹ × 144 check that follows would pass 2³¹ in 32 bits.
    EXPECT_EQ(ScalePixels(row.pixels, row.to, row.from), row.expected);
  }
  // No overflow on the way: the product is taken in 64 bits.
  EXPECT_EQ(ScalePixels(1000000000, 144, 192), 750000000);
}

TEST(WindowScaleTest, At96DpiEveryPlaceAndTheOuterSizeAreTheDefinitions) {
  for (const ControlDefinition& definition : kControlDefinitions) {
    SCOPED_TRACE(definition.name);
    // kDefinitionDpi is the DPI the definitions are written at, so every scaling there must be
    // exact.
    const PixelRectangle place = ScaledPlace(definition, kDefinitionDpi);
    EXPECT_EQ(place.left, definition.left);
    EXPECT_EQ(place.top, definition.top);
    EXPECT_EQ(place.width, definition.width);
    EXPECT_EQ(place.height, definition.height);
  }
  // Whatever frame the platform draws, the 96-DPI window keeps its outer size.
  const PixelSize outer = ScaledOuterSize(kDefinitionDpi, {16, 39});
  EXPECT_EQ(outer.width, 262);
  EXPECT_EQ(outer.height, 293);
}

// Left and top may be off by at most half a pixel, which is rounding; widths and heights get a
// whole pixel of slack.
TEST(WindowScaleTest, AtHigherDpisPlacesAreTheScaledOnesAndKeepTheirNeighbours) {
  for (const int dpi : {120, 144, 168, 192, 288}) {
    SCOPED_TRACE(dpi);
    const double factor = dpi / 96.0;
    for (const ControlDefinition& definition : kControlDefinitions) {
      // Only controls with their own window are placed, so the others are skipped on both sides of
      // the neighbour check.
      if (!HasWindow(definition.kind)) continue;
      SCOPED_TRACE(definition.name);
      const PixelRectangle place = ScaledPlace(definition, dpi);
      EXPECT_NEAR(place.left, definition.left * factor, 0.5);
      EXPECT_NEAR(place.top, definition.top * factor, 0.5);
      EXPECT_NEAR(place.width, definition.width * factor, 1.0);
      EXPECT_NEAR(place.height, definition.height * factor, 1.0);
      // A control that ends left of (or above) another at 96 DPI still does.
      for (const ControlDefinition& other : kControlDefinitions) {
        if (!HasWindow(other.kind) || other.control == definition.control) continue;
        const PixelRectangle otherPlace = ScaledPlace(other, dpi);
        // Edges that touch at 96 DPI count too, so rounding must never make two neighbours
        // overlap.
        if (definition.left + definition.width <= other.left) {
          EXPECT_LE(place.left + place.width, otherPlace.left) << other.name;
        }
        if (definition.top + definition.height <= other.top) {
          EXPECT_LE(place.top + place.height, otherPlace.top) << other.name;
        }
      }
      // Every control stays inside the scaled client area.
      EXPECT_LE(place.left + place.width, ScalePixels(kWindowDefinition.clientWidth, dpi));
      EXPECT_LE(place.top + place.height, ScalePixels(kWindowDefinition.clientHeight, dpi));
    }
  }
}

TEST(WindowScaleTest, OuterSizeIsTheScaledClientAreaInTheFrameOfThatDpi) {
  // At 144 DPI the client area grows by 1.5 to 384 × 402 and the frame's 16 × 46 is added; at 120
  // DPI with no frame the result is the client area alone, scaled by 1.25.
  const PixelSize at144 = ScaledOuterSize(144, {16, 46});
  EXPECT_EQ(at144.width, 384 + 16);
  EXPECT_EQ(at144.height, 402 + 46);
  const PixelSize at120 = ScaledOuterSize(120, {0, 0});
  EXPECT_EQ(at120.width, 320);
  EXPECT_EQ(at120.height, 335);
}

TEST(WindowScaleTest, FontIsEightPointsAtEveryDpi) {
  struct Case {
    int dpi, height;
  };
  // The height is 8 × dpi / 72 rounded, then negated: 10.67 at 96 gives −11, 13.33 at 120 gives
  // −13, 21.33 at 192 gives −21. A DPI of 0 gives the 96-DPI height.
  for (const Case row : {Case{96, -11}, Case{120, -13}, Case{144, -16}, Case{192, -21}, Case{0, -11}}) {
    SCOPED_TRACE(row.dpi);
    EXPECT_EQ(DefinitionFontHeight(row.dpi), row.height);
  }
}

}  // namespace
}  // namespace morvane
