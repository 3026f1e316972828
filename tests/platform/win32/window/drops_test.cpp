// Files dropped on the real window as the shell drops them (WM_DROPFILES): files load wherever
// they land, a folder fills the field under it, 8.3 names come back long.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/program_globals.h"
#include "support/temporary_folder.h"
#include "window_fixture.h"

namespace morvane {
namespace {

// The memory the shell hands over with WM_DROPFILES: DROPFILES, then the paths, each ended by a
// NUL, and one more NUL. The receiver frees it (DragFinish).
HGLOBAL DroppedFiles(const std::vector<std::wstring>& paths, POINT at) {
  std::wstring list;
  for (const std::wstring& path : paths) list += path + L'\0';
  list += L'\0';
  const HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
  auto* files = static_cast<DROPFILES*>(GlobalLock(memory));
  files->pFiles = sizeof(DROPFILES);
  files->pt = at;
  files->fNC = FALSE;
  files->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(files) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  return memory;
}

class WindowDropsTest : public WindowTest {
 protected:
  // Dropped at the centre of the control, in the window's client coordinates.
  void DropOn(Control control, const std::vector<std::wstring>& paths) {
    RECT place;
    GetWindowRect(Handle(control), &place);
    POINT centre{(place.left + place.right) / 2, (place.top + place.bottom) / 2};
    ScreenToClient(Main(), &centre);
    SendMessageW(Main(), WM_DROPFILES, reinterpret_cast<WPARAM>(DroppedFiles(paths, centre)), 0);
    binding_->ProcessPendingMessages();
  }

  testing_support::TemporaryFolder root;
};

TEST_F(WindowDropsTest, FilesDroppedLoadAndAFolderFillsTheFieldItLandsOn) {
  EXPECT_TRUE(GetWindowLongPtrW(Main(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES) << "the shell drops only on such windows";
  const std::wstring list = root.Put("\u540D\u5355 of the week.csv", "a.txt,1\r\n00123,2\r\n").wstring();
  const std::wstring picture = root.Put("p.png", "no list").wstring();
  const std::wstring book = root.Put("book.txt", "c.txt\r\n").wstring();
  const std::wstring source = root.MakeFolder("\u6E90 folder").wstring();
  const std::wstring target = root.MakeFolder("target").wstring();
  std::wstring shortList(MAX_PATH, L'\0');
  shortList.resize(GetShortPathNameW(list.c_str(), shortList.data(), MAX_PATH));
  ASSERT_FALSE(shortList.empty());
  EXPECT_NE(shortList, list) << "no 8.3 name to make long";

  DropOn(Control::超级列表框1, {book, picture, shortList});
  EXPECT_EQ(window_->Names().Items(), (std::vector<Text>{"c.txt", "a.txt", "00123"}));
  EXPECT_EQ(RowCount.load(), 2);
  EXPECT_EQ(WindowText(Handle(Control::编辑框1)), list) << "the long form";

  DropOn(Control::编辑框2, {source});
  DropOn(Control::编辑框3, {target});
  EXPECT_EQ(WindowText(Handle(Control::编辑框2)), source);
  EXPECT_EQ(WindowText(Handle(Control::编辑框3)), target);

  DropOn(Control::按钮4, {source});
  EXPECT_EQ(WindowText(Handle(Control::编辑框1)), list);
  EXPECT_EQ(window_->Names().Count(), 3);
}

// The program's arguments load from the loop, once the window is up.
TEST_F(WindowDropsTest, ATaskForTheLoopWaitsForIt) {
  int runs = 0;
  binding_->RunFromMessageLoop([&] { ++runs; });
  EXPECT_EQ(runs, 0);
  binding_->ProcessPendingMessages();
  EXPECT_EQ(runs, 1);
}

TEST(DroppedPathFromShellTest, RelativeArgumentsAreMadeFullAndFoldersTold) {
  testing_support::TemporaryFolder root;
  root.Put("a.xlsx", "x");
  const std::wstring folder = root.Path().wstring();
  const auto file = DroppedPathFromShell(L"a.xlsx", folder);
  ASSERT_TRUE(file);
  EXPECT_EQ(Wide(file->path), folder + L"\\a.xlsx");
  EXPECT_FALSE(file->folder);
  const auto itself = DroppedPathFromShell(L".", folder);
  ASSERT_TRUE(itself);
  EXPECT_TRUE(itself->folder);
  EXPECT_FALSE(DroppedPathFromShell(L"", folder));
}

}  // namespace
}  // namespace morvane
