// The spreadsheet application turned into column A of the first sheet: the one way the load reads
// through its automation, for workbooks Morvane's own readers refuse.
#pragma once

#include "load/spreadsheet.h"
#include "load/workbook_result.h"
#include "services/texts.h"

namespace morvane {

// Drives the application as the load always has: created and kept invisible, an empty workbook
// attached, the path opened, its first sheet's used range; then the cells A1 to the used range's
// last row (its first row plus its row count, less one, so names in A3:A10 are all read), each as
// one text; then every workbook closed, the application quit and released, and last the
// references this read held: sheet, used range, rows, cell.
//
// The last row takes the low 32 bits of the numbers the application gives, as the row count always
// has: one of 0 or less reads no row. A row past the sheet's last (which the application never
// reports) reads as that last row.
//
// Not ok, with nothing read, when the workbook did not open, when its texts would outgrow what the
// name list may hold, or when memory ran out; the application is shut down all the same.
WorkbookReadResult ReadApplicationColumn(SpreadsheetOperations& application, const Text& path);

}  // namespace morvane
