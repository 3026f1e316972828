// The rows a job failed on, as the real list view shows them: colour, a mark and the reason's tip.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/program_globals.h"
#include "app/program_texts.h"
#include "services/files.h"
#include "services/files_testing.h"
#include "window_fixture.h"

namespace morvane {
namespace {

// Copies of a source whose name ends so are refused as a file the user may not read is.
BOOL WINAPI CopyDenyingLocked(const wchar_t* from, const wchar_t* to, LPPROGRESS_ROUTINE progress, void* data) {
  // Used as copyFileEx: a source whose path ends in \locked.txt, 11 characters with the backslash,
  // fails with ERROR_ACCESS_DENIED; the size check keeps compare inside the string, and every
  // other copy goes to the real call.
  const std::wstring source(from);
  if (source.size() >= 11 && source.compare(source.size() - 11, 11, L"\\locked.txt") == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return RealFileSystemCalls().copyFileEx(from, to, progress, data);
}

// The window's pixels as the screen shows them, with any tip it shows, written as a 24-bit BMP.
void SaveWindowPicture(HWND window, const std::wstring& path) {
  RECT place;
  GetWindowRect(window, &place);
  // Each visible tooltip window of this process is merged into the rectangle, so a tip reaching
  // past the window's edge is in the picture.
  EnumWindows(
      [](HWND tip, LPARAM data) {
        DWORD process = 0;
        GetWindowThreadProcessId(tip, &process);
        if (process == GetCurrentProcessId() && IsWindowVisible(tip) && ClassName(tip) == L"tooltips_class32") {
          RECT tipPlace;
          GetWindowRect(tip, &tipPlace);
          UnionRect(reinterpret_cast<RECT*>(data), reinterpret_cast<RECT*>(data), &tipPlace);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&place));
  const int width = place.right - place.left, height = place.bottom - place.top;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  const HGDIOBJ old = SelectObject(memory, bitmap);
  // Copied from the screen, so whatever lies over the window at that spot is captured too.
  BitBlt(memory, 0, 0, width, height, screen, place.left, place.top, SRCCOPY);
  // The bitmap is taken out of the memory DC first, because GetDIBits needs it not selected into
  // any DC.
  SelectObject(memory, old);
  // A positive height asks for rows bottom-up, the order a BMP file stores them.
  BITMAPINFOHEADER info{sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  // Each row is padded to a multiple of 4 bytes: a width of 262 gives 786 bytes, stored as 788.
  const int stride = (width * 3 + 3) & ~3;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(stride) * height);
  GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  // The file size counts both headers and the pixels, and the pixels start right after the two
  // headers.
  BITMAPFILEHEADER file{0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof info + pixels.size()), 0, 0,
                        sizeof(BITMAPFILEHEADER) + sizeof info};
  if (FILE* out = _wfopen(path.c_str(), L"wb")) {
    fwrite(&file, sizeof file, 1, out);
    fwrite(&info, sizeof info, 1, out);
    fwrite(pixels.data(), 1, pixels.size(), out);
    fclose(out);
  }
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

class RowMarksWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    root_ = std::wstring(base) + L"morvane-marks-" + std::to_wstring(GetCurrentProcessId());
    // The root, the two folders, and a folder under source named like the list's third row, which
    // the job then meets as a folder.
    for (const wchar_t* folder : {L"", L"\\source", L"\\target", L"\\source\\\u56FE\u7247"})
      CreateDirectoryW((root_ + folder).c_str(), nullptr);
    char narrow[MAX_PATH * 2] = {};
    // Text paths are narrow, so the root is converted with code page 936, the same conversion the
    // names get below.
    WideCharToMultiByte(936, 0, root_.c_str(), -1, narrow, sizeof narrow, nullptr, nullptr);
    source_ = Text(narrow) + "\\source";
    target_ = Text(narrow) + "\\target";
  }
  void TearDown() override {
    WindowTest::TearDown();
    RemoveTree(root_);
  }

  int ImageOf(int row) {
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    // -100 stays if the message fails, so a failure cannot pass for image 0 or 1.
    item.iImage = -100;
    SendMessageW(Handle(Control::超级列表框1), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return item.iImage;
  }

  // What the list's info tip shows for the row, as the list would ask the window for it.
  std::wstring TipOf(int row) {
    wchar_t buffer[INFOTIPSIZE] = L"";
    NMLVGETINFOTIPW tip{};
    tip.hdr.hwndFrom = Handle(Control::超级列表框1);
    tip.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(tip.hdr.hwndFrom));
    tip.hdr.code = LVN_GETINFOTIPW;
    tip.dwFlags = LVGIT_UNFOLDED;
    tip.pszText = buffer;
    tip.cchTextMax = INFOTIPSIZE;
    tip.iItem = row;
    SendMessageW(Main(), WM_NOTIFY, tip.hdr.idFrom, reinterpret_cast<LPARAM>(&tip));
    return buffer;
  }

  std::wstring root_;
  Text source_;
  Text target_;
};

// Ten names: three missing, a folder, one the user may not read, five there.
TEST_F(RowMarksWindowTest, AJobsFailedRowsAreMarkedWithTheirReasons) {
  ScopedFileSystemCalls restore;
  // Copies now go through CopyDenyingLocked, so locked.txt exists in source yet fails to copy.
  fileSystemCalls.copyFileEx = CopyDenyingLocked;
  const std::vector<std::wstring> names{L"\u62A5\u544A_2024.pdf", L"\u7F3A\u5C11\u7684\u6587\u4EF6.txt",
                                        L"\u56FE\u7247",         L"locked.txt",
                                        L"gjpqy_\u4E0B\u5212\u7EBF.txt", L"missing.doc",
                                        L"file_0001.txt",        L"\u5B63\u5EA6\u62A5\u544A_Q3.xlsx",
                                        L"\u4E5F\u4E0D\u5728.txt", L"readme.md"};
  // Rows 1, 5 and 8 get no file and row 2 is the folder; the other six, row 3 among them, are
  // written with their own name as content.
  const std::set<int> missing{1, 5, 8};
  for (int row = 0; row < 10; ++row) {
    const Text name = [&] {
      char narrow[256] = {};
      WideCharToMultiByte(936, 0, names[row].c_str(), -1, narrow, sizeof narrow, nullptr, nullptr);
      return Text(narrow);
    }();
    if (row != 2 && !missing.contains(row)) {
      const ByteRun bytes(name.begin(), name.end());
      ASSERT_TRUE(WriteWholeFile(source_ + "\\" + name, {&bytes}));
    }
    window_->Names().SetItemText(window_->Names().AppendItem(), name);
  }
  RowCount = 10;
  window_->SetEditText(Control::编辑框2, source_);
  window_->SetEditText(Control::编辑框3, target_);
  const HWND list = Handle(Control::超级列表框1);
  binding_->ProcessPendingMessages();
  // Measured before the job, for the height check after marking; LVM_GETITEMRECT reads the kind of
  // rectangle from left.
  RECT unmarkedRow{LVIR_BOUNDS, 0, 0, 0};
  SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&unmarkedRow));
  // No small image list yet, so unmarked rows have no mark.
  EXPECT_EQ(SendMessageW(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0), 0);

