// The .xlsx/.xlsm reader: relationships to the first sheet, shared strings, styles, and the sheet
// streamed for column A.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <new>
#include <unordered_map>

#include "load/cell_text.h"
#include "load/workbook.h"
#include "load/xml_scanner.h"
#include "load/zip.h"
#include "platform/codepage936.h"

namespace morvane {
namespace {

// Excel's sheet size: cells past it are dropped, as Excel drops them when it opens such a file.
constexpr uint32_t kMaximumRows = 1'048'576;
constexpr uint32_t kMaximumColumns = 16'384;

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

template <typename Number>
bool ParseUnsigned(std::string_view text, Number& value) {
  if (text.empty()) return false;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// "_xHHHH_" stands for a UTF-16 code unit the XML could not carry; a pair of them for a surrogate pair.
void DecodeEscapes(std::string_view text, std::string& out) {
  out.clear();
  auto unitAt = [&](std::size_t i, uint32_t& unit) {
    if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_') return false;
    unit = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      const char c = text[k];
      uint32_t digit;
      if (c >= '0' && c <= '9')
        digit = static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        digit = static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        digit = static_cast<uint32_t>(c - 'A' + 10);
      else
        return false;
      unit = unit * 16 + digit;
    }
    return true;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t underscore = text.find("_x", i);
    if (underscore == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, underscore - i));
    uint32_t unit;
    if (!unitAt(underscore, unit)) {
      out.push_back('_');
      i = underscore + 1;
      continue;
    }
    i = underscore + 7;
    uint32_t low;
    if (unit >= 0xD800 && unit <= 0xDBFF && unitAt(i, low) && low >= 0xDC00 && low <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      i += 7;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      out.push_back('?');
    } else if (unit != 0) {
      AppendUtf8(out, unit);
    }
  }
}

// Joins a relationship target to the folder of the part that holds it; "/x" is from the root.
std::string ResolveTarget(std::string_view sourceFolder, std::string_view target) {
  std::string joined;
  if (!target.empty() && target.front() == '/') {
    joined = target.substr(1);
  } else {
    joined = std::string(sourceFolder);
    if (!joined.empty()) joined += '/';
    joined += target;
  }
  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string resolved;
  for (const auto& part : parts) {
    if (!resolved.empty()) resolved += '/';
    resolved += part;
  }
  return resolved;
}

std::string FolderOf(std::string_view part) {
  const auto slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash));
}

std::string RelationshipsPartOf(std::string_view part) {
  const auto slash = part.rfind('/');
  const std::string_view folder =
      slash == std::string_view::npos ? std::string_view() : part.substr(0, slash + 1);
  const std::string_view name = slash == std::string_view::npos ? part : part.substr(slash + 1);
  return std::string(folder) + "_rels/" + std::string(name) + ".rels";
}

struct Relationship {
  std::string id;
  std::string type;
  std::string target;
};

// Shared strings in one buffer, code page 936 once read.
struct SharedStrings {
  std::string bytes;
  std::vector<uint32_t> ends;

  std::string_view At(std::size_t index) const {
    const uint32_t begin = index == 0 ? 0 : ends[index - 1];
    return std::string_view(bytes).substr(begin, ends[index] - begin);
  }
  // A text known to hold no NUL.
  void AddPlain(std::string_view text) {
    bytes.append(text);
    ends.push_back(static_cast<uint32_t>(bytes.size()));
  }
  void Add(std::string_view text) {
    // A text never holds NUL; dropping it here also keeps the batch conversion's separators unique.
    if (text.find('\0') == std::string_view::npos) {
      bytes.append(text);
    } else {
      for (char c : text)
        if (c != '\0') bytes.push_back(c);
    }
    ends.push_back(static_cast<uint32_t>(bytes.size()));
  }
};

