// The open-file dialog, the folder browser and the message box, driven from a timer: their fields,
// the chosen path or a cancel, and the window's enabled state during and after.
// clang-format off
#include "window_fixture.h"
#include <commdlg.h>
#include <shlobj.h>
// clang-format on

#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <string>
#include <thread>

#include "app/program_texts.h"
#include "pickers/pickers.h"
#include "services/message.h"

namespace morvane {
namespace {

// TypeFileName tries this combo first and falls back to the plain edit below when the dialog has
// no combo.
constexpr int kFileNameCombo = 0x47C;  // cmb13 of the explorer-style dialog
constexpr int kFileNameEdit = 0x480;   // edt1

// The click is posted, not sent, so the driver's callback returns before the dialog handles it;
// lParam carries the button's own handle, as a real click would.
void Press(HWND dialog, int button) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
}

// ASSERT_NE in a void helper returns from this helper only: a missing field fails the test, and
// the caller still presses OK on an untyped name.
void TypeFileName(HWND dialog, const std::wstring& name) {
  HWND field = GetDlgItem(dialog, kFileNameCombo);
  if (!field) field = GetDlgItem(dialog, kFileNameEdit);
  ASSERT_NE(field, nullptr);
  SetWindowTextW(field, name.c_str());
}

// A fresh folder with a Chinese name under the temporary folder.
class DialogsTest : public WindowTest {
 protected:
  // The process id in the folder name keeps test processes running side by side out of each
  // other's folder.
  void SetUp() override {
    WindowTest::SetUp();
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    folder_ = std::wstring(base) + L"\u540D\u5355" + std::to_wstring(GetCurrentProcessId());  // 名单
    CreateDirectoryW(folder_.c_str(), nullptr);
  }
  // Only a.xlsx is ever created in the folder, so deleting it leaves the folder empty, which
  // RemoveDirectoryW needs before it removes the folder.
  void TearDown() override {
    DeleteFileW((folder_ + L"\\a.xlsx").c_str());
    RemoveDirectoryW(folder_.c_str());
    WindowTest::TearDown();
  }
  std::wstring folder_;
};

TEST_F(DialogsTest, OpenFileDialogGetsItsFieldsAndGivesTheTypedPath) {
  struct Case {
    const char* what;
    std::wstring typed;
    std::wstring chosen;  // empty: cancelled
  };
  // An empty typed path makes the driver press Cancel instead of typing, and then no path is
  // expected back.
  const Case cases[] = {
      {"existing workbook", folder_ + L"\\a.xlsx", folder_ + L"\\a.xlsx"},
      {"missing file in an existing folder", folder_ + L"\\\u65B0.xlsx", folder_ + L"\\\u65B0.xlsx"},
      // Wine's dialog does not add the default extension to a typed full path; Windows does.
      {"no extension gets the default one", folder_ + L"\\b", folder_ + (UnderWine() ? L"\\b" : L"\\b.E")},
      {"cancelled", L"", L""},
  };
  // An empty a.xlsx is made for the first case, and its handle is closed at once so the dialog can
  // see the file.
  const HANDLE file =
      CreateFileW((folder_ + L"\\a.xlsx").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(file);
  // What the dialog is given, kept while the strings it points to live.
  struct Given {
    HWND owner = nullptr;
    std::wstring filter;  // NULs included, up to and with the closing empty pair
    DWORD filterIndex = 0, fileBufferSize = 0, fileTitleBufferSize = 0, flags = 0;
    std::wstring initialDirectory, defaultExtension;
    bool hasTitle = true;
  } given;
  // The hook sees the OPENFILENAMEW before the dialog opens; its strings are copied into Given
  // because the pointers are only good during the call.
  binding_->onOpenFileDialog = [&](const OPENFILENAMEW& dialog) {
    // The filter is NUL-ended strings closed by an empty one. For L"a\0b\0\0" the loop stops at
    // index 3, the first NUL followed by another, and end + 2 keeps all five characters.
    const wchar_t* end = dialog.lpstrFilter;
    while (*end || *(end + 1)) ++end;
    given = {dialog.hwndOwner,
             std::wstring(dialog.lpstrFilter, end + 2),
             dialog.nFilterIndex,
             dialog.nMaxFile,
             dialog.nMaxFileTitle,
             dialog.Flags,
             dialog.lpstrInitialDir,
             dialog.lpstrDefExt,
             dialog.lpstrTitle != nullptr};
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    bool ownerEnabledDuring = true;
    std::wstring offered;
    // The driver runs once the dialog is up: it records the owner's enabled state and the offered
    // name before typing over it.
    DialogDriver driver([&](HWND dialog) {
      ownerEnabledDuring = IsWindowEnabled(Main()) != 0;
      offered = WindowText(GetDlgItem(dialog, kFileNameCombo));
      if (row.typed.empty()) {
        Press(dialog, IDCANCEL);
      } else {
        TypeFileName(dialog, row.typed);
        Press(dialog, IDOK);
      }
    });
    OpenFileDialogRequest request{texts::kWorkbookFilter, "C:\\windows", texts::kWorkbookDefaultExtension,
                                  "earlier.xls"};
    const bool confirmed = binding_->ShowOpenFileDialog(request);
    EXPECT_TRUE(driver.Acted());
    EXPECT_FALSE(ownerEnabledDuring) << "modal to the window";
    EXPECT_EQ(offered, L"earlier.xls") << "the last confirmed path is offered again";
    EXPECT_TRUE(IsWindowEnabled(Main())) << "enabled again afterwards";
    EXPECT_EQ(confirmed, !row.chosen.empty());
    // request.fileName changes only on a confirm; a cancel leaves the offered name in place.
    EXPECT_EQ(Wide(request.fileName), row.chosen.empty() ? L"earlier.xls" : row.chosen);

    EXPECT_EQ(given.owner, Main());
    static constexpr wchar_t kFilter[] =
        L"\u8868\u683C\u548C\u6587\u672C\u540D\u5355\0*.xls*;*.csv;*.txt\0EXCEL\u6587\u4EF6\0*.xls*\0"
        L"\u6587\u672C\u540D\u5355\0*.csv;*.txt\0";
    // std::size counts the literal's closing NUL, so the expected string ends in two NULs, just as
    // the captured one does.
    EXPECT_EQ(given.filter, std::wstring(kFilter, std::size(kFilter)));
    EXPECT_EQ(given.filterIndex, 1u);
    EXPECT_EQ(given.fileBufferSize, 32768u) << "paths past MAX_PATH come back whole";
    EXPECT_EQ(given.fileTitleBufferSize, 256u);
    EXPECT_EQ(given.initialDirectory, L"C:\\windows");
    EXPECT_EQ(given.defaultExtension, L"E");
    EXPECT_FALSE(given.hasTitle);
    EXPECT_EQ(given.flags, static_cast<DWORD>(OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST |
                                              OFN_NOCHANGEDIR | OFN_EXPLORER | OFN_ENABLESIZING));
  }
}

TEST_F(DialogsTest, FolderBrowserDisablesTheWindowAndGivesThePathOrNothing) {
  // The browser starts at the desktop; choosing that item gives the desktop folder.
  wchar_t desktop[MAX_PATH] = {};
  ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_DESKTOPDIRECTORY, FALSE));
  // The computer itself has no path: OK is disabled there, so the user can only cancel.
  enum class Choice { kDesktop, kComputerThenCancel, kCancel };
  struct Case {
    const char* what;
    Choice choice;
  };
  const Case cases[] = {{"chosen", Choice::kDesktop},
                        {"the computer, OK disabled, cancelled", Choice::kComputerThenCancel},
                        {"cancelled", Choice::kCancel}};
  // The computer's item list selects a folder that has no file-system path; it is freed once all
  // cases are done.
  PIDLIST_ABSOLUTE computer = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &computer)));
  struct Given {
    HWND owner = nullptr;
    std::wstring title;
    UINT flags = 0;
    bool hasRoot = true, hasCallback = true;
  } given;
  binding_->onFolderBrowser = [&](const BROWSEINFOW& info) {
    given = {info.hwndOwner, info.lpszTitle, info.ulFlags, info.pidlRoot != nullptr, info.lpfn != nullptr};
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    // Activating the window first makes it the active window the browser is owned by, which the
    // owner check below expects.
    SetActiveWindow(Main());
    bool enabledDuring = true;
    bool okEnabled = false;
    std::wstring title;
    DialogDriver driver([&](HWND dialog) {
      enabledDuring = IsWindowEnabled(Main()) != 0;
      if (row.choice == Choice::kCancel) {
        Press(dialog, IDCANCEL);
        return;
      }
      if (row.choice == Choice::kComputerThenCancel) {
        // With wParam FALSE, BFFM_SETSELECTIONW takes lParam as an item list, not a path string.
        SendMessageW(dialog, BFFM_SETSELECTIONW, FALSE, reinterpret_cast<LPARAM>(computer));
        okEnabled = IsWindowEnabled(GetDlgItem(dialog, IDOK)) != 0;
        Press(dialog, IDCANCEL);
        return;
      }
      // The first root item of the tree is taken as the desktop; without a tree the driver cancels
      // so the call still returns, and the field check then fails.
      const HWND tree = FindWindowExW(dialog, nullptr, L"SysTreeView32", nullptr);
      if (tree) {
        const auto root = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
        SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(root));
      }
      okEnabled = IsWindowEnabled(GetDlgItem(dialog, IDOK)) != 0;
      Press(dialog, tree ? IDOK : IDCANCEL);
    });
    // The field starts as "old" so that a cancel emptying it can be seen.
    window_->SetEditText(Control::编辑框2, "old");
    // Clicking 按钮2 opens the browser here, and its result lands in 编辑框2.
    window_->Click(Control::按钮2);
    EXPECT_TRUE(driver.Acted());
    EXPECT_FALSE(enabledDuring) << "modal to the whole program";
    EXPECT_TRUE(IsWindowEnabled(Main())) << "its enabled state back afterwards";
    EXPECT_EQ(WindowText(Handle(Control::编辑框2)), row.choice == Choice::kDesktop ? std::wstring(desktop) : L"")
        << "a cancelled browser empties the field";
    if (row.choice != Choice::kCancel) {
      EXPECT_EQ(okEnabled, row.choice == Choice::kDesktop) << "OK only on a file-system folder";
    }
    EXPECT_EQ(given.title, L"\u9009\u62E9\u6587\u4EF6\u76EE\u5F55");  // 选择文件目录
    EXPECT_EQ(given.flags, static_cast<UINT>(BIF_EDITBOX | BIF_RETURNONLYFSDIRS));
    EXPECT_FALSE(given.hasRoot);
    EXPECT_FALSE(given.hasCallback);
    EXPECT_EQ(given.owner, Main()) << "owned by the active window";
  }
  CoTaskMemFree(computer);
}

