// What the window does with paths dropped on it or given to the program: the rule, apart from any
// platform; the bindings only say what was dropped where.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "app/main_window.h"
#include "services/texts.h"

namespace morvane {

struct DroppedPath {
  Text path;
  bool folder = false;  // an existing folder, as the binding found it
};

struct DropAction {
  enum class Kind { Load, SetField };
  Kind kind = Kind::Load;
  Control field = Control::编辑框1;  // the edit box the path goes into
  Text path;
  bool operator==(const DropAction&) const = default;
};

// True for the names the open-file dialog offers: a workbook (.xls*) or a text list (.csv, .txt),
// ignoring case.
bool IsListFileName(const Text& path);

// Each workbook or text list file, in the order given, is a load of its own through 编辑框1,
// wherever it lands. A folder dropped onto 编辑框2 or 编辑框3 fills that field; with several, the
// first. Anything else is ignored. `onto` is the control under the drop, none for the program's
// arguments.
std::vector<DropAction> DecideDrop(std::optional<Control> onto, std::span<const DroppedPath> paths);

}  // namespace morvane
