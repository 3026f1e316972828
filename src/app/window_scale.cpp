// The window's layout scaled from the definition's 96-DPI pixels.
#include "app/window_scale.h"

#include <cstdint>

namespace morvane {

int ScalePixels(int pixels, int to, int from) {
  if (to <= 0 || from <= 0 || to == from) return pixels;
  const std::int64_t product = static_cast<std::int64_t>(pixels) * to;
  const std::int64_t half = from / 2;
  // The 64-bit product keeps large values from overflowing. Worked example: 11 px from 96 to 144
  // DPI gives 1584, and (1584 + 48) / 96 = 17 (16.5 rounded away from zero). For -11 px the result
  // is -17.
  return static_cast<int>(product >= 0 ? (product + half) / from : -((-product + half) / from));
}

PixelRectangle ScaledPlace(const ControlDefinition& definition, int dpi) {
  const int left = ScalePixels(definition.left, dpi);
  const int top = ScalePixels(definition.top, dpi);
  // Worked example: left 11, width 11 at 144 DPI. The edges scale to 17 and 33, so the width is
  // 16, whereas scaling the width alone would give 17.
  return {left, top, ScalePixels(definition.left + definition.width, dpi) - left,
          ScalePixels(definition.top + definition.height, dpi) - top};
}

PixelSize ScaledOuterSize(int dpi, PixelSize frame) {
  if (dpi <= 0 || dpi == kDefinitionDpi) return {kWindowDefinition.outerWidth, kWindowDefinition.outerHeight};
  return {ScalePixels(kWindowDefinition.clientWidth, dpi) + frame.width,
          ScalePixels(kWindowDefinition.clientHeight, dpi) + frame.height};
}

int DefinitionFontHeight(int dpi) {
  constexpr int kPoints = 8;
  constexpr int kPointsPerInch = 72;
  // Worked example: at 144 DPI, 8 * 144 / 72 = 16, returned as -16.
  return -ScalePixels(kPoints, dpi > 0 ? dpi : kDefinitionDpi, kPointsPerInch);
}

}  // namespace morvane
