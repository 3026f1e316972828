// Cell references ("A1", "$B$7", "XFD1048576") as the .xlsx reader parses them, and the sheet's
// bounds every path of the load keeps to.
#pragma once

#include <cstdint>
#include <string_view>

#include "services/texts.h"

namespace morvane {

// The largest sheet the spreadsheet formats allow: columns A to XFD, rows 1 to 1,048,576.
constexpr uint32_t kSheetColumns = 16'384;
constexpr uint32_t kSheetRows = 1'048'576;

struct CellReference {
  bool wellFormed = false;
  bool hasColumn = false, hasRow = false;
  // 1-based; a number past the sheet, however long its letters or digits, is kept as one past
  // the sheet's last, so that it can never wrap onto the sheet.
  uint32_t column = 0, row = 0;
  bool InsideSheet() const {
    return wellFormed && hasColumn && hasRow && column <= kSheetColumns && row >= 1 && row <= kSheetRows;
  }
};

// Letters then digits, each part optionally after '$', letters in either case; either part may
// be absent. Anything else (a sign, a space, a second '$', a range) is not well-formed.
inline CellReference ParseCellReference(std::string_view text) {
  CellReference reference;
  std::size_t at = 0;
  const std::size_t size = text.size();
  if (at < size && text[at] == '$') ++at;
  const std::size_t lettersStart = at;
  for (; at < size; ++at) {
    const char letter = AsciiLowerCase(text[at]);
    if (letter < 'a' || letter > 'z') break;
    reference.column = reference.column > kSheetColumns
                           ? kSheetColumns + 1
                           : reference.column * 26 + static_cast<uint32_t>(letter - 'a' + 1);
  }
  if (reference.column > kSheetColumns) reference.column = kSheetColumns + 1;
  reference.hasColumn = at > lettersStart;
  if (at < size && text[at] == '$') {
    if (!reference.hasColumn && lettersStart > 0) return reference;  // "$$1"
    ++at;
  }
  const std::size_t digitsStart = at;
  for (; at < size; ++at) {
    const char digit = text[at];
    if (digit < '0' || digit > '9') break;
    reference.row = reference.row > kSheetRows ? kSheetRows + 1
                                               : reference.row * 10 + static_cast<uint32_t>(digit - '0');
  }
  if (reference.row > kSheetRows) reference.row = kSheetRows + 1;
  reference.hasRow = at > digitsStart;
  reference.wellFormed = at == size && (reference.hasColumn || reference.hasRow);
  return reference;
}

// A row's own number (row, ECMA-376 Part 1, 18.3.1.73): digits only, kept as one past the sheet's
// last row when larger. False for anything else.
inline bool ParseRowNumber(std::string_view text, uint32_t& row) {
  if (text.empty()) return false;
  uint32_t number = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return false;
    number = number > kSheetRows ? kSheetRows + 1 : number * 10 + static_cast<uint32_t>(digit - '0');
  }
  row = number > kSheetRows ? kSheetRows + 1 : number;
  return true;
}

// The row after `row`; past the sheet stays past it.
inline uint32_t NextRow(uint32_t row) { return row > kSheetRows ? kSheetRows + 1 : row + 1; }

}  // namespace morvane
#include "services/texts.h"
