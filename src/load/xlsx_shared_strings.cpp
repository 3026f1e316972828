// The .xlsx shared strings: the table read once, converted to texts, and handed to the
// column as its shared texts.
#include <algorithm>
#include <cstring>

#include "load/cell_text.h"
#include "load/xlsx_reader.h"
#include "services/text_encoding.h"

namespace morvane::ooxml {
namespace {

// Shared strings in one buffer, texts once read.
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

// Converts the table to texts. ASCII texts stay as they are; the others are converted in batches
// joined by NUL. In place when no text grew; a character can take more bytes in GB18030 than in
// UTF-8 (Thai three to four, U+0080-U+07FF two to four), and then the table is laid anew.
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
  bool grew = false;
  for (std::size_t next = 0; next < others.size(); ++next)
    grew = grew || converted[next].size() > table.At(others[next]).size();
  std::string laidAnew;
  if (grew) {
    std::size_t size = table.bytes.size();
    for (std::size_t next = 0; next < others.size(); ++next)
      size = size - table.At(others[next]).size() + converted[next].size();
    laidAnew.resize(size);
  }
  char* const out = grew ? laidAnew.data() : table.bytes.data();
  std::size_t write = 0, next = 0;
  uint32_t begin = 0;
  for (std::size_t i = 0; i < table.ends.size(); ++i) {
    const uint32_t end = table.ends[i];
    std::string_view text(table.bytes.data() + begin, end - begin);
    if (next < others.size() && others[next] == i) text = converted[next++];
    std::memmove(out + write, text.data(), text.size());
    write += text.size();
    begin = end;
    table.ends[i] = static_cast<uint32_t>(write);
  }
  if (grew)
    table.bytes = std::move(laidAnew);
  else
    table.bytes.resize(write);
}

}  // namespace

// Shared strings, sst (ECMA-376 Part 1, 18.4.9): each si (18.4.8) is its t, or its runs' t joined,
// phonetic runs (rPh, 18.4.6) left out. Items holding one plain t are taken whole from the
// scanner's buffer (TakePlainItem); any other goes through the scanner's events. Both end in Add.
class OoxmlReader::SharedStringsReader {
 public:
  SharedStringsReader(OoxmlReader& reader, const std::string& part) : reader_(reader), part_(part) {}

  // The table, converted to texts, into the column as its shared texts.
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
            TakeFromWindow(
                xml, [&](std::string_view window, std::size_t at) { return TakePlainItem(window, at); });
        });
    if (!ok) return false;
    current_ = {};
    reader_.scratch_ = {};
    ConvertSharedStrings(table_);
    // Into the column once: a row holding a shared string takes its number, never a copy of it.
    texts.Reserve(0, table_.ends.size(), table_.bytes.size());
    for (std::size_t i = 0; i < table_.ends.size(); ++i) texts.AddShared(table_.At(i));
    if (texts.Overflowed())
      return reader_.Fail(WorkbookError::Damaged, OoxmlError::ColumnTooLarge, "shared strings past what a column holds");
    return true;
  }

 private:
  static constexpr auto npos = std::string_view::npos;

  bool Add(std::string_view text, bool plain) {
    if (table_.bytes.size() + text.size() > (uint64_t{1} << 31))
      return reader_.Fail(WorkbookError::Damaged, OoxmlError::ColumnTooLarge, "shared strings past 2 GiB");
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
    return reader_.Fail(
        WorkbookError::Damaged, OoxmlError::TextTooLong,
        part_ + ": shared string " + std::to_string(table_.ends.size()) + " longer than the limit");
  }

  // An item holding one plain <t> starting at window[at] (after spaces): the index past it, or
  // npos when it is of another shape or not whole in the window.
  std::size_t TakePlainItem(std::string_view window, std::size_t at) {
    while (at < window.size() && IsXmlSpace(window[at])) ++at;
    if (!HasAt(window, at, "<si>")) return npos;
    at += 4;
    bool preserve = tablePreserves_;
    if (HasAt(window, at, "<t>")) {
      at += 3;
    } else if (HasAt(window, at, "<t xml:space=\"preserve\">")) {
      at += 24;
      preserve = true;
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
    if (!preserve) text = Trim(text);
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
      textStart_ = current_.size();
      textPreserves_ = xml.PreserveSpace();
      if (xml.ReadContent(current_)) {
        if (!textPreserves_) TrimTextElement(current_, textStart_);
      } else {
        inText_ = true;
        xml.WantText(true);
      }
      return WithinLimit();
    } else if (name == "sst") {
      inTable_ = true;
      tablePreserves_ = xml.PreserveSpace();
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
      if (inText_ && !textPreserves_) TrimTextElement(current_, textStart_);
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
  std::size_t textStart_ = 0;    // where the <t> being read begins in current_
  bool textPreserves_ = false;   // whether it keeps its spaces at both ends
  bool tablePreserves_ = false;  // whether sst's content does, for the fast path
  bool inTable_ = false;
  bool inItem_ = false;
};

bool OoxmlReader::ReadSharedStrings(const std::string& part, ColumnTexts& texts) {
  return SharedStringsReader(*this, part).Read(texts);
}

}  // namespace morvane::ooxml
