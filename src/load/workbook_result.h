// What a workbook read gives: column A of the first sheet, or the one failure that stopped it.
// The bottom of load/: every reader returns these, and the opening by signature (workbook.h) only
// passes them on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "load/column_texts.h"

namespace morvane {

enum class WorkbookError {
  None,
  CannotOpenFile,  // missing, a folder, unreadable
  UnknownFormat,   // the signature is neither ZIP nor compound file
  Encrypted,       // password-protected (.xlsx in a compound file, FILEPASS)
  Unsupported,     // .xlsb, BIFF2-4 and the like
  Damaged,         // structure broken or a limit exceeded
};

// The layers' own errors (zip.h, xml_scanner.h, cfb.h, biff.h).
enum class ZipError : int;
enum class XmlError : int;
enum class CompoundFileError;
enum class BiffError;
struct ZipFailure;
struct XmlFailure;
struct CompoundFileFailure;
struct BiffFailure;

// The .xlsx reader's own refusals, past what its ZIP and XML layers tell.
enum class OoxmlError {
  None,
  NoDocument,              // no office document in the package, or not a workbook part
  BinaryWorkbook,          // an .xlsb
  PartMissing,             // a part, or the first sheet's relationship
  EmptyPart,               // a part without its root element
  SharedStringPastTable,   // a cell naming a shared string the table has not
  TextTooLong,             // a cell's or a shared string's text past the limit of one text
  ColumnTooLarge,          // more text than a column holds
  MalformedNumber,         // a number no writer writes ("inf", "0x10")
  MalformedRowNumber,      // a row's r that is not a number
  MalformedCellReference,  // a cell's r that is not a reference
  FormulaWithoutResult,    // column A's formula whose result the file does not hold, or may hold stale
  MalformedDate,           // an ISO date (t="d") that is malformed or does not exist
};

enum class FailureLayer { None, Zip, Xml, CompoundFile, Biff, Ooxml, TextList };  // TextList: text_list.h

// The one error that made a read fail: its layer and that layer's own code, so that one damage
// tells from another.
struct FailureCause {
  FailureLayer layer = FailureLayer::None;
  int code = 0;
  bool operator==(const FailureCause&) const = default;
};
inline FailureCause Cause(ZipError code) { return {FailureLayer::Zip, static_cast<int>(code)}; }
inline FailureCause Cause(XmlError code) { return {FailureLayer::Xml, static_cast<int>(code)}; }
inline FailureCause Cause(CompoundFileError code) { return {FailureLayer::CompoundFile, static_cast<int>(code)}; }
inline FailureCause Cause(BiffError code) { return {FailureLayer::Biff, static_cast<int>(code)}; }
inline FailureCause Cause(OoxmlError code) { return {FailureLayer::Ooxml, static_cast<int>(code)}; }

struct WorkbookFailure {
  WorkbookError error = WorkbookError::None;
  std::string detail;  // for developers: which structure, which offset
  FailureCause cause{};  // none where no layer failed (a file that cannot be opened)
};

// Each reader layer's failure as the load reports it: the one place it becomes WorkbookError.
WorkbookFailure ToWorkbookFailure(const ZipFailure& failure);
WorkbookFailure ToWorkbookFailure(const XmlFailure& failure, std::string_view part);
WorkbookFailure ToWorkbookFailure(const CompoundFileFailure& failure);
WorkbookFailure ToWorkbookFailure(const BiffFailure& failure);

// Column A of the first sheet, with the used range's last row.
struct FirstSheetColumn {
  // Number of the last row that holds a cell in any column; 0 for an empty sheet.
  int32_t lastUsedRow = 0;
  // texts.Get(i) is the text of cell A(i+1).
  ColumnTexts texts;
};

struct WorkbookReadResult {
  bool ok = false;
  FirstSheetColumn column;
  WorkbookFailure failure;
};

}  // namespace morvane
