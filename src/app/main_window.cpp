// MainWindow: definition, control operations and the dispatch of clicks.
#include "app/main_window.h"

#include <utility>

#include "app/platform_binding.h"
#include "app/program_texts.h"

namespace morvane {

// In field order: caption, outer size 262 × 293, client size 256 × 268, list column width 150,
// column title, and a 500 ms timer period.
const WindowDefinition kWindowDefinition{
    texts::kWindowCaption, 262, 293, 256, 268, 150, texts::kNameColumnTitle, 500,
};

// Each row gives the control, its form name, kind, left, top, width, height, initial text and tab
// stop. Controls without a window have all-zero geometry.
constexpr std::array<ControlDefinition, kControlCount> kControlDefinitions{{
    {Control::编辑框1, "编辑框1", ControlKind::EditBox, 101, 39, 155, 24, "", true},
    {Control::按钮1, "按钮1", ControlKind::PushButton, 0, 38, 96, 24, texts::kOpenWorkbookButton, true},
    {Control::通用对话框1, "通用对话框1", ControlKind::OpenFileDialog, 0, 0, 0, 0, "", false},
    {Control::Excel程序1, "Excel程序1", ControlKind::SpreadsheetApplication, 0, 0, 0, 0, "", false},
    {Control::Excel工作簿1, "Excel工作簿1", ControlKind::SpreadsheetWorkbook, 0, 0, 0, 0, "", false},
    {Control::编辑框2, "编辑框2", ControlKind::EditBox, 101, 66, 155, 24, texts::kSourceFolderInitial, true},
    {Control::按钮2, "按钮2", ControlKind::PushButton, 1, 66, 95, 24, texts::kSourceFolderButton, true},
    {Control::超级列表框1, "超级列表框1", ControlKind::ListView, 104, 119, 152, 105, "", true},
    {Control::按钮3, "按钮3", ControlKind::PushButton, 1, 117, 95, 24, texts::kClearButton, true},
    {Control::按钮4, "按钮4", ControlKind::PushButton, 2, 146, 94, 22, texts::kCopyButton, true},
    {Control::编辑框3, "编辑框3", ControlKind::EditBox, 100, 90, 156, 24, texts::kTargetFolderInitial, true},
    {Control::按钮5, "按钮5", ControlKind::PushButton, 1, 91, 95, 24, texts::kTargetFolderButton, true},
    {Control::标签1, "标签1", ControlKind::Label, 58, 182, 40, 24, "0", false},
    {Control::时钟1, "时钟1", ControlKind::Timer, 0, 0, 0, 0, "", false},
    {Control::标签2, "标签2", ControlKind::Label, 8, 182, 40, 24, texts::kProgressCaption, false},
    {Control::标签3, "标签3", ControlKind::Label, 8, 202, 80, 24, texts::kCreditShort, false},
    {Control::标签4, "标签4", ControlKind::Label, 8, 8, 192, 24, texts::kHeading, false},
    {Control::标签5, "标签5", ControlKind::Label, 72, 232, 168, 24, texts::kCreditLong, false},
}};

// One row per control in the order of their values, which DefinitionOf relies on; a missing row
// would stand as a second 编辑框1, an extra one does not compile.
static_assert([] {
  // Evaluated at compile time: row i must name the control whose value is i.
  for (std::size_t i = 0; i < kControlDefinitions.size(); ++i)
    if (static_cast<std::size_t>(kControlDefinitions[i].control) != i) return false;
  return true;
}());

// A direct index by the enum value with no search, correct only because of the check above.
const ControlDefinition& DefinitionOf(Control control) { return kControlDefinitions[static_cast<std::size_t>(control)]; }

// The kinds a binding makes into a window of their own; the dialog, the two spreadsheet objects
// and the timer are not among them.
bool HasWindow(ControlKind kind) {
  return kind == ControlKind::EditBox || kind == ControlKind::PushButton || kind == ControlKind::ListView ||
         kind == ControlKind::Label;
}

MainWindow::MainWindow(PlatformBinding& binding) : binding_(binding) {}

// Closing here lets calls_ release any worker still waiting before the members are destroyed.
MainWindow::~MainWindow() { Close(); }

Text MainWindow::GetEditText(Control editBox) {
  // The text stays empty when calls_ does not carry out the call, as after Close.
  Text text;
  calls_.Run([&] { text = binding_.ReadControlText(editBox); });
  return text;
}

void MainWindow::SetEditText(Control editBox, const Text& text) {
  calls_.Run([&] { binding_.WriteControlText(editBox, text); });
}

// The same binding write as SetEditText; labels and edit boxes differ only in the name of the
// operation.
void MainWindow::SetLabelCaption(Control label, const Text& text) {
  calls_.Run([&] { binding_.WriteControlText(label, text); });
}

void MainWindow::SetEventTable(std::vector<EventBinding> table) { eventTable_ = std::move(table); }

void MainWindow::Click(Control button) {
  // After Close no handler runs, even for a click already on its way.
  if (IsClosed()) return;
  // Every row naming the button runs, in table order, so one button can have several handlers; a
  // button with no row does nothing.
  for (const EventBinding& binding : eventTable_) {
    if (binding.control == button) binding.handler();
  }
}

void MainWindow::Close() {
  // closed_ is set before calls_ closes, so a worker released by calls_.Close already sees the
  // window as closed.
  closed_ = true;
  calls_.Close();
}

bool MainWindow::IsClosed() const { return closed_; }

NameList& MainWindow::Names() { return names_; }
PlatformBinding& MainWindow::Binding() { return binding_; }
UserInterfaceCalls& MainWindow::Calls() { return calls_; }
// A reference to the member itself, read and written directly rather than through calls_.
Text& MainWindow::OpenFileDialogFileName() { return openFileDialogFileName_; }

}  // namespace morvane
