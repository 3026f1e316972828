// One workbook interface over the .xlsx/.xlsm and .xls readers: column A of the first sheet.
#pragma once

#include <span>

#include "load/workbook_result.h"
#include "services/files.h"
#include "services/texts.h"

namespace morvane {

// Reads the workbook, choosing the reader by signature, not by extension. A file with no
// workbook's signature whose name ends in .csv or .txt is read as a text list (text_list.h).
WorkbookReadResult ReadFirstSheetColumn(const Text& path);
WorkbookReadResult ReadFirstSheetColumn(const ReadOnlyFile& file);
WorkbookReadResult ReadFirstSheetColumnFromBytes(std::span<const unsigned char> bytes);

// The readers behind it.
WorkbookReadResult ReadOoxmlFirstSheetColumn(const ReadOnlyFile& file);  // ZIP signature
WorkbookReadResult ReadXlsFirstSheetColumn(const ReadOnlyFile& file);    // compound file signature

}  // namespace morvane
