// The .xlsx reader's parts shared by its files: the reader, which follows the package's
// relationships to the parts it reads.
#pragma once

#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "load/cell_reference.h"
#include "load/workbook_result.h"
#include "load/xml_fast_scan.h"
#include "load/zip.h"

namespace morvane::ooxml {

// Excel's sheet size: cells past it are dropped, as Excel drops them when it opens such a file.
constexpr uint32_t kMaximumRows = kSheetRows;
constexpr uint32_t kMaximumColumns = kSheetColumns;

// The namespaces the parts read are in, as the scanner numbers them: SpreadsheetML's, transitional
// and strict, and the package's relationships. Elements of any other (an extension's) are not read.
inline constexpr std::string_view kNamespaces[] = {
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
    "http://purl.oclc.org/ooxml/spreadsheetml/main",
    "http://schemas.openxmlformats.org/package/2006/relationships",
};
inline bool InSpreadsheetNamespace(int number) { return number == 1 || number == 2; }
constexpr int kRelationshipsNamespace = 3;

template <typename Number>
bool ParseUnsigned(std::string_view text, Number& value) {
  if (text.empty()) return false;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Without the spaces and line ends around it.
std::string_view Trim(std::string_view text);

// The application drops the XML white space at both ends of each text element (every run's <t>
// alone, and a string cell's <v>) unless xml:space="preserve" holds for it, on the element or
// inherited from an enclosing one; U+3000 and the like are not XML white space and stay. Trims
// what text holds from `from` on.
void TrimTextElement(std::string& text, std::size_t from);

// "_xHHHH_" stands for a UTF-16 code unit the XML could not carry; a pair of them for a surrogate pair.
void DecodeEscapes(std::string_view text, std::string& out);

struct Relationship {
  std::string id;
  std::string type;
  std::string target;
};

class OoxmlReader {
 public:
  explicit OoxmlReader(const ReadOnlyFile& file) : file_(file) {}

  WorkbookReadResult Read();

 private:
  // Streams one part through the scanner. The handler takes each event and returns false to
  // stop; before, called ahead of every event, may take regular content on a fast path.
  template <typename Handler, typename Before>
  bool ScanPart(const std::string& name, Handler&& handle, Before&& before);
  template <typename Handler>
  bool ScanPart(const std::string& name, Handler&& handle) {
    return ScanPart(name, handle, [](XmlScanner&) {});
  }
  bool Fail(WorkbookError error, OoxmlError code, std::string detail) {
    if (failure_.error == WorkbookError::None) failure_ = {error, std::move(detail), Cause(code)};
    return false;
  }
  bool Fail(WorkbookFailure failure) {
    if (failure_.error == WorkbookError::None) failure_ = std::move(failure);
    return false;
  }
  bool ReadRelationships(const std::string& part, std::vector<Relationship>& relationships);
  bool ReadWorkbook(const std::string& part, std::string& firstSheetId);
  bool ReadStyles(const std::string& part);
  bool ReadSharedStrings(const std::string& part, ColumnTexts& texts);
  bool ReadSheet(const std::string& part, FirstSheetColumn& column);
  // How column A's cell was written, past its type and style.
  struct CellShape {
    bool formula = false;  // it holds <f>
    bool value = false;    // it holds <v>
  };
  bool StoreCell(ColumnTexts& texts, uint32_t rowNumber, std::string_view type, uint32_t style,
                 std::string_view value, CellShape shape);
  Text CellText(std::string_view type, uint32_t style, std::string_view value);
  // Refuses the workbook as soon as the column holds more than it may: reading on would only
  // take time and memory.
  bool WithinColumnBound(const ColumnTexts& texts) {
    return !texts.Overflowed() ||
           Fail(WorkbookError::Damaged, OoxmlError::ColumnTooLarge, "more text than a column holds");
  }
  class SharedStringsReader;
  class SheetReader;
  // The entry of a part; null, with the failure set, when it is missing or named twice.
  const ZipEntry* FindPart(const std::string& name);

  const ReadOnlyFile& file_;
  std::unique_ptr<ZipArchive> archive_;
  WorkbookFailure failure_;
  bool date1904_ = false;
  bool fullCalcOnLoad_ = false;  // the application recalculates every formula on opening
  std::vector<bool> dateStyles_;
  std::string scratch_;
  bool malformedNumber_ = false;  // set by CellText for a number no writer writes
  bool malformedDate_ = false;    // set by CellText for an ISO date that is malformed or does not exist
};

template <typename Handler, typename Before>
bool OoxmlReader::ScanPart(const std::string& name, Handler&& handle, Before&& before) {
  const ZipEntry* entry = FindPart(name);
  if (!entry) return false;
  ZipFailure zipFailure;
  auto stream = archive_->OpenEntry(*entry, zipFailure);
  if (!stream) return Fail(ToWorkbookFailure(zipFailure));
  // Large parts are inflated on a second thread while this one scans.
  std::unique_ptr<ReadAheadStream> readAhead;
  if (entry->uncompressedSize >= (1u << 20)) readAhead = std::make_unique<ReadAheadStream>(*stream);
  XmlScanner scanner(readAhead ? static_cast<ByteStream&>(*readAhead) : *stream, {}, kNamespaces);
  scanner.WantText(false);
  for (;;) {
    before(scanner);
    if (failure_.error != WorkbookError::None) return false;
    const auto event = scanner.Next();
    if (event == XmlScanner::Event::Error) {
      readAhead.reset();  // the worker may still be inflating: stop it before asking the stream
      if (stream->Error() != ZipError::None) return Fail(ToWorkbookFailure(stream->Failure()));
      return Fail(ToWorkbookFailure(scanner.Failure(), name));
    }
    if (event == XmlScanner::Event::End) break;
    if (!handle(scanner, event)) {
      // Read or not, the rest is scanned to the part's end: a workbook is read whole or not at
      // all, so it must be well-formed, and the part's size and CRC are checked there (a name
      // altered after the CRC was written must not be listed as right).
      if (failure_.error == WorkbookError::None && !scanner.ReadToEnd()) {
        readAhead.reset();
        if (stream->Error() != ZipError::None) return Fail(ToWorkbookFailure(stream->Failure()));
        return Fail(ToWorkbookFailure(scanner.Failure(), name));
      }
      break;
    }
  }
  return failure_.error == WorkbookError::None;
}

}  // namespace morvane::ooxml