  std::vector<std::wstring> messages;
  SendMessageW(Handle(Control::按钮4), BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([&] {
    CloseOtherThreadsBoxes(messages);
    return !program_->Jobs().Busy();
  }));
  EXPECT_EQ(messages, std::vector<std::wstring>{Wide(texts::kFailuresNotice)});
  // Pending messages are processed so the job's marks reach the list, then it is painted for the
  // pixel checks.
  binding_->ProcessPendingMessages();
  UpdateWindow(list);

  const std::map<int, std::wstring> reasons{{1, L"\u627E\u4E0D\u5230\u6587\u4EF6"},
                                            {2, L"\u8FD9\u662F\u6587\u4EF6\u5939\uFF0C\u4E0D\u662F\u6587\u4EF6"},
                                            {3, L"\u62D2\u7EDD\u8BBF\u95EE"},
                                            {5, L"\u627E\u4E0D\u5230\u6587\u4EF6"},
                                            {8, L"\u627E\u4E0D\u5230\u6587\u4EF6"}};
  EXPECT_NE(SendMessageW(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0), 0);
  for (int row = 0; row < 10; ++row) {
    SCOPED_TRACE(row);
    // Each row is scrolled into view and painted before its pixels are read, since GetPixel on the
    // list's DC reads only what is shown.
    SendMessageW(list, LVM_ENSUREVISIBLE, row, FALSE);
    UpdateWindow(list);
    const HDC dc = GetDC(list);
    const bool failed = reasons.contains(row);
    EXPECT_EQ(binding_->ListViewItemText(row), window_->Names().GetItemText(row));
    EXPECT_EQ(ImageOf(row), failed ? 0 : 1);
    // A failed row's tip is the fixed prefix followed by its reason; other rows give no tip.
    EXPECT_EQ(TipOf(row), failed ? L"\u590D\u5236\u5931\u8D25\uFF1A" + reasons.at(row) : L"");
    RECT icon{LVIR_ICON, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&icon));
    RECT label{LVIR_LABEL, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&label));
    int red = 0;
    // Counts strongly red pixels across the middle of the icon area; more than 2 of them counts as
    // a mark.
    for (int x = icon.left; x < icon.right; ++x) {
      const COLORREF pixel = GetPixel(dc, x, (icon.top + icon.bottom) / 2);
      red += GetRValue(pixel) > 180 && GetGValue(pixel) < 90 && GetBValue(pixel) < 90;
    }
    EXPECT_EQ(red > 2, failed) << red;
    // The ground behind the name, just right of the mark.
    const COLORREF ground = GetPixel(dc, label.left + 1, label.top + 1);
    // Failed rows get this light red ground; any other colour means unmarked.
    EXPECT_EQ(ground == RGB(0xFF, 0xE0, 0xE0), failed) << std::hex << ground;
    ReleaseDC(list, dc);
  }
  // Back at the top, so row 0 is measured where it stood before the job.
  SendMessageW(list, LVM_ENSUREVISIBLE, 0, FALSE);
  // The marks take no more height than the text: the rows stay as tall.
  RECT markedRow{LVIR_BOUNDS, 0, 0, 0};
  SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&markedRow));
  EXPECT_EQ(markedRow.bottom - markedRow.top, unmarkedRow.bottom - unmarkedRow.top);

  // The README's picture, with the folders of a user rather than the test's, and the pointer
  // resting on the folder's row.
  if (const char* folder = std::getenv("MORVANE_SCREENSHOT_DIR")) {
    SetWindowTextW(Handle(Control::编辑框2), L"D:\\\u8D44\u6599");
    SetWindowTextW(Handle(Control::编辑框3), L"D:\\\u5907\u4EFD");
    RECT third{LVIR_LABEL, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&third));
    POINT point{third.left + 12, (third.top + third.bottom) / 2};
    ClientToScreen(list, &point);
    SetCursorPos(point.x, point.y);
    // The predicate never holds, so messages are pumped for the full 2.5 s, giving the tip time to
    // show.
    PumpUntil([] { return false; }, 2500);
    char narrowFolder[MAX_PATH] = {};
    // A folder name longer than MAX_PATH - 1 bytes is cut to fit.
    std::snprintf(narrowFolder, sizeof narrowFolder, "%s", folder);
    wchar_t wideFolder[MAX_PATH] = {};
    MultiByteToWideChar(CP_ACP, 0, narrowFolder, -1, wideFolder, MAX_PATH);
    SaveWindowPicture(Main(), std::wstring(wideFolder) + L"\\list-marks-windows.bmp");
  }

  // 清空内容 takes the marks with the rows; a load appends unmarked rows.
  SendMessageW(Handle(Control::按钮3), BM_CLICK, 0, 0);
  // The new name becomes row 0, whose tip is checked below.
  window_->Names().SetItemText(window_->Names().AppendItem(), "missing.doc");
  binding_->ProcessPendingMessages();
  // No image list and no tip: the clear took the marks with the rows.
  EXPECT_EQ(SendMessageW(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0), 0);
  EXPECT_EQ(TipOf(0), L"");
}

}  // namespace
}  // namespace morvane
