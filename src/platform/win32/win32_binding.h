// The Win32 binding: MainWindow as a real window with native controls, dialogs and message boxes.
#pragma once

// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>
// clang-format on
// PlatformBinding has a member of that name.
#undef CreateWindow

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "app/drops.h"
#include "app/keys.h"
#include "app/platform_binding.h"
#include "platform/win32/taskbar_progress.h"

namespace morvane {

// Posted to the window whenever a worker waits on a control operation.
inline constexpr UINT kServeCallsMessage = WM_APP + 1;
// Posted once after a run of name-list changes: the list view catches up with the model.
inline constexpr UINT kSyncListMessage = WM_APP + 2;
// Runs the tasks RunFromMessageLoop queued.
inline constexpr UINT kRunTasksMessage = WM_APP + 3;

// A path the shell or the command line gives, as the program takes it: full (relative ones
// against currentFolder), each component in its long form rather than an 8.3 short name, and
// whether it is a folder. None when the path cannot be written as a text.
std::optional<DroppedPath> DroppedPathFromShell(std::wstring_view path, std::wstring_view currentFolder);

// A key-down message's key as the window's key handling sees it; `keyboard` is the thread's key
// state (GetKeyboardState) when the message was taken, for Shift, Ctrl and Alt.
KeyDown KeyDownFromWin32(WPARAM virtualKey, const std::array<BYTE, 256>& keyboard);

class Win32Binding : public PlatformBinding, private NameListObserver {
 public:
  explicit Win32Binding(HINSTANCE instance);
  ~Win32Binding() override;
  Win32Binding(const Win32Binding&) = delete;
  Win32Binding& operator=(const Win32Binding&) = delete;

  Text ExecutablePath() override;
  bool SetCurrentFolder(const Text& folder) override;
  bool CreateWindow(MainWindow& window) override;
  void RunMessageLoop() override;
  void RunFromMessageLoop(std::function<void()> task) override;
  Text ReadControlText(Control control) override;
  void WriteControlText(Control control, const Text& text) override;
  void ShowMessageBox(const Text& caption, const Text& message) override;
  Text BrowseForFolder(const Text& prompt) override;
  bool ShowOpenFileDialog(OpenFileDialogRequest& request) override;
  std::unique_ptr<SpreadsheetOperations> CreateAutomationServer() override;
  void ShowFatalError(const Text& message) override;
  void ShowJobProgress(const JobProgress& progress) override;

  HWND WindowHandle() const { return window_; }
  // The DPI the window is laid out for.
  int Dpi() const { return dpi_; }
  // Null for controls without a window and after the window is destroyed.
  HWND ControlHandle(Control control) const;
  // The control a window belongs to (the control itself or one of its own children).
  bool ControlOf(HWND handle, Control& control) const;

  // Handles the messages waiting now, with the window's key handling (tests step the loop).
  void ProcessPendingMessages();
  // The loop's key handling: true when the message was taken and must go no further.
  bool HandleKey(const MSG& message);

  // An item's text as the list-view control gives it back (LVM_GETITEMTEXTW, growing buffer).
  Text ListViewItemText(int32_t position);

  // Told what each open-file dialog and folder browser is given, just before it opens: lets tests
  // check the settings.
  std::function<void(const OPENFILENAMEW&)> onOpenFileDialog;
  std::function<void(const BROWSEINFOW&)> onFolderBrowser;

 private:
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // WM_DROPFILES: the paths, and the control under the point they were dropped at.
  void AnswerDrop(HDROP drop);
  bool RegisterClasses();
  bool CreateControls();
  // Places the window's controls, their font and the list's column for `dpi`.
  void LayOut(int dpi);
  HFONT Font() const {
    return scaledFont_ ? scaledFont_ : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  }
  void AnswerItemText(NMLVDISPINFOW& request);
  // The list's custom draw: a marked row's colours.
  LRESULT PaintListItem(NMLVCUSTOMDRAW& draw);
  // A marked row's tooltip: why it was not copied.
  void AnswerInfoTip(NMLVGETINFOTIPW& request);
  // Gives the list the marks while some row is marked, and takes them away after.
  void ShowMarks();
  bool CanTakeFocus(Control control) const;
  void FocusControl(std::optional<Control> control);
  void CloseWorkerMessageBoxes();
  void RequestListSync();
  void SyncList();

  void ItemAppended(int32_t position) override;
  void ItemChanged(int32_t position) override;
  void ItemsReplaced() override;
  void ItemsMarked(int32_t first, int32_t count) override;

  HINSTANCE instance_;
  HWND window_ = nullptr;
  MainWindow* model_ = nullptr;
  DWORD userInterfaceThread_ = 0;
  std::array<HWND, kControlDefinitions.size()> controls_{};
  std::optional<Control> lastFocus_;
  HFONT font_ = nullptr;
  int dpi_ = 96;
  // The font made for a DPI other than 96; owned, replaced when the DPI changes.
  HFONT scaledFont_ = nullptr;
  std::atomic<bool> listSyncPosted_{false};
  std::vector<std::function<void()>> loopTasks_;  // user-interface thread only
  HICON bigIcon_ = nullptr;
  HICON smallIcon_ = nullptr;
  // The rows' marks, made for the DPI; the list has them while marksShown_.
  HIMAGELIST marks_ = nullptr;
  bool marksShown_ = false;
  std::unique_ptr<TaskbarProgress> taskbar_;

  // Threads other than the user-interface thread that have a message box open.
  std::mutex messageBoxesMutex_;
  std::set<DWORD> messageBoxThreads_;
  bool messageBoxesClosed_ = false;
};

}  // namespace morvane