// The window is disabled before the browser opens and must still be disabled after it closes; it
// is enabled again at the end so the rest of the fixture finds it usable.
TEST_F(DialogsTest, FolderBrowserRestoresADisabledWindowAsDisabled) {
  EnableWindow(Main(), FALSE);
  DialogDriver driver([&](HWND dialog) { Press(dialog, IDCANCEL); });
  EXPECT_EQ(binding_->BrowseForFolder(texts::kTargetFolderPrompt), "");
  EXPECT_TRUE(driver.Acted());
  EXPECT_FALSE(IsWindowEnabled(Main()));
  EnableWindow(Main(), TRUE);
}

TEST_F(DialogsTest, MessageBoxIsModalOnTheWindowThreadOnly) {
  // On the window's thread: the window is disabled while the box is open.
  bool enabledDuring = true;
  std::wstring caption, text;
  {
    // The text is the last visible Static child that has text; a Static without text, such as an
    // icon, is passed over.
    DialogDriver driver([&](HWND box) {
      enabledDuring = IsWindowEnabled(Main()) != 0;
      caption = WindowText(box);
      EnumChildWindows(
          box,
          [](HWND child, LPARAM data) {
            if (_wcsicmp(ClassName(child).c_str(), L"Static") == 0 && GetWindowTextLengthW(child) > 0)
              *reinterpret_cast<std::wstring*>(data) = WindowText(child);
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&text));
      Press(box, IDOK);
    });
    // ShowMessage returns only after the driver has pressed OK in the box.
    ShowMessage(*binding_, texts::kEmptyFolderMessage);
    EXPECT_TRUE(driver.Acted());
  }
  EXPECT_FALSE(enabledDuring);
  EXPECT_TRUE(IsWindowEnabled(Main()));
  EXPECT_EQ(caption, L"\u4FE1\u606F\uFF1A");  // 信息：
  EXPECT_EQ(text, Wide(texts::kEmptyFolderMessage));

  // From a worker: the window stays usable, and closing it closes the worker's box.
  std::atomic<bool> returned{false};
  DWORD workerThread = 0;
  // The worker stores its thread id first, so boxOpen finds nothing until the id is set and the
  // worker's box is visible.
  std::thread worker([&] {
    workerThread = GetCurrentThreadId();
    ShowMessage(*binding_, texts::kFailuresNotice);
    returned = true;
  });
  // Any visible window of the worker's thread is taken to be its message box.
  auto boxOpen = [&] {
    HWND found = nullptr;
    if (workerThread)
      EnumThreadWindows(
          workerThread,
          [](HWND window, LPARAM data) {
            if (IsWindowVisible(window)) *reinterpret_cast<HWND*>(data) = window;
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&found));
    return found != nullptr;
  };
  EXPECT_TRUE(PumpUntil(boxOpen));
  EXPECT_TRUE(IsWindowEnabled(Main()));
  EXPECT_FALSE(returned);
  // Closing the window must also close the worker's box: join would otherwise wait for ShowMessage
  // forever, and returned would stay false.
  SendMessageW(Main(), WM_CLOSE, 0, 0);
  binding_->RunMessageLoop();  // ends at once: the window is gone
  worker.join();
  EXPECT_TRUE(returned);
}

}  // namespace
}  // namespace morvane
