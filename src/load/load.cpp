// The workbook load: the open-file dialog, then column A of the first sheet into the name list.
#include "load/load.h"

#include <algorithm>
#include <exception>

#include "app/platform_binding.h"
#include "app/program_globals.h"
#include "app/program_texts.h"
#include "load/application_column.h"
#include "load/cell_reference.h"
#include "load/text_list.h"
#include "load/workbook.h"
#include "services/message.h"

namespace morvane {

namespace {

// The dialog's kind is fixed by the binding's call; the load sets the rest before every showing.
void ChooseWorkbook(MainWindow& window) {
  OpenFileDialogRequest request;
  request.filter = texts::kWorkbookFilter;
  request.initialDirectory = ProgramDirectory;
  request.defaultExtension = texts::kWorkbookDefaultExtension;
  request.fileName = window.OpenFileDialogFileName();
  if (!window.Binding().ShowOpenFileDialog(request)) return;
  window.OpenFileDialogFileName() = request.fileName;
  window.SetEditText(Control::编辑框1, request.fileName);
}

// A1 to A(lastUsedRow), each text appended as one item, leaving the program-wide variables as a
// walk over the rows leaves them: RowCount the bound, RowCounter one past it (1 when no row),
// LastItemIndex the last position, CellText the last text. Each row's text is handed over as it
// is appended, so the column's and the list's copies of the names are never held whole at once.
// False, with this load's items taken back, when memory ran out on the way.
bool AppendColumn(MainWindow& window, FirstSheetColumn& column) {
  NameList& names = window.Names();
  const int32_t itemsBefore = names.Count();
  const int32_t bound = column.lastUsedRow;
  RowCount = bound;
  // Nothing thrown may end the program: a list holding part of the column would be wrong
  // without a word.
  try {
    Text text;
    // i is wider than the bound so that the last test cannot overflow. No other thread reads
    // RowCounter (a copy job counts its own rows), so the stores need no ordering.
    for (int64_t i = 1;; ++i) {
      const auto row = static_cast<int32_t>(i);
      RowCounter.store(row, std::memory_order_relaxed);
      if (i > bound) break;
      text = column.texts.Take(static_cast<std::size_t>(row - 1));
      const int32_t position = names.AppendItem();
      LastItemIndex.store(position, std::memory_order_relaxed);
      names.SetItemText(position, text);
    }
    if (bound >= 1) CellText = std::move(text);
  } catch (const std::exception&) {
    names.TruncateItems(itemsBefore);
    return false;
  }
  return true;
}

// Nothing read: no rows, and the counter where an empty walk leaves it.
void LoadNothing() {
  RowCount = 0;
  RowCounter = 1;
}

}  // namespace

void LoadNamesFromWorkbook(MainWindow& window) {
  ChooseWorkbook(window);
  LoadNamesFromField(window);
}

void LoadNamesFromField(MainWindow& window) {
  const Text path = window.GetEditText(Control::编辑框1);
  if (path.empty()) {
    LoadNothing();
    return;
  }

  // Morvane's own readers first; the spreadsheet application, where the platform has one, opens
  // what they refuse (formats they do not read, files whose shown texts they cannot know).
  WorkbookReadResult read = ReadFirstSheetColumn(path);
  if (read.ok) {
    // A reader's count beyond the sheet's last row would make the list hold rows no sheet has.
    read.column.lastUsedRow =
        std::clamp(read.column.lastUsedRow, int32_t{0}, static_cast<int32_t>(kSheetRows));
    if (AppendColumn(window, read.column)) return;
  } else if (read.failure.cause.layer == FailureLayer::TextList) {
    // A text list never goes to the spreadsheet application, which would turn "00123" into 123.
    LoadNothing();
    const auto error = static_cast<TextListError>(read.failure.cause.code);
    ShowMessage(window.Binding(), error == TextListError::NotText    ? texts::kTextListNotTextMessage
                                  : error == TextListError::TooLarge ? texts::kTextListTooLargeMessage
                                                                     : texts::kUnreadableWorkbookMessage);
    return;
  } else if (std::unique_ptr<SpreadsheetOperations> application = window.Binding().CreateAutomationServer()) {
    read = ReadApplicationColumn(*application, path);
    if (read.ok && AppendColumn(window, read.column)) return;
  }
  LoadNothing();
  ShowMessage(window.Binding(), texts::kUnreadableWorkbookMessage);
}

}  // namespace morvane
