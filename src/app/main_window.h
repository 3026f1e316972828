// MainWindow: the window's fixed definition, the control operations and the dispatch of clicks,
// apart from any platform and any operation. A binding (Qt, Win32, headless) makes it real; the
// event table is given where the program is put together.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/name_list.h"
#include "app/user_interface_calls.h"
#include "services/texts.h"

namespace morvane {

class PlatformBinding;
struct DroppedPath;  // app/drops.h
struct DropAction;

// In creation order, which is also the tab order of those with a tab stop.
enum class Control : int {
  编辑框1,
  按钮1,
  通用对话框1,
  Excel程序1,
  Excel工作簿1,
  编辑框2,
  按钮2,
  超级列表框1,
  按钮3,
  按钮4,
  编辑框3,
  按钮5,
  标签1,
  时钟1,
  标签2,
  标签3,
  标签4,
  标签5,
};

enum class ControlKind { EditBox, PushButton, OpenFileDialog, SpreadsheetApplication, SpreadsheetWorkbook, ListView, Label, Timer };

struct ControlDefinition {
  Control control;
  const char* name;  // the form name, UTF-8
  ControlKind kind;
  int left, top, width, height;  // client pixels; 0 for controls without a window
  const char* initialText;       // code page 936
  bool tabStop;
};

struct WindowDefinition {
  const char* caption;
  int outerWidth, outerHeight;    // frame included, as on Windows
  int clientWidth, clientHeight;  // what that frame leaves
  int listColumnWidth;
  const char* listColumnTitle;  // code page 936
  int timerPeriodMilliseconds;
};

// One definition for each Control, 标签5 being the last.
inline constexpr std::size_t kControlCount = static_cast<std::size_t>(Control::标签5) + 1;

extern const WindowDefinition kWindowDefinition;
extern const std::array<ControlDefinition, kControlCount> kControlDefinitions;
const ControlDefinition& DefinitionOf(Control control);
bool HasWindow(ControlKind kind);

// A button's click handler: takes no arguments and gives no result.
using ClickHandler = std::function<void()>;

// One row of the event table: a button and the handler its click runs.
struct EventBinding {
  Control control;
  ClickHandler handler;
};

class MainWindow {
 public:
  // The binding gives the platform's dialogs, message box and control texts.
  explicit MainWindow(PlatformBinding& binding);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Control operations, callable from any thread. From another thread each is carried out on the
  // user-interface thread while the caller waits. Once the window is closed they give the absent
  // text and ignore writes.
  Text GetEditText(Control editBox);
  void SetEditText(Control editBox, const Text& text);
  void SetLabelCaption(Control label, const Text& text);

  // The event table; until it is given, a click does nothing.
  void SetEventTable(std::vector<EventBinding> table);
  // A button's click, on the user-interface thread: runs its handler from the event table.
  void Click(Control button);

  // What the program does with each dropped path (app/drops.h); until given, a drop does nothing.
  void SetDropHandler(std::function<void(const DropAction&)> handler);
  // Paths dropped on the window, on the user-interface thread: `onto` is the control under them,
  // none for the program's arguments. Each path's action runs in order.
  void Drop(std::optional<Control> onto, const std::vector<DroppedPath>& paths);

  // Close request: from now on control operations do nothing, and waiting workers are released.
  void Close();
  bool IsClosed() const;

  NameList& Names();
  PlatformBinding& Binding();
  UserInterfaceCalls& Calls();

  // The dialog's file name: empty at start, then the last confirmed path.
  Text& OpenFileDialogFileName();

 private:
  PlatformBinding& binding_;
  NameList names_;
  UserInterfaceCalls calls_;
  std::atomic<bool> closed_{false};
  Text openFileDialogFileName_;
  std::vector<EventBinding> eventTable_;
  std::function<void(const DropAction&)> dropHandler_;
};

}  // namespace morvane
