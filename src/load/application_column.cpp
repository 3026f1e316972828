// The spreadsheet application's column A, read cell by cell through its automation.
#include "load/application_column.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <new>

#include "load/cell_reference.h"
#include "services/numbers.h"

namespace morvane {

namespace {

// The references one read holds; released after the application, in this order.
struct HeldReferences {
  ObjectReference sheet;
  ObjectReference usedRange;
  ObjectReference rows;
  ObjectReference cell;

  void Release() {
    sheet.reset();
    usedRange.reset();
    rows.reset();
    cell.reset();
  }
};

// A1 to the used range's last row; see ReadApplicationColumn.
int32_t LastRow(double firstRow, double rowCount) {
  const auto count = static_cast<int32_t>(RealToInt64(rowCount));  // the low 32 bits
  if (count <= 0) return count;
  // A first row the application did not give (0.0) reads from A1 as many rows as it counts.
  const int64_t first = std::clamp<int64_t>(RealToInt64(firstRow), 1, kSheetRows);
  return static_cast<int32_t>(std::min<int64_t>(first - 1 + count, kSheetRows));
}

WorkbookReadResult ReadRows(SpreadsheetOperations& application, HeldReferences& references) {
  application.ActivateWorkbook();
  application.ActivateSheet();
  application.SelectSheet(0);  // names no sheet: the opened workbook's first stays current
  references.sheet = application.GetSheet();
  references.usedRange = application.ReadObject(references.sheet, "UsedRange");
  references.rows = application.ReadObject(references.usedRange, "Rows");
  const double count = application.ReadNumber(references.rows, "Count");
  const double firstRow = application.ReadNumber(references.usedRange, "Row");

  WorkbookReadResult result{true, {}, {}};
  const int32_t lastRow = LastRow(firstRow, count);
  result.column.lastUsedRow = lastRow;
  ColumnTexts& texts = result.column.texts;
  // "A" and the row's digits, written into one text kept short enough to need no allocation.
  char digits[16] = {'A'};
  Text address;
  for (int32_t row = 1; row <= lastRow; ++row) {
    const auto written = std::to_chars(digits + 1, digits + sizeof digits, row);
    address.assign(digits, written.ptr);
    application.SetRangeStart(address);
    application.SetRangeEnd(address);
    // Each cell replaces the previous one, which is released only then.
    references.cell = application.GetRange();
    const Text text = application.ReadText(references.cell, "Value");
    if (text.empty()) continue;  // rows not set read as empty
    texts.Set(static_cast<std::size_t>(row - 1), text);
    if (texts.Overflowed())
      return {false, {}, {WorkbookError::Damaged, "column A holds more text than the list may"}};
  }
  return result;
}

}  // namespace

WorkbookReadResult ReadApplicationColumn(SpreadsheetOperations& application, const Text& path) {
  HeldReferences references;
  application.CreateApplication();
  application.SetApplicationVisible(false);
  application.AttachWorkbook();
  WorkbookReadResult result{false, {}, {WorkbookError::CannotOpenFile, "the application did not open it"}};
  // Nothing thrown may skip the shutdown below: an application left running holds the file.
  try {
    // An unopened path would otherwise read the empty workbook's sheet, whose rows are not names.
    if (application.OpenWorkbook(path)) result = ReadRows(application, references);
  } catch (const std::bad_alloc&) {
    result = {false, {}, {WorkbookError::Damaged, "out of memory"}};
  } catch (const std::exception& error) {
    result = {false, {}, {WorkbookError::Damaged, error.what()}};
  }
  if (!result.ok) references.Release();
  application.CloseWorkbooks();
  application.DetachWorkbook();
  application.QuitApplication();
  application.ReleaseApplication();
  references.Release();
  return result;
}

}  // namespace morvane
