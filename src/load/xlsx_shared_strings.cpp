// The .xlsx shared strings: the table read once and handed to the column as its shared texts,
// converted a batch at a time as it is read, so that little more than the column's copy is held.
#include <algorithm>
#include <cstring>

#include "load/cell_text.h"
#include "load/xlsx_reader.h"
#include "services/text_encoding.h"

namespace morvane::ooxml {

// Shared strings, sst (ECMA-376 Part 1, 18.4.9): each si (18.4.8) is its t, or its runs' t joined,
// phonetic runs (rPh, 18.4.6) left out. Items holding one plain t are taken whole from the
// scanner's buffer (TakePlainItem); any other goes through the scanner's events. Both end in Add.
class OoxmlReader::SharedStringsReader {
 public:
  SharedStringsReader(OoxmlReader& reader, const std::string& part) : reader_(reader), part_(part) {}

  // The table, converted to texts, into the column as its shared texts.
  bool Read(ColumnTexts& texts) {
    texts_ = &texts;
    const bool ok = reader_.ScanPart(
        part_,
        [&](XmlScanner& xml, XmlScanner::Event event) {
          if (event != XmlScanner::Event::Text && !InSpreadsheetNamespace(xml.Namespace())) return true;
          if (event == XmlScanner::Event::StartElement) return OnStart(xml);
          if (event == XmlScanner::Event::EndElement) return OnEnd(xml);
          if (event == XmlScanner::Event::Text && inText_) {
            current_ += xml.Text();
            return WithinLimit();
          }
          return true;
        },
        [&](XmlScanner& xml) {
          if (inTable_ && !inItem_ && fastPath_)
            TakeFromWindow(
                xml, [&](std::string_view window, std::size_t at) { return TakePlainItem(window, at); });
        });
    if (!ok || !Flush()) return false;
    current_ = {};
    reader_.scratch_ = {};
    return true;
  }

 private:
  static constexpr auto npos = std::string_view::npos;

  // Items wait in a batch, joined by NUL, for one conversion to serve many; a row holding a shared
  // string then takes its number, never a copy of it.
  bool Add(std::string_view text, bool plain) {
    // A text never holds NUL; dropping it here also keeps the batch's separators unique.
    if (plain || text.find('\0') == std::string_view::npos) {
      batch_.append(text);
    } else {
      for (char c : text)
        if (c != '\0') batch_.push_back(c);
    }
    batch_.push_back('\0');
    ++count_;
    return batch_.size() < kBatchBytes || Flush();
  }

  bool Flush() {
    if (IsAscii(batch_)) {
      std::string_view rest = batch_;
      for (std::size_t nul; (nul = rest.find('\0')) != npos; rest.remove_prefix(nul + 1))
        texts_->AddShared(rest.substr(0, nul));
    } else {
      StringCellTexts(batch_, [&](std::string_view text) { texts_->AddShared(text); });
    }
    batch_.clear();
    // Refused as soon as the table is past what a column holds, not at the table's end.
    if (texts_->Overflowed())
      return reader_.Fail(WorkbookError::Damaged, OoxmlError::ColumnTooLarge, "shared strings past what a column holds");
    return true;
  }

  // One item may be split by comments or runs into many texts, each under the scanner's limit;
  // the item as a whole gets the same limit, which no cell's text comes near.
  bool WithinLimit() {
    if (current_.size() <= XmlLimits().maximumTextSize) return true;
    return reader_.Fail(
        WorkbookError::Damaged, OoxmlError::TextTooLong,
        part_ + ": shared string " + std::to_string(count_) + " longer than the limit");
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
      fastPath_ = InSpreadsheetNamespace(xml.DefaultNamespace());
      // Counts are hints only: reserving address space touches no memory until it is used.
      if (auto count = xml.Attribute("uniqueCount")) {
        uint32_t reserve = 0;
        if (ParseUnsigned(*count, reserve)) texts_->Reserve(0, std::min<uint32_t>(reserve, 1 << 24), 0);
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

  static constexpr std::size_t kBatchBytes = 1 << 20;

  OoxmlReader& reader_;
  const std::string& part_;
  ColumnTexts* texts_ = nullptr;
  std::string batch_;      // items not yet converted, each followed by NUL
  std::size_t count_ = 0;  // items read
  std::string current_;  // the item being read on the event path
  int rubyDepth_ = 0;    // inside <rPh>: phonetic runs are left out
  bool inText_ = false;
  std::size_t textStart_ = 0;    // where the <t> being read begins in current_
  bool textPreserves_ = false;   // whether it keeps its spaces at both ends
  bool tablePreserves_ = false;  // whether sst's content does, for the fast path
  bool fastPath_ = false;        // whether sst's unprefixed elements are SpreadsheetML's
  bool inTable_ = false;
  bool inItem_ = false;
};

bool OoxmlReader::ReadSharedStrings(const std::string& part, ColumnTexts& texts) {
  return SharedStringsReader(*this, part).Read(texts);
}

}  // namespace morvane::ooxml
