// Folder pickers for the two folder fields, and emptying the name list.
#include "pickers/pickers.h"

#include "app/platform_binding.h"
#include "app/program_texts.h"

namespace morvane {

// The binding makes the browser modal to the whole program and restores every window after it.
Text BrowseForFolder(MainWindow& window, const Text& prompt) {
  return window.Binding().BrowseForFolder(prompt);
}

// A cancelled browser gives the empty text, so cancelling empties the field.
void ChooseSourceFolder(MainWindow& window) {
  window.SetEditText(Control::编辑框2, BrowseForFolder(window, texts::kSourceFolderPrompt));
}

void ChooseTargetFolder(MainWindow& window) {
  window.SetEditText(Control::编辑框3, BrowseForFolder(window, texts::kTargetFolderPrompt));
}

// Only the items go; RowCount keeps the last load's count, which no copy job reads. A job copies
// the list as it stands at its click, so a job clicked after a clear copies nothing.
void ClearNameList(MainWindow& window) { window.Names().SetItemTable(ZeroBytes(0)); }

}  // namespace morvane
