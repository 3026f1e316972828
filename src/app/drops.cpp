// The drop rule.
#include "app/drops.h"

#include <string_view>
#include <utility>

#include "services/paths.h"

namespace morvane {

bool IsListFileName(const Text& path) {
  // Only the last path component counts, and the extension is what follows its last dot:
  // "a.tar.csv" counts as csv, and a name without a dot is refused.
  const std::string_view name = CutPath(path).name;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = name.substr(dot + 1);
  const auto is = [&](std::string_view wanted) { return SameIgnoringAsciiCase(extension, wanted); };
  // Any extension that begins with xls in any case passes, so ".XLSX" matches on its first three
  // letters.
  return is("csv") || is("txt") || (extension.size() >= 3 && SameIgnoringAsciiCase(extension.substr(0, 3), std::string_view("xls")));
}

std::vector<DropAction> DecideDrop(std::optional<Control> onto, std::span<const DroppedPath> paths) {
  std::vector<DropAction> actions;
  // Only these two fields take folders; a drop anywhere else, or with no control, ignores every
  // folder.
  const bool ontoFolderField = onto == Control::编辑框2 || onto == Control::编辑框3;
  bool fieldSet = false;
  for (const DroppedPath& dropped : paths) {
    if (dropped.path.empty()) continue;
    if (dropped.folder) {
      // fieldSet keeps only the first folder.
      if (ontoFolderField && !fieldSet) {
        actions.push_back({DropAction::Kind::SetField, *onto, dropped.path});
        fieldSet = true;
      }
    } else if (IsListFileName(dropped.path)) {
      // A load always goes through 编辑框1, wherever the file was dropped.
      actions.push_back({DropAction::Kind::Load, Control::编辑框1, dropped.path});
    }
  }
  return actions;
}

void MainWindow::SetDropHandler(std::function<void(const DropAction&)> handler) { dropHandler_ = std::move(handler); }

void MainWindow::Drop(std::optional<Control> onto, const std::vector<DroppedPath>& paths) {
  for (const DropAction& action : DecideDrop(onto, paths)) {
    // A load's message box lets the user close the window before the next path.
    if (IsClosed() || !dropHandler_) return;
    dropHandler_(action);
  }
}

}  // namespace morvane
