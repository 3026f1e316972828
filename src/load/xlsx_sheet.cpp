// The .xlsx first sheet, streamed for column A and the used range's last row.
#include <algorithm>

#include "load/xlsx_reader.h"

namespace morvane::ooxml {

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
          if (!InSpreadsheetNamespace(xml.Namespace())) return true;  // an extension's
          if (event == XmlScanner::Event::StartElement) return OnStart(xml);
          if (event == XmlScanner::Event::EndElement && inSheetData_) return OnEnd(xml);
          return true;
        },
        [&](XmlScanner& xml) {
          if (inSheetData_ && !inRow_ && fastPath_)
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
    uint32_t rowNumber = NextRow(row_);
    bool plain = true;
    std::size_t afterTag =
        ParsePlainTag(window, at + 4, selfClosing, [&](std::string_view name, std::string_view text) {
          if (name == "r" && !ParseRowNumber(text, rowNumber)) plain = false;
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
    // A row whose first cell is not in column A may still hold column A further on.
    const std::size_t rowEnd = FindRowEnd(window, afterCell, hasCell, hasCell && cell.column != 1);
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
      if (plainIndex && !cell.shape.formula && index < column_.texts.SharedCount()) {
        column_.texts.SetShared(cellRow_ - 1, index);
        if (!reader_.WithinColumnBound(column_.texts)) return npos;
      } else if (!reader_.StoreCell(column_.texts, cellRow_, cell.type, cell.style, cell.content, cell.shape))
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
    CellShape shape;
  };

  // The cell whose name ends at window[at]: its attributes and, in column A, its formula and
  // value. The index past what was taken (the start tag, or column A's whole cell), or npos.
  [[gnu::always_inline]] std::size_t TakeUsualCell(std::string_view window, std::size_t at, UsualCell& cell) {
    bool plain = true;
    bool closed;
    at = ParsePlainTag(window, at, closed, [&](std::string_view name, std::string_view text) {
      if (name == "r") {
        const CellReference reference = ParseCellReference(text);
        if (!reference.wellFormed) plain = false;
        if (reference.hasColumn) cell.column = reference.column;
        if (reference.hasRow) cell.row = reference.row;
      } else if (name == "t")
        cell.type = text;
      else if (name == "s" && !ParseUnsigned(text, cell.style))
        plain = false;
    });
    if (at == npos || !plain) return npos;
    if (cell.row == 0 || cell.row > kMaximumRows || cell.column > kMaximumColumns) return npos;
    if (cell.column != 1 || closed) return at;
    // Formula (f, 18.3.1.40), self-closing or with its text: its cached value follows.
    if (HasAt(window, at, "<f")) {
      cell.shape.formula = true;
      bool formulaClosed;
      std::size_t past =
          ParsePlainTag(window, at + 2, formulaClosed, [](std::string_view, std::string_view) {});
      if (past == npos) return npos;
      if (!formulaClosed) {
        past = window.find('<', past);
        if (!HasAt(window, past, "</f>")) return npos;
        past += 4;
      }
      at = past;
    }
    // Cell value (v, 18.3.1.96).
    if (HasAt(window, at, "<v>")) {
      std::size_t end = at + 3;
      while (end < window.size() && window[end] != '<') ++end;
      if (!HasAt(window, end, "</v></c>")) return npos;
      cell.shape.value = true;
      cell.content = window.substr(at + 3, end - at - 3);
      if (cell.content.find_first_of("&\r") != npos) return npos;
      if (!preserveSpace_) cell.content = Trim(cell.content);
      return end + 8;
    }
    if (HasAt(window, at, "</c>")) return at + 4;
    return npos;
  }

  // The index past the row's end tag, searched from `from`; npos when it is not in the window,
  // or a comment, CDATA or instruction comes first, or (with no cell) any other tag does, or
  // (seeking column A) a cell that may be in column A does, or the elements on the way do not
  // close as they opened (the event path then says where).
  [[gnu::always_inline]] static std::size_t FindRowEnd(std::string_view window, std::size_t from, bool hasCell,
                                                       bool seekColumnA) {
    std::string_view open[4];  // the elements open inside the row: a cell, its value, a run
    std::size_t depth = 0;
    std::size_t close = from;
    for (;;) {
      while (close < window.size() && window[close] != '<') ++close;
      if (close + 6 > window.size()) return npos;
      const char next = window[close + 1];
      if (next == '!' || next == '?') return npos;
      if (next == '/') {
        if (depth == 0) return HasAt(window, close + 2, "row>") ? close + 6 : npos;
        const std::string_view name = open[depth - 1];
        if (!HasAt(window, close + 2 + name.size(), ">") || window.compare(close + 2, name.size(), name) != 0)
          return npos;
        --depth;
        close += 3 + name.size();
        continue;
      }
      if (!hasCell) return npos;  // a tag other than the row's end
      std::size_t nameEnd = close + 1;
      while (nameEnd < window.size() && !IsXmlSpace(window[nameEnd]) && window[nameEnd] != '/' &&
             window[nameEnd] != '>')
        ++nameEnd;
      const std::string_view name = window.substr(close + 1, nameEnd - close - 1);
      if (seekColumnA && name == "c") {
        // A cell without r follows the one before it, so only a reference can name column A.
        bool maybeColumnA = false;
        bool selfClosing;
        const std::size_t past =
            ParsePlainTag(window, nameEnd, selfClosing, [&](std::string_view attribute, std::string_view text) {
              if (attribute == "r") {
                const CellReference reference = ParseCellReference(text);
                maybeColumnA = !reference.wellFormed || reference.column <= 1;
              }
            });
        if (past == npos || maybeColumnA) return npos;
      }
      // The tag's end, outside quotes.
      std::size_t end = nameEnd;
      char quote = 0;
      for (; end < window.size(); ++end) {
        const char c = window[end];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      if (end >= window.size() || name.empty()) return npos;
      if (window[end - 1] != '/') {
        if (depth == std::size(open)) return npos;
        open[depth++] = name;
      }
      close = end + 1;
    }
  }

  bool OnText(XmlScanner& xml) {
    if (!inValue_) return true;
    // Split by comments, a value could otherwise grow past the scanner's limit on one text.
    value_ += xml.Text();
    return value_.size() <= XmlLimits().maximumTextSize ||
           reader_.Fail(WorkbookError::Damaged, OoxmlError::TextTooLong,
                        part_ + ": cell A" + std::to_string(cellRow_) + " longer than the limit");
  }

  bool OnStart(XmlScanner& xml) {
    const auto name = xml.Name();
    if (!inSheetData_) {
      inSheetData_ = name == "sheetData";
      preserveSpace_ = xml.PreserveSpace();
      fastPath_ = InSpreadsheetNamespace(xml.DefaultNamespace());
      if (name == "dimension") ReserveFromDimension(xml);
      return true;
    }
    if (name == "c") return OnCellStart(xml);
    if (name == "row") {
      row_ = NextRow(row_);
      if (auto number = xml.Attribute("r"); number && !ParseRowNumber(*number, row_))
        return reader_.Fail(WorkbookError::Damaged, OoxmlError::MalformedRowNumber, part_ + ": row number \"" +
                                                        std::string(number->substr(0, 20)) + "\" is not a number");
      lastColumn_ = 0;
      columnASeen_ = false;
      inRow_ = true;
    } else if (inColumnA_) {
      if (name == "rPh") {
        ++rubyDepth_;
      } else if (name == "f") {
        shape_.formula = true;
      } else if ((name == "v" || name == "t") && rubyDepth_ == 0) {
        if (name == "v") shape_.value = true;
        textStart_ = value_.size();
        textPreserves_ = xml.PreserveSpace();
        if (xml.ReadContent(value_)) {
          if (!textPreserves_) TrimTextElement(value_, textStart_);
        } else {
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
    const CellReference last =
        ParseCellReference(colon == std::string_view::npos ? *reference : reference->substr(colon + 1));
    if (last.wellFormed) column_.texts.Reserve(std::min(last.row, kMaximumRows), 0, 0);
  }

  bool OnCellStart(XmlScanner& xml) {
    // A cell opened inside column A's cell (fuzz_ooxml/cell_inside_cell) ends what was read of
    // that one: its end tag must not store a value at the inner cell's row.
    inColumnA_ = false;
    // A cell without r takes the next column, a row without r the next row.
    uint32_t columnNumber = std::min(lastColumn_ + 1, kMaximumColumns + 1);
    cellRow_ = row_;
    if (auto text = xml.Attribute("r")) {
      const CellReference reference = ParseCellReference(*text);
      if (!reference.wellFormed)
        return reader_.Fail(WorkbookError::Damaged, OoxmlError::MalformedCellReference,
                            part_ + ": cell reference \"" + std::string(text->substr(0, 20)) + "\" is malformed");
      if (reference.hasColumn) columnNumber = reference.column;
      if (reference.hasRow) cellRow_ = reference.row;
    }
    row_ = cellRow_;
    lastColumn_ = columnNumber;
    if (!CountCell(columnNumber)) return true;
    if (columnNumber != 1) {
      // The row is counted; column A may still come later in it (writers put cells in column
      // order, but openpyxl reads A wherever it stands), unless it came already.
      if (xml.SkipRest() && inRow_ && columnASeen_ && xml.SkipRest()) inRow_ = false;
      return true;
    }
    columnASeen_ = true;
    inColumnA_ = true;
    type_.assign(xml.Attribute("t").value_or("n"));
    style_ = 0;
    if (auto s = xml.Attribute("s")) ParseUnsigned(*s, style_);
    value_.clear();
    shape_ = {};
    return true;
  }

  bool OnEnd(XmlScanner& xml) {
    const auto name = xml.Name();
    if (name == "c" && inColumnA_) {
      inColumnA_ = false;
      if (!reader_.StoreCell(column_.texts, cellRow_, type_, style_, value_, shape_)) return false;
      if (inRow_ && xml.SkipRest()) inRow_ = false;
    } else if (name == "v" || name == "t") {
      if (inValue_ && !textPreserves_) TrimTextElement(value_, textStart_);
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
  bool columnASeen_ = false;  // in the current row, on the event path
  uint32_t row_ = 0;  // never past kMaximumRows + 1, so that the next row cannot wrap
  uint32_t lastColumn_ = 0;
  uint32_t cellRow_ = 0;
  // Column A's cell on the event path.
  bool inColumnA_ = false;
  int rubyDepth_ = 0;  // inside <rPh>: phonetic runs are left out
  bool inValue_ = false;
  std::size_t textStart_ = 0;   // where the text element being read begins in value_
  bool textPreserves_ = false;  // whether it keeps its spaces at both ends
  bool preserveSpace_ = false;  // whether sheetData's content does, for the fast path
  // Whether an unprefixed element in sheetData is in SpreadsheetML's namespace, as the fast path
  // takes it.
  bool fastPath_ = false;
  std::string type_;
  CellShape shape_;
  uint32_t style_ = 0;
  std::string value_;
};

bool OoxmlReader::ReadSheet(const std::string& part, FirstSheetColumn& column) {
  return SheetReader(*this, part, column).Read();
}

}  // namespace morvane::ooxml
