// Lists kept as text (.csv and .txt): the first field of each line as a workbook's column A.
#pragma once

#include <optional>
#include <span>

#include "load/workbook_result.h"
#include "services/files.h"
#include "services/texts.h"

namespace morvane {

// .csv: comma-separated, a field in double quotes may hold commas, doubled quotes and line breaks,
// as the spreadsheet application writes them. .txt: tab-separated and taken literally (no quotes),
// which is how the failure log and the application's tab-delimited text read.
enum class TextListKind { Comma, Tab };

// The kind a path's extension names, ignoring case; none for any other file.
std::optional<TextListKind> TextListKindOf(const Text& path);

enum class TextListError : int {
  None,
  NotText,   // bytes that are neither UTF-8 nor GB18030 (or a BOM's encoding they break)
  TooLarge,  // column A past what the list holds
  Unreadable,
};

// The encoding: a UTF-8 or UTF-16 byte-order mark says it; without one, valid UTF-8 that is not
// plain ASCII is UTF-8, else GB18030; bytes valid in both whose UTF-8 reading has no character
// from U+0800 on (no CJK) are GB18030. Each line is a row and its first field the row's name, never
// converted; rows past the sheet's last are dropped. As in a workbook's used range, the rows end
// with the last line that holds any text, so blank lines at the end add no empty names.
WorkbookReadResult ReadTextList(const ReadOnlyFile& file, TextListKind kind);
WorkbookReadResult ReadTextListFromBytes(std::span<const unsigned char> bytes, TextListKind kind);

}  // namespace morvane
