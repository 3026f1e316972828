// The window's layout at a display's DPI: the definition's 96-DPI pixels scaled, decided here so
// every binding lays out alike.
#pragma once

#include "app/main_window.h"

namespace morvane {

// The DPI the definition's pixels are given at; at it every place and size is the definition's own.
inline constexpr int kDefinitionDpi = 96;

struct PixelRectangle {
  int left, top, width, height;
};

struct PixelSize {
  int width, height;
};

// `pixels` at `to` DPI when they were measured at `from` DPI, rounded to the nearest pixel (halves
// away from zero, as Windows' MulDiv). A DPI of 0 or less leaves the pixels as they are.
int ScalePixels(int pixels, int to, int from = kDefinitionDpi);

// A control's place at `dpi`. Its edges are scaled rather than its size, so controls that meet or
// keep apart at 96 DPI do so at every DPI, and each edge is within half a pixel of the exact one.
PixelRectangle ScaledPlace(const ControlDefinition& definition, int dpi);

// The window's outer size at `dpi`: the definition's client area scaled, plus the frame the
// platform draws around a client area at that DPI. At 96 DPI it is the definition's outer size,
// whatever frame the platform has there.
PixelSize ScaledOuterSize(int dpi, PixelSize frame);

// The height (negative: of the characters, in LOGFONT's way) of the window's font at `dpi`: the
// definition's font is 8 points, which is 11 pixels at 96 DPI.
int DefinitionFontHeight(int dpi);

}  // namespace morvane
