// The BIFF5/BIFF8 records (MS-XLS) of an .xls workbook stream: column A of the first sheet.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "load/workbook_result.h"
#include "services/files.h"

namespace morvane {

// What broke; `at` and `record` locate it.
enum class BiffError {
  None,
  NoRecords,
  NoBof,           // record: the first record's type
  OldVersion,      // BIFF2-4; record: its BOF's type
  UnknownVersion,  // at: the BOF's version
  Encrypted,       // a FILEPASS record; at: its offset
  GlobalsCut,      // at: the offset of the record cut
  GlobalsWithoutEof,
  SharedStringCut,              // at: the string's index
  NoSheet,                      // no BOUNDSHEET record
  SheetWithoutBof,              // at: the first sheet's position
  NestedTooDeeply,              // at: the offset of the BOF too deep
  CellTooShort,                 // at: the record's offset; record: its type
  SharedStringIndexOutOfRange,  // at: the index
  SheetCut,                     // at: the offset of the record cut
  SheetWithoutEof,
  ColumnTooLarge,  // the texts outgrew what the name list may hold (ColumnTexts::Overflowed)
};

struct BiffFailure {
  BiffError error = BiffError::None;
  uint16_t record = 0;  // the record's type, where one is to blame
  uint64_t at = 0;
  // For developers, as load_bench prints it.
  std::string Detail() const;
};

struct BiffReadResult {
  bool ok = false;
  FirstSheetColumn column;
  BiffFailure failure;
};

// Reads the "Workbook" (BIFF8) or "Book" (BIFF5) stream, taken out of its compound file or stored
// bare. The stream is read as the walk through its records reaches each part, never held whole.
BiffReadResult ReadBiff(const ReadOnlyFile& workbookStream);
WorkbookReadResult ReadBiffFirstSheetColumn(const ReadOnlyFile& workbookStream);
WorkbookReadResult ReadBiffFirstSheetColumn(std::span<const unsigned char> workbookStream);

}  // namespace morvane
