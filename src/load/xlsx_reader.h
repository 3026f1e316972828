// The .xlsx reader's parts shared by its files: the reader, which follows the package's
// relationships to the parts it reads, and the scanning helpers its fast paths share.
#pragma once

#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "load/workbook.h"
#include "load/xml_scanner.h"
#include "load/zip.h"

namespace morvane::ooxml {

// Excel's sheet size: cells past it are dropped, as Excel drops them when it opens such a file.
constexpr uint32_t kMaximumRows = 1'048'576;
constexpr uint32_t kMaximumColumns = 16'384;

template <typename Number>
bool ParseUnsigned(std::string_view text, Number& value) {
  if (text.empty()) return false;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Without the spaces and line ends around it.
std::string_view Trim(std::string_view text);

// "_xHHHH_" stands for a UTF-16 code unit the XML could not carry; a pair of them for a surrogate pair.
void DecodeEscapes(std::string_view text, std::string& out);

inline bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether text holds literal at position at; inline, since the fast paths ask it for a few bytes
// millions of times.
template <std::size_t N>
bool HasAt(std::string_view text, std::size_t at, const char (&literal)[N]) {
  if (at > text.size() || text.size() - at < N - 1) return false;
  for (std::size_t i = 0; i + 1 < N; ++i)
    if (text[at + i] != literal[i]) return false;
  return true;
}

// For the fast paths: the attributes of a start tag whose name ends at text[at], when every value
// is plain (no references); take(localName, value) sees each. The index past the tag, or npos
// when the tag is not plain or not complete in the text.
// Inlined where it is used: the take callback then is too, which the fast paths' speed needs.
template <typename Take>
[[gnu::always_inline]] inline std::size_t ParsePlainTag(std::string_view text, std::size_t at,
                                                        bool& selfClosing, Take&& take) {
  constexpr auto npos = std::string_view::npos;
  for (;;) {
    while (at < text.size() && IsXmlSpace(text[at])) ++at;
    if (at >= text.size()) return npos;
    if (text[at] == '>') {
      selfClosing = false;
      return at + 1;
    }
    if (text[at] == '/') {
      if (at + 1 >= text.size() || text[at + 1] != '>') return npos;
      selfClosing = true;
      return at + 2;
    }
    // The local name starts after the last colon, found on the way.
    const std::size_t nameStart = at;
    std::size_t localStart = at;
    for (; at < text.size(); ++at) {
      const char c = text[at];
      if (c == '=' || c == '>' || c == '/' || IsXmlSpace(c)) break;
      if (c == ':') localStart = at + 1;
    }
    if (at + 1 >= text.size() || text[at] != '=' || (text[at + 1] != '"' && text[at + 1] != '\''))
      return npos;
    const std::string_view name = text.substr(nameStart, at - nameStart);
    const std::string_view localName = text.substr(localStart, at - localStart);
    const char quote = text[at + 1];
    at += 2;
    const std::size_t valueStart = at;
    while (at < text.size() && text[at] != quote) {
      if (text[at] == '&' || text[at] == '<') return npos;
      ++at;
    }
    if (at >= text.size()) return npos;
    if (!name.starts_with("xmlns")) take(localName, text.substr(valueStart, at - valueStart));
    ++at;
  }
}

// A cell reference ("B12") as column and row numbers; either stays as given when absent.
void ParseCellReference(std::string_view reference, uint32_t& columnNumber, uint32_t& rowNumber);

struct Relationship {
  std::string id;
  std::string type;
  std::string target;
};

// Runs takeOne over the part's bytes for as long as it takes whole items: takeOne(window, at)
// returns the index past the item starting at window[at], or npos to leave the rest to the event
// path. Items are taken from one window until fewer than a long item's bytes are left in it.
template <typename TakeOne>
void TakeFromWindow(XmlScanner& xml, TakeOne&& takeOne) {
  constexpr std::size_t kFastWindow = 4096;
  std::string_view window = xml.Peek(kFastWindow);
  std::size_t at = 0;
  for (;;) {
    if (window.size() - at < kFastWindow) {
      xml.Consume(at);
      at = 0;
      window = xml.Peek(kFastWindow);
    }
    const std::size_t next = takeOne(window, at);
    if (next == std::string_view::npos) break;
    at = next;
  }
  xml.Consume(at);
}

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
  bool Fail(WorkbookError error, std::string detail) {
    if (failure_.error == WorkbookError::None) failure_ = {error, std::move(detail)};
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
  bool StoreCell(ColumnTexts& texts, uint32_t rowNumber, std::string_view type, uint32_t style,
                 std::string_view value);
  Text CellText(std::string_view type, uint32_t style, std::string_view value);
  class SharedStringsReader;
  class SheetReader;
  // The entry of a part; null, with the failure set, when it is missing or named twice.
  const ZipEntry* FindPart(const std::string& name);

  const ReadOnlyFile& file_;
  std::unique_ptr<ZipArchive> archive_;
  WorkbookFailure failure_;
  bool date1904_ = false;
  std::vector<bool> dateStyles_;
  std::string scratch_;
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
  XmlScanner scanner(readAhead ? static_cast<ByteStream&>(*readAhead) : *stream);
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
    if (!handle(scanner, event)) break;
  }
  return failure_.error == WorkbookError::None;
}

}  // namespace morvane::ooxml