bool IsAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// Converts the table to code page 936 in place: no character takes more bytes there than in UTF-8
// ("?" for a missing one included), so each text fits where it was. ASCII texts stay as they are;
// the others go through the platform's converter in batches joined by NUL, a batch being split
// only when some character in it is missing from the code page.
void ConvertSharedStrings(SharedStrings& table) {
  if (IsAscii(table.bytes)) return;
  std::vector<uint32_t> others;
  for (std::size_t i = 0; i < table.ends.size(); ++i)
    if (!IsAscii(table.At(i))) others.push_back(static_cast<uint32_t>(i));
  std::vector<std::string> converted;
  converted.reserve(others.size());
  // Joined in batches, so that one conversion serves many texts with little memory beside them.
  constexpr std::size_t kBatchBytes = 1 << 20;
  std::string joined;
  for (std::size_t first = 0; first < others.size();) {
    joined.clear();
    std::size_t last = first;
    while (last < others.size() && (last == first || joined.size() < kBatchBytes)) {
      joined.append(table.At(others[last++]));
      joined.push_back('\0');
    }
    StringCellTexts(joined, [&](std::string_view text) { converted.emplace_back(text); });
    first = last;
  }
  std::size_t write = 0, next = 0;
  uint32_t begin = 0;
  for (std::size_t i = 0; i < table.ends.size(); ++i) {
    const uint32_t end = table.ends[i];
    std::string_view text(table.bytes.data() + begin, end - begin);
    if (next < others.size() && others[next] == i) {
      text = converted[next];
      text = text.substr(0, end - begin);  // never longer, as said above
      ++next;
    }
    std::memmove(table.bytes.data() + write, text.data(), text.size());
    write += text.size();
    begin = end;
    table.ends[i] = static_cast<uint32_t>(write);
  }
  table.bytes.resize(write);
}

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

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
template <typename Take>
std::size_t ParsePlainTag(std::string_view text, std::size_t at, bool& selfClosing, Take&& take) {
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
void ParseCellReference(std::string_view reference, uint32_t& columnNumber, uint32_t& rowNumber) {
  std::size_t i = 0;
  uint32_t letters = 0;
  while (i < reference.size() && i < 4) {
    char c = reference[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') break;
    letters = letters * 26 + static_cast<uint32_t>(c - 'A' + 1);
    ++i;
  }
  if (i > 0) columnNumber = letters;
  uint32_t digits;
  if (i < reference.size() && ParseUnsigned(reference.substr(i), digits)) rowNumber = digits;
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

const ZipEntry* OoxmlReader::FindPart(const std::string& name) {
  bool duplicate = false;
  const ZipEntry* entry = archive_->Find(name, duplicate);
  // Readers differ in which of two same-named entries they take, so such a package could show
  // one list here and another elsewhere.
  if (duplicate) {
    ZipFailure twice{ZipError::DuplicateName, 0, name, name + ": two entries of this name"};
    return Fail(ToWorkbookFailure(twice)), nullptr;
  }
  if (!entry) return Fail(WorkbookError::Damaged, "part " + name + " missing"), nullptr;
  return entry;
}

// A Relationships part (ECMA-376 Part 2, Relationships): internal targets only.
bool OoxmlReader::ReadRelationships(const std::string& part, std::vector<Relationship>& relationships) {
  return ScanPart(part, [&](XmlScanner& xml, XmlScanner::Event event) {
    if (event != XmlScanner::Event::StartElement || xml.Name() != "Relationship") return true;
    if (auto mode = xml.Attribute("TargetMode"); mode && *mode == "External") return true;
    Relationship relationship;
    if (auto id = xml.Attribute("Id")) relationship.id = *id;
    if (auto type = xml.Attribute("Type")) relationship.type = *type;
    if (auto target = xml.Attribute("Target")) relationship.target = *target;
    relationships.push_back(std::move(relationship));
    return true;
  });
}

// The workbook part, workbook (ECMA-376 Part 1, 18.2.27): the date system from workbookPr
// (18.2.28) and the first sheet (18.2.19) in sheets.
bool OoxmlReader::ReadWorkbook(const std::string& part, std::string& firstSheetId) {
  bool rootSeen = false;
  const bool ok = ScanPart(part, [&](XmlScanner& xml, XmlScanner::Event event) {
    if (event == XmlScanner::Event::EndElement) return xml.Name() != "sheets";
    if (event != XmlScanner::Event::StartElement) return true;
    const auto name = xml.Name();
    if (!rootSeen) {
      rootSeen = true;
      if (name != "workbook") return Fail(WorkbookError::Unsupported, part + " is not a workbook part");
    } else if (name == "workbookPr") {
      if (auto value = xml.Attribute("date1904")) date1904_ = *value == "1" || *value == "true";
    } else if (name == "sheet" && firstSheetId.empty()) {
      // The relationship id is r:id in both namespaces; "id" alone never appears on <sheet>.
      if (auto id = xml.Attribute("id")) firstSheetId = *id;
    }
    return true;
  });
  if (ok && !rootSeen) return Fail(WorkbookError::Damaged, part + " is empty");
  return ok;
}

// The styles part, styleSheet (ECMA-376 Part 1, 18.8.39): number formats (numFmt, 18.8.30) and the
// cell formats (xf, 18.8.45, in cellXfs, 18.8.10) that cells name by index.
bool OoxmlReader::ReadStyles(const std::string& part) {
  // Whether each custom format shows a date, decided once as it is read; a cell format then looks
  // its number format up by id, so styles with many of each take time that grows with the part.
  std::unordered_map<uint32_t, bool> customFormatIsDate;
  std::vector<uint32_t> cellFormats;
  bool inCellFormats = false;
  const bool ok = ScanPart(part, [&](XmlScanner& xml, XmlScanner::Event event) {
    if (event == XmlScanner::Event::EndElement) {
      if (xml.Name() == "cellXfs") return false;  // nothing needed past it
      return true;
    }
    if (event != XmlScanner::Event::StartElement) return true;
    const auto name = xml.Name();
    if (name == "numFmt") {
      uint32_t id = 0;
      auto value = xml.Attribute("numFmtId");
      if (!value || !ParseUnsigned(*value, id) || id > INT32_MAX) return true;  // no cell can name it
      const std::string_view code = xml.Attribute("formatCode").value_or(std::string_view());
      customFormatIsDate.insert_or_assign(id, IsDateFormat(static_cast<int>(id), code));
    } else if (name == "cellXfs") {
      inCellFormats = true;
    } else if (name == "xf" && inCellFormats) {
      uint32_t id = 0;
      if (auto value = xml.Attribute("numFmtId")) ParseUnsigned(*value, id);
      cellFormats.push_back(id);
    }
    return true;
  });
  if (!ok) return false;
  dateStyles_.reserve(cellFormats.size());
  for (uint32_t id : cellFormats) {
    const auto custom = customFormatIsDate.find(id);
    dateStyles_.push_back(custom != customFormatIsDate.end()
                              ? custom->second
                              : id <= INT32_MAX && IsDateFormat(static_cast<int>(id), {}));
  }
  return true;
}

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

// Shared strings, sst (ECMA-376 Part 1, 18.4.9): each si (18.4.8) is its t, or its runs' t joined,
// phonetic runs (rPh, 18.4.6) left out. Items holding one plain t are taken whole from the
// scanner's buffer (TakePlainItem); any other goes through the scanner's events. Both end in Add.
class OoxmlReader::SharedStringsReader {
 public:
  SharedStringsReader(OoxmlReader& reader, const std::string& part) : reader_(reader), part_(part) {}

  // The table, converted to code page 936, into texts as its shared texts.
  bool Read(ColumnTexts& texts) {
    // The texts never take more bytes than the part: reserving that much spares copying the
    // table as it grows.
    const ZipEntry* entry = reader_.FindPart(part_);
    if (!entry) return false;
    table_.bytes.reserve(static_cast<std::size_t>(std::min<uint64_t>(entry->uncompressedSize, 1u << 30)));
    const bool ok = reader_.ScanPart(
        part_,
        [&](XmlScanner& xml, XmlScanner::Event event) {
          if (event == XmlScanner::Event::StartElement) return OnStart(xml);
          if (event == XmlScanner::Event::EndElement) return OnEnd(xml);
          if (event == XmlScanner::Event::Text && inText_) {
            current_ += xml.Text();
            return WithinLimit();
          }
          return true;
        },
        [&](XmlScanner& xml) {
          if (inTable_ && !inItem_)
            TakeFromWindow(xml, [&](std::string_view window, std::size_t at) { return TakePlainItem(window, at); });
        });
    if (!ok) return false;
    current_ = {};
    reader_.scratch_ = {};
    ConvertSharedStrings(table_);
    // Into the column once: a row holding a shared string takes its number, never a copy of it.
    texts.Reserve(0, table_.ends.size(), table_.bytes.size());
    for (std::size_t i = 0; i < table_.ends.size(); ++i) texts.AddShared(table_.At(i));
    if (texts.Overflowed()) return reader_.Fail(WorkbookError::Damaged, "shared strings past what a column holds");
    return true;
  }

 private:
  static constexpr auto npos = std::string_view::npos;

  bool Add(std::string_view text, bool plain) {
    if (table_.bytes.size() + text.size() > (uint64_t{1} << 31))
      return reader_.Fail(WorkbookError::Damaged, "shared strings past 2 GiB");
    if (plain)
      table_.AddPlain(text);
    else
      table_.Add(text);
    return true;
  }

  // One item may be split by comments or runs into many texts, each under the scanner's limit;
  // the item as a whole gets the same limit, which no cell's text comes near.
  bool WithinLimit() {
    if (current_.size() <= XmlLimits().maximumTextSize) return true;
    return reader_.Fail(WorkbookError::Damaged,
                        part_ + ": shared string " + std::to_string(table_.ends.size()) + " longer than the limit");
  }

  // An item holding one plain <t> starting at window[at] (after spaces): the index past it, or
  // npos when it is of another shape or not whole in the window.
  std::size_t TakePlainItem(std::string_view window, std::size_t at) {
    while (at < window.size() && IsXmlSpace(window[at])) ++at;
    if (!HasAt(window, at, "<si>")) return npos;
    at += 4;
    if (HasAt(window, at, "<t>")) {
      at += 3;
    } else if (HasAt(window, at, "<t xml:space=\"preserve\">")) {
      at += 24;
    } else {
      return npos;
    }
    // One pass finds the end and whether the text needs more than copying.
    std::size_t end = at;
    bool plain = true;
    for (; end < window.size(); ++end) {
      const char c = window[end];
      if (c == '<' || c == '&' || c == '\r') break;
      if (c == '\0' || (c == '_' && end + 1 < window.size() && window[end + 1] == 'x')) plain = false;
    }
    if (!HasAt(window, end, "</t></si>")) return npos;
    std::string_view text = window.substr(at, end - at);
    if (!plain) {
      DecodeEscapes(text, reader_.scratch_);
      text = reader_.scratch_;
    }
    return Add(text, plain) ? end + 9 : npos;
  }

  bool OnStart(XmlScanner& xml) {
    const auto name = xml.Name();
    if (name == "si") {
      current_.clear();
      inItem_ = true;
    } else if (name == "rPh") {
      ++rubyDepth_;
    } else if (name == "t" && rubyDepth_ == 0) {
      if (!xml.ReadContent(current_)) {
        inText_ = true;
        xml.WantText(true);
      }
      return WithinLimit();
    } else if (name == "sst") {
      inTable_ = true;
      // Counts are hints only: reserving address space touches no memory until it is used.
      if (auto count = xml.Attribute("uniqueCount")) {
        uint32_t reserve = 0;
        if (ParseUnsigned(*count, reserve)) table_.ends.reserve(std::min<uint32_t>(reserve, 1 << 24));
      }
    }
    return true;
  }

  bool OnEnd(XmlScanner& xml) {
    const auto name = xml.Name();
    if (name == "t") {
      inText_ = false;
      xml.WantText(false);
    } else if (name == "rPh") {
      --rubyDepth_;
    } else if (name == "si") {
      inItem_ = false;
      DecodeEscapes(current_, reader_.scratch_);
      return Add(reader_.scratch_, false);
    }
    return true;
  }

  OoxmlReader& reader_;
  const std::string& part_;
  SharedStrings table_;
  std::string current_;  // the item being read on the event path
  int rubyDepth_ = 0;    // inside <rPh>: phonetic runs are left out
  bool inText_ = false;
  bool inTable_ = false;
  bool inItem_ = false;
};

bool OoxmlReader::ReadSharedStrings(const std::string& part, ColumnTexts& texts) {
  return SharedStringsReader(*this, part).Read(texts);
}

// ISO 8601 date-time ("2024-01-01", "2024-01-01T12:00:00", "12:00:00") to a 1900-system serial.
bool ParseIsoDate(std::string_view text, double& serial) {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0;
  double second = 0;
  auto number = [&](std::size_t at, std::size_t length, int& out) {
    return at + length <= text.size() && ParseUnsigned(text.substr(at, length), out);
  };
  std::size_t timeAt = std::string_view::npos;
  if (text.size() >= 10 && text[4] == '-' && text[7] == '-') {
    if (!number(0, 4, year) || !number(5, 2, month) || !number(8, 2, day)) return false;
    if (text.size() > 10) {
      if (text[10] != 'T' && text[10] != ' ') return false;
      timeAt = 11;
    }
  } else {
    timeAt = 0;
  }
  if (timeAt != std::string_view::npos) {
    if (!number(timeAt, 2, hour) || text.size() < timeAt + 5 || text[timeAt + 2] != ':' ||
        !number(timeAt + 3, 2, minute))
      return false;
    if (text.size() >= timeAt + 8 && text[timeAt + 5] == ':') {
      std::string_view rest = text.substr(timeAt + 6);
      while (!rest.empty() && (rest.back() == 'Z' || rest.back() == 'z')) rest.remove_suffix(1);
      auto result = std::from_chars(rest.data(), rest.data() + rest.size(), second);
      if (result.ec != std::errc()) return false;
    }
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second < 0 ||
      second >= 61)
    return false;
  // Days from civil, counted from the OLE day 0 (1899/12/30).
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yearOfEra = static_cast<unsigned>(y - era * 400);
  const unsigned dayOfYear = (153 * static_cast<unsigned>(month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const long long days = static_cast<long long>(era) * 146097 + dayOfEra - 719468 + 25569;
  serial = static_cast<double>(days) + (hour * 3600 + minute * 60 + second) / 86400.0;
  return true;
}

// Column A's cell into the column: a shared string by its number, any other value as its text.
bool OoxmlReader::StoreCell(ColumnTexts& texts, uint32_t rowNumber, std::string_view type, uint32_t style,
                            std::string_view value) {
  if (type != "s") {
    texts.Set(rowNumber - 1, CellText(type, style, value));
    return true;
  }
  value = Trim(value);
  // <v/>, <v></v> or no <v>: writers leave a shared-string cell so, and it reads as empty, as an
  // empty number does.
  if (value.empty()) {
    texts.Set(rowNumber - 1, {});
    return true;
  }
  // An index past the table names no text: the application reports such a workbook as damaged
  // rather than guess the cell, and an empty row here would drop a name without a word.
  uint32_t index;
  if (!ParseUnsigned(value, index) || index >= texts.SharedCount())
    return Fail(WorkbookError::Damaged, "cell A" + std::to_string(rowNumber) + ": shared string " +
                                            std::string(value.substr(0, 20)) + " not in the table");
  texts.SetShared(rowNumber - 1, index);
  return true;
}

Text OoxmlReader::CellText(std::string_view type, uint32_t style, std::string_view value) {
  const bool dateStyle = style < dateStyles_.size() && dateStyles_[style];
  if (type == "str" || type == "inlineStr") {
    DecodeEscapes(value, scratch_);
    return StringCellText(scratch_);
  }
  if (type == "e") return {};
  value = Trim(value);
  if (type == "b") {
    if (value == "1" || value == "true") return BooleanCellText(true);
    if (value == "0" || value == "false") return BooleanCellText(false);
    return {};
  }
  double number;
  if (type == "d") {
    if (!ParseIsoDate(value, number)) return {};
    // Dates stored as text are already in the 1900 count.
    return dateStyle ? DateCellText(number, false) : NumberCellText(date1904_ ? number - 1462 : number);
  }
  if (value.empty()) return {};
  auto result = std::from_chars(value.data(), value.data() + value.size(), number);
  if (result.ec != std::errc() || result.ptr != value.data() + value.size()) return {};
  return dateStyle ? DateCellText(number, date1904_) : NumberCellText(number);
}

// The first sheet's part, worksheet (ECMA-376 Part 1, 18.3.1.99): sheetData (18.3.1.80) holds
// rows (row, 18.3.1.73) of cells (c, 18.3.1.4). Every cell counts for the used range; only column
// A's values are kept. Rows of the usual shape are taken whole from the scanner's buffer
// (TakeUsualRow); any other row goes through the scanner's events (OnStart, OnText, OnEnd). Both
// paths end in CountCell and StoreCell, which keeps their columns the same.
class OoxmlReader::SheetReader {
 public:
  SheetReader(OoxmlReader& reader, const std::string& part, FirstSheetColumn& column)
      : reader_(reader), part_(part), column_(column) {}

  bool Read() {
    return reader_.ScanPart(
        part_,
        [&](XmlScanner& xml, XmlScanner::Event event) {
          if (event == XmlScanner::Event::Text) return OnText(xml);
          if (event == XmlScanner::Event::StartElement) return OnStart(xml);
          if (event == XmlScanner::Event::EndElement && inSheetData_) return OnEnd(xml);
          return true;
        },
        [&](XmlScanner& xml) {
          if (inSheetData_ && !inRow_)
            TakeFromWindow(xml,
                           [&](std::string_view window, std::size_t at) { return TakeUsualRow(window, at); });
        });
  }

 private:
  static constexpr auto npos = std::string_view::npos;

  // Counts the cell at (columnNumber, cellRow_) for the used range; false for a cell past the
  // sheet's size, which is dropped.
  bool CountCell(uint32_t columnNumber) {
    if (cellRow_ == 0 || cellRow_ > kMaximumRows || columnNumber > kMaximumColumns) return false;
    if (cellRow_ > static_cast<uint32_t>(column_.lastUsedRow))
      column_.lastUsedRow = static_cast<int32_t>(cellRow_);
    return true;
  }

  // The usual shape: plain attributes, and column A holding at most a formula and a <v> without
  // references. Takes the row starting at window[at] (after spaces) and returns the index past
  // it, or npos when the row is not of that shape or not whole in the window.
  std::size_t TakeUsualRow(std::string_view window, std::size_t at) {
    while (at < window.size() && IsXmlSpace(window[at])) ++at;
    if (window.size() - at < 6 || !HasAt(window, at, "<row")) return npos;
    if (!IsXmlSpace(window[at + 4]) && window[at + 4] != '>' && window[at + 4] != '/') return npos;
    bool selfClosing;
    uint32_t rowNumber = row_ + 1;
    bool plain = true;
    std::size_t afterTag =
        ParsePlainTag(window, at + 4, selfClosing, [&](std::string_view name, std::string_view text) {
          if (name == "r" && !ParseUnsigned(text, rowNumber)) plain = false;
        });
    if (afterTag == npos || !plain) return npos;
    if (selfClosing) {
      row_ = rowNumber;
      return afterTag;
    }
    at = afterTag;
    while (at < window.size() && IsXmlSpace(window[at])) ++at;
    UsualCell cell;
    cell.row = rowNumber;
    std::size_t afterCell = at;
    const bool hasCell = HasAt(window, at, "<c") && at + 2 < window.size() &&
                         (IsXmlSpace(window[at + 2]) || window[at + 2] == '>' || window[at + 2] == '/');
    if (hasCell) {
      afterCell = TakeUsualCell(window, at + 2, cell);
      if (afterCell == npos) return npos;
    } else if (!HasAt(window, at, "</")) {
      return npos;  // some other child first: the event path decides
    }
    const std::size_t rowEnd = FindRowEnd(window, afterCell, hasCell);
    if (rowEnd == npos) return npos;
    if (!hasCell) {
      row_ = rowNumber;
      return rowEnd;
    }
    cellRow_ = cell.row;
    CountCell(cell.column);
    if (cell.column == 1) {
      // The usual cell: a shared string's index in plain digits, taken without the general
      // conversion (which gives the same text, and tells what is wrong with any other).
      uint32_t index = 0;
      bool plainIndex =
          cell.type.size() == 1 && cell.type[0] == 's' && !cell.content.empty() && cell.content.size() <= 9;
      for (std::size_t i = 0; plainIndex && i < cell.content.size(); ++i) {
        const char digit = cell.content[i];
        plainIndex = digit >= '0' && digit <= '9';
        index = index * 10 + static_cast<uint32_t>(digit - '0');
      }
      if (plainIndex && index < column_.texts.SharedCount())
        column_.texts.SetShared(cellRow_ - 1, index);
      else if (!reader_.StoreCell(column_.texts, cellRow_, cell.type, cell.style, cell.content))
        return npos;
    }
    row_ = cellRow_;
    return rowEnd;
  }

  // A row's first cell as the usual path takes it.
  struct UsualCell {
    uint32_t column = 1;
    uint32_t row = 0;
    std::string_view type = "n";
    uint32_t style = 0;
    std::string_view content;  // column A's <v>, as written
  };

  // The cell whose name ends at window[at]: its attributes and, in column A, its formula and
  // value. The index past what was taken (the start tag, or column A's whole cell), or npos.
  std::size_t TakeUsualCell(std::string_view window, std::size_t at, UsualCell& cell) {
    bool plain = true;
    bool closed;
    at = ParsePlainTag(window, at, closed, [&](std::string_view name, std::string_view text) {
      if (name == "r")
        ParseCellReference(text, cell.column, cell.row);
      else if (name == "t")
        cell.type = text;
      else if (name == "s" && !ParseUnsigned(text, cell.style))
        plain = false;
    });
    if (at == npos || !plain) return npos;
    if (cell.row == 0 || cell.row > kMaximumRows || cell.column > kMaximumColumns) return npos;
    if (cell.column != 1 || closed) return at;
    // Formula (f, 18.3.1.40), self-closing or with its text: its cached value follows.
    if (HasAt(window, at, "<f")) {
      bool formulaClosed;
      std::size_t past =
          ParsePlainTag(window, at + 2, formulaClosed, [](std::string_view, std::string_view) {});
      if (past == npos) return npos;
      if (!formulaClosed) {
        past = window.find("</f>", past);
        if (past == npos) return npos;
        past += 4;
      }
      at = past;
    }
    // Cell value (v, 18.3.1.96).
    if (HasAt(window, at, "<v>")) {
      std::size_t end = at + 3;
      while (end < window.size() && window[end] != '<') ++end;
      if (!HasAt(window, end, "</v></c>")) return npos;
      cell.content = window.substr(at + 3, end - at - 3);
      if (cell.content.find_first_of("&\r") != npos) return npos;
      return end + 8;
    }
    if (HasAt(window, at, "</c>")) return at + 4;
    return npos;
  }

  // The index past the row's end tag, searched from `from`; npos when it is not in the window,
  // or a comment, CDATA or instruction comes first, or (with no cell) any other tag does.
  static std::size_t FindRowEnd(std::string_view window, std::size_t from, bool hasCell) {
    std::size_t close = from;
    for (;;) {
      while (close < window.size() && window[close] != '<') ++close;
      if (close + 6 > window.size()) return npos;
      const char next = window[close + 1];
      if (next == '!' || next == '?') return npos;
      if (next == '/' && HasAt(window, close + 2, "row>")) return close + 6;
      if (!hasCell) return npos;  // an end tag that is not the row's
      ++close;
    }
  }

  bool OnText(XmlScanner& xml) {
    if (!inValue_) return true;
    // Split by comments, a value could otherwise grow past the scanner's limit on one text.
    value_ += xml.Text();
    return value_.size() <= XmlLimits().maximumTextSize ||
           reader_.Fail(WorkbookError::Damaged,
                        part_ + ": cell A" + std::to_string(cellRow_) + " longer than the limit");
  }

  bool OnStart(XmlScanner& xml) {
    const auto name = xml.Name();
    if (!inSheetData_) {
      inSheetData_ = name == "sheetData";
      if (name == "dimension") ReserveFromDimension(xml);
      return true;
    }
    if (name == "c") return OnCellStart(xml);
    if (name == "row") {
      ++row_;
      if (auto number = xml.Attribute("r")) ParseUnsigned(*number, row_);
      lastColumn_ = 0;
      inRow_ = true;
    } else if (inColumnA_) {
      if (name == "rPh") {
        ++rubyDepth_;
      } else if ((name == "v" || name == "t") && rubyDepth_ == 0) {
        if (!xml.ReadContent(value_)) {
          inValue_ = true;  // mixed content: the rest comes as events
          xml.WantText(true);
        }
      }
    }
    return true;
  }

  // Dimension (18.3.1.35): not trusted for the count, only as a hint for the room column A takes.
  void ReserveFromDimension(XmlScanner& xml) {
    auto reference = xml.Attribute("ref");
    if (!reference) return;
    const auto colon = reference->find(':');
    uint32_t columns = 0, rows = 0;
    ParseCellReference(colon == std::string_view::npos ? *reference : reference->substr(colon + 1), columns,
                       rows);
    column_.texts.Reserve(std::min(rows, kMaximumRows), 0, 0);
  }

  bool OnCellStart(XmlScanner& xml) {
    // A cell without r takes the next column, a row without r the next row.
    uint32_t columnNumber = lastColumn_ + 1;
    cellRow_ = row_;
    if (auto reference = xml.Attribute("r")) ParseCellReference(*reference, columnNumber, cellRow_);
    row_ = cellRow_;
    lastColumn_ = columnNumber;
    if (!CountCell(columnNumber)) return true;
    if (columnNumber != 1) {
      // Cells come in column order, so nothing after this one is in column A and the row is
      // already counted: skip the cell and the rest of its row unread.
      if (xml.SkipRest() && inRow_ && xml.SkipRest()) inRow_ = false;
      return true;
    }
    inColumnA_ = true;
    type_.assign(xml.Attribute("t").value_or("n"));
    style_ = 0;
    if (auto s = xml.Attribute("s")) ParseUnsigned(*s, style_);
    value_.clear();
    return true;
  }

  bool OnEnd(XmlScanner& xml) {
    const auto name = xml.Name();
    if (name == "c" && inColumnA_) {
      inColumnA_ = false;
      if (!reader_.StoreCell(column_.texts, cellRow_, type_, style_, value_)) return false;
      if (inRow_ && xml.SkipRest()) inRow_ = false;
    } else if (name == "v" || name == "t") {
      inValue_ = false;
      xml.WantText(false);
    } else if (name == "rPh") {
      --rubyDepth_;
    } else if (name == "row") {
      inRow_ = false;
    } else if (name == "sheetData") {
      return false;  // nothing after it is read
    }
    return true;
  }

  OoxmlReader& reader_;
  const std::string& part_;
  FirstSheetColumn& column_;
  bool inSheetData_ = false;
  bool inRow_ = false;
  uint32_t row_ = 0;
  uint32_t lastColumn_ = 0;
  uint32_t cellRow_ = 0;
  // Column A's cell on the event path.
  bool inColumnA_ = false;
  int rubyDepth_ = 0;  // inside <rPh>: phonetic runs are left out
  bool inValue_ = false;
  std::string type_;
  uint32_t style_ = 0;
  std::string value_;
};

bool OoxmlReader::ReadSheet(const std::string& part, FirstSheetColumn& column) {
  return SheetReader(*this, part, column).Read();
}

WorkbookReadResult OoxmlReader::Read() {
  WorkbookReadResult result;
  auto failed = [&]() {
    result.ok = false;
    result.column = {};
    result.failure = failure_;
    return result;
  };
  ZipFailure zipFailure;
  archive_ = ZipArchive::Open(file_, zipFailure);
  if (!archive_) {
    Fail(ToWorkbookFailure(zipFailure));
    return failed();
  }

  std::vector<Relationship> packageRelationships;
  if (!ReadRelationships("_rels/.rels", packageRelationships)) return failed();
  std::string workbookPart;
  for (const auto& relationship : packageRelationships)
    if (EndsWith(relationship.type, "/officeDocument")) {
      workbookPart = ResolveTarget("", relationship.target);
      break;
    }
  if (workbookPart.empty()) {
    Fail(WorkbookError::UnknownFormat, "no office document in the package");
    return failed();
  }
  if (EndsWith(workbookPart, ".bin")) {
    Fail(WorkbookError::Unsupported, "a binary workbook (.xlsb)");
    return failed();
  }

  std::string firstSheetId;
  if (!ReadWorkbook(workbookPart, firstSheetId)) return failed();
  std::vector<Relationship> workbookRelationships;
  if (!ReadRelationships(RelationshipsPartOf(workbookPart), workbookRelationships)) return failed();
  const std::string folder = FolderOf(workbookPart);
  std::string sheetPart, stylesPart, sharedStringsPart;
  for (const auto& relationship : workbookRelationships) {
    if (!firstSheetId.empty() && relationship.id == firstSheetId && sheetPart.empty())
      sheetPart = ResolveTarget(folder, relationship.target);
    else if (EndsWith(relationship.type, "/styles") && stylesPart.empty())
      stylesPart = ResolveTarget(folder, relationship.target);
    else if (EndsWith(relationship.type, "/sharedStrings") && sharedStringsPart.empty())
      sharedStringsPart = ResolveTarget(folder, relationship.target);
  }
  // A workbook without sheets reads as an empty sheet.
  if (sheetPart.empty()) {
    if (!firstSheetId.empty()) {
      Fail(WorkbookError::Damaged, "the first sheet's relationship is missing");
      return failed();
    }
    result.ok = true;
    return result;
  }
  if (!stylesPart.empty() && !ReadStyles(stylesPart)) return failed();
  if (!sharedStringsPart.empty() && !ReadSharedStrings(sharedStringsPart, result.column.texts))
    return failed();
  if (!ReadSheet(sheetPart, result.column)) return failed();
  if (result.column.texts.Overflowed()) {
    Fail(WorkbookError::Damaged, "more text than a column holds");
    return failed();
  }
  result.ok = true;
  return result;
}

}  // namespace

WorkbookReadResult ReadOoxmlFirstSheetColumn(const ReadOnlyFile& file) {
  // Sizes are bounded before anything is allocated, but memory may still run out on a small
  // machine: that is this workbook's failure, not the program's.
  try {
    OoxmlReader reader(file);
    return reader.Read();
  } catch (const std::bad_alloc&) {
    return {false, {}, {WorkbookError::Damaged, "out of memory"}};
  } catch (const std::exception& error) {
    return {false, {}, {WorkbookError::Damaged, error.what()}};
  }
}

}  // namespace morvane
