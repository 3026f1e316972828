// What the program needs from a platform: the window made real, its dialogs, its message box.
// Qt, Win32 and the headless binding of the tests each implement it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/main_window.h"
#include "services/message.h"
#include "services/texts.h"

namespace morvane {

// The load's interface to a spreadsheet application; only the bindings that have one know it.
class SpreadsheetOperations;

// Settings of 通用对话框1 for one showing.
struct OpenFileDialogRequest {
  Text filter;            // "EXCEL文件|*.xls*": description and pattern split by "|"
  Text initialDirectory;  // ProgramDirectory
  Text defaultExtension;  // "E"
  Text fileName;          // offered again: the last confirmed path, or empty
};

// How far a copy job has come, for where the platform shows a job's progress beside the window
// (the Windows taskbar button). 标签1 keeps its own caption whatever is shown there.
struct JobProgress {
  enum class State {
    none,     // no job runs: nothing shown
    running,  // done of total rows reported
    waiting,  // the share is away and the job waits for it, done rows reported so far
  };
  State state = State::none;
  int64_t done = 0;
  int64_t total = 0;
  bool operator==(const JobProgress&) const = default;
};

class PlatformBinding : public MessagePresenter {
 public:
  // Start-up: the program's own file and making a folder current.
  virtual Text ExecutablePath() = 0;
  virtual bool SetCurrentFolder(const Text& folder) = 0;

  // Creates and shows the window for the model, the first focus in 编辑框1; false if it cannot.
  virtual bool CreateWindow(MainWindow& window) = 0;
  // Runs the user-interface thread's loop until the window is closed.
  virtual void RunMessageLoop() = 0;
  // User-interface thread: has the loop run the task once it runs, the window up and drawn (the
  // program's arguments load so). The bindings without a loop of their own run it at once.
  virtual void RunFromMessageLoop(std::function<void()> task) { task(); }

  // User-interface thread only: the native control's text, and changing it (labels repaint).
  virtual Text ReadControlText(Control control) = 0;
  virtual void WriteControlText(Control control, const Text& text) = 0;

  // Caption "信息：", the text and one OK button; returns when the user has closed it. From the
  // user-interface thread it is modal to the program; from another thread only its caller waits
  // and the window stays usable. Returns at once once the window is closed.
  void ShowMessageBox(const Text& caption, const Text& message) override = 0;

  // User-interface thread. The chosen folder's path, or the empty text when cancelled or when the
  // path cannot be written as a text. Modal to the whole program while open; every window's
  // enabled state is as before afterwards.
  virtual Text BrowseForFolder(const Text& prompt) = 0;

  // User-interface thread. True with the confirmed full path in request.fileName; false when
  // cancelled.
  virtual bool ShowOpenFileDialog(OpenFileDialogRequest& request) = 0;

  // The spreadsheet application's automation server where the platform has one, else null.
  virtual std::unique_ptr<SpreadsheetOperations> CreateAutomationServer() = 0;

  // A fatal error: shows the text; the caller then ends the process with -1.
  virtual void ShowFatalError(const Text& message) = 0;

  // User-interface thread. Where the platform shows a job's progress outside the window; the
  // platforms without such a place show nothing.
  virtual void ShowJobProgress(const JobProgress& /*progress*/) {}
};

}  // namespace morvane
