// The window at the display's DPI; scripts/wine_test.sh runs these at 96, 120, 144 and 192 DPI
// (MORVANE_TEST_DPI says which the prefix was set to).
#include <cstdlib>

#include "app/window_scale.h"
#include "window_fixture.h"

namespace morvane {
namespace {

// The width and height `caption` takes in one line in `font`.
SIZE CaptionExtent(HFONT font, const std::wstring& caption) {
  const HDC dc = CreateCompatibleDC(nullptr);
  const HGDIOBJ old = SelectObject(dc, font);
  SIZE extent{};
  GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
  SelectObject(dc, old);
  DeleteDC(dc);
  return extent;
}

// Room for a caption: buttons keep a margin for their border and focus rectangle on each side.
int CaptionRoom(const ControlDefinition& definition, int width, int dpi) {
  return definition.kind == ControlKind::PushButton ? width - 2 * ScalePixels(3, dpi) : width;
}

TEST_F(WindowTest, LayoutIsTheDefinitionScaledToTheDisplaysDpi) {
  const int dpi = binding_->Dpi();
  if (const char* expected = std::getenv("MORVANE_TEST_DPI")) {
    ASSERT_EQ(dpi, std::atoi(expected));
  }
  const double factor = dpi / 96.0;

  // The window: the definition's client area scaled (at 96 DPI its outer size is the definition's).
  RECT client;
  GetClientRect(Main(), &client);
  if (dpi == 96) {
    RECT outer;
    GetWindowRect(Main(), &outer);
    EXPECT_EQ(outer.right - outer.left, kWindowDefinition.outerWidth);
    EXPECT_EQ(outer.bottom - outer.top, kWindowDefinition.outerHeight);
  } else {
    EXPECT_NEAR(client.right, kWindowDefinition.clientWidth * factor, 1.0);
    EXPECT_NEAR(client.bottom, kWindowDefinition.clientHeight * factor, 1.0);
  }

  // A font made for the DPI, its face the stock GUI font's.
  const auto font = reinterpret_cast<HFONT>(SendMessageW(Main(), WM_GETFONT, 0, 0));
  LOGFONTW made{};
  LOGFONTW stock{};
  ASSERT_TRUE(GetObjectW(font, sizeof(made), &made));
  ASSERT_TRUE(GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(stock), &stock));
  if (dpi == 96) {
    EXPECT_EQ(font, GetStockObject(DEFAULT_GUI_FONT));
  } else {
    EXPECT_EQ(made.lfHeight, DefinitionFontHeight(dpi));
    EXPECT_STREQ(made.lfFaceName, stock.lfFaceName);
  }
  LOGFONTW at96 = made;
  at96.lfHeight = DefinitionFontHeight(96);
  const HFONT font96 = CreateFontIndirectW(&at96);

  for (const ControlDefinition& definition : kControlDefinitions) {
    if (!HasWindow(definition.kind)) continue;
    SCOPED_TRACE(definition.name);
    const HWND control = Handle(definition.control);
    RECT place;
    GetWindowRect(control, &place);
    MapWindowPoints(nullptr, Main(), reinterpret_cast<POINT*>(&place), 2);
    EXPECT_NEAR(place.left, definition.left * factor, 1.0);
    EXPECT_NEAR(place.top, definition.top * factor, 1.0);
    EXPECT_NEAR(place.right, (definition.left + definition.width) * factor, 1.0);
    EXPECT_NEAR(place.bottom, (definition.top + definition.height) * factor, 1.0);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), font);

    // A caption that fits in one line at 96 DPI fits at this DPI too.
    const std::wstring caption = WindowText(control);
    if (caption.empty() || definition.kind == ControlKind::ListView) continue;
    const SIZE extent96 = CaptionExtent(font96, caption);
    if (extent96.cx > CaptionRoom(definition, definition.width, 96) || extent96.cy > definition.height)
      continue;
    const SIZE extent = CaptionExtent(font, caption);
    EXPECT_LE(extent.cx, CaptionRoom(definition, place.right - place.left, dpi)) << extent96.cx;
    EXPECT_LE(extent.cy, place.bottom - place.top);
  }
  DeleteObject(font96);

  // The list's column and rows follow: the column scaled, a row as tall as the font needs.
  const HWND list = Handle(Control::超级列表框1);
  EXPECT_NEAR(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0), kWindowDefinition.listColumnWidth * factor, 1.0);
  window_->Names().SetItemText(window_->Names().AppendItem(), "gjpqy_");
  binding_->ProcessPendingMessages();
  RECT row{LVIR_BOUNDS, 0, 0, 0};
  ASSERT_TRUE(SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row)));
  EXPECT_GE(row.bottom - row.top, CaptionExtent(font, L"gjpqy_").cy);
  const HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  RECT headerPlace;
  GetWindowRect(header, &headerPlace);
  EXPECT_GE(headerPlace.bottom - headerPlace.top, CaptionExtent(font, L"\u6587\u4EF6").cy);
}

}  // namespace
}  // namespace morvane
