// The .xlsx/.xlsm reader: the package's relationships to the first sheet, the workbook and styles
// parts, and the cells' texts; the shared strings and the sheet have files of their own.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "load/cell_text.h"
#include "load/workbook.h"
#include "load/xlsx_reader.h"
#include "services/text_encoding.h"
#include "services/paths.h"

namespace morvane {
namespace ooxml {
namespace {

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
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

// Part names are resolved without a leading "/" (ResolveTarget).
std::string FolderOf(std::string_view part) { return std::string(CutSystemPath(part, '/').folder); }

std::string RelationshipsPartOf(std::string_view part) {
  const auto cut = CutSystemPath(part, '/');
  const std::string folder = cut.folder.empty() ? std::string() : std::string(cut.folder) + "/";
  return folder + "_rels/" + std::string(cut.name) + ".rels";
}

}  // namespace

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsXmlSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsXmlSpace(text.back())) text.remove_suffix(1);
  return text;
}

void TrimTextElement(std::string& text, std::size_t from) {
  std::size_t end = text.size();
  while (end > from && IsXmlSpace(text[end - 1])) --end;
  std::size_t begin = from;
  while (begin < end && IsXmlSpace(text[begin])) ++begin;
  text.resize(end);
  text.erase(from, begin - from);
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

const ZipEntry* OoxmlReader::FindPart(const std::string& name) {
  bool duplicate = false;
  const ZipEntry* entry = archive_->Find(name, duplicate);
  // Readers differ in which of two same-named entries they take, so such a package could show
  // one list here and another elsewhere.
  if (duplicate) {
    ZipFailure twice{ZipError::DuplicateName, 0, name, name + ": two entries of this name"};
    return Fail(ToWorkbookFailure(twice)), nullptr;
  }
  if (!entry) return Fail(WorkbookError::Damaged, OoxmlError::PartMissing, "part " + name + " missing"), nullptr;
  return entry;
}

// A Relationships part (ECMA-376 Part 2, Relationships): internal targets only.
bool OoxmlReader::ReadRelationships(const std::string& part, std::vector<Relationship>& relationships) {
  return ScanPart(part, [&](XmlScanner& xml, XmlScanner::Event event) {
    if (event != XmlScanner::Event::StartElement || xml.Name() != "Relationship" ||
        xml.Namespace() != kRelationshipsNamespace)
      return true;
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
// (18.2.28), the first sheet (18.2.19) in sheets, and whether formulas are recalculated on
// opening (calcPr, 18.2.2, after sheets).
bool OoxmlReader::ReadWorkbook(const std::string& part, std::string& firstSheetId) {
  bool rootSeen = false;
  const bool ok = ScanPart(part, [&](XmlScanner& xml, XmlScanner::Event event) {
    if (event != XmlScanner::Event::StartElement) return true;
    const auto name = xml.Name();
    const bool spreadsheet = InSpreadsheetNamespace(xml.Namespace());
    if (!rootSeen) {
      rootSeen = true;
      if (name != "workbook" || !spreadsheet) return Fail(WorkbookError::Unsupported, OoxmlError::NoDocument, part + " is not a workbook part");
    } else if (!spreadsheet) {
      return true;
    } else if (name == "workbookPr") {
      if (auto value = xml.Attribute("date1904")) date1904_ = *value == "1" || *value == "true";
    } else if (name == "calcPr") {
      if (auto value = xml.Attribute("fullCalcOnLoad")) fullCalcOnLoad_ = *value == "1" || *value == "true";
    } else if (name == "sheet" && firstSheetId.empty()) {
      // The relationship id is r:id in both namespaces; "id" alone never appears on <sheet>.
      if (auto id = xml.Attribute("id")) firstSheetId = *id;
    }
    return true;
  });
  if (ok && !rootSeen) return Fail(WorkbookError::Damaged, OoxmlError::EmptyPart, part + " is empty");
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
    if (!InSpreadsheetNamespace(xml.Namespace())) return true;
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

namespace {

// ISO 8601 date-time as the file format writes it ("2024-01-01", "2024-01-01T12:00:00.5Z",
// "12:00:00") to a 1900-system serial; false for any other form and for a day that does not exist
// (2024-02-30, T24:00:00), except the 1900 system's 1900-02-29. A zone, when written, is left as
// the application leaves it.
bool ParseIsoDate(std::string_view text, double& serial) {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0;
  double second = 0;
  auto digits = [&](std::size_t at, std::size_t length, int& out) {
    if (at + length > text.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + length; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      out = out * 10 + (text[i] - '0');
    }
    return true;
  };
  // hh:mm[:ss[.fff]][Z|+hh:mm] from at to the end.
  auto time = [&](std::size_t at) {
    if (!digits(at, 2, hour) || at + 2 >= text.size() || text[at + 2] != ':' || !digits(at + 3, 2, minute))
      return false;
    at += 5;
    if (at < text.size() && text[at] == ':') {
      int whole;
      if (!digits(at + 1, 2, whole)) return false;
      at += 3;
      std::size_t end = at;
      if (end < text.size() && text[end] == '.') {
        ++end;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end == at + 1) return false;
      }
      double fraction = 0;
      if (end > at) std::from_chars(text.data() + at, text.data() + end, fraction);
      second = whole + fraction;
      at = end;
    }
    if (at == text.size() || text.substr(at) == "Z") return true;
    int zoneHour, zoneMinute;
    return (text[at] == '+' || text[at] == '-') && text.size() == at + 6 && digits(at + 1, 2, zoneHour) &&
           text[at + 3] == ':' && digits(at + 4, 2, zoneMinute) && zoneHour <= 14 && zoneMinute <= 59;
  };
  if (text.size() >= 10 && text[4] == '-' && text[7] == '-') {
    if (!digits(0, 4, year) || !digits(5, 2, month) || !digits(8, 2, day)) return false;
    if (text.size() > 10 && ((text[10] != 'T' && text[10] != ' ') || !time(11))) return false;
  } else if (!time(0)) {
    return false;
  }
  static constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  if (month < 1 || month > 12 || day < 1 || day > kMonthDays[month - 1] ||
      (month == 2 && day == 29 && !leap && year != 1900) || hour > 23 || minute > 59 || second >= 61)
    return false;
  // Days from civil, counted from the OLE day 0 (1899/12/30).
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yearOfEra = static_cast<unsigned>(y - era * 400);
  const unsigned dayOfYear = (153 * static_cast<unsigned>(month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  long long days = static_cast<long long>(era) * 146097 + dayOfEra - 719468 + 25569;
  // The 1900 system counts a 1900/2/29 (serial 60), so its days before it are one below OLE days.
  if (year == 1900 && month == 2 && day == 29)
    days = 60;
  else if (days >= 1 && days <= 60)
    --days;
  serial = static_cast<double>(days) + (hour * 3600 + minute * 60 + second) / 86400.0;
  return true;
}

// A number as the file format writes one (xsd:double's lexical form without INF and NaN, which
// no spreadsheet value is): false for anything else, and for what overflows a double.
bool ParseCellNumber(std::string_view text, double& number) {
  for (const char c : text) {
    const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
    if (!allowed) return false;
  }
  if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);  // from_chars takes no '+'
  const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
  return result.ec == std::errc() && result.ptr == text.data() + text.size() && std::isfinite(number);
}

}  // namespace

// Column A's cell into the column: a shared string by its number, any other value as its text.
bool OoxmlReader::StoreCell(ColumnTexts& texts, uint32_t rowNumber, std::string_view type, uint32_t style,
                            std::string_view value, CellShape shape) {
  if (rowNumber == 0 || rowNumber > kMaximumRows) return true;  // past the sheet: dropped
  // The application shows a formula's result as it calculates it. A file without the result (as
  // script writers save formulas), or one the application recalculates on opening (writers that
  // store 0 for every result mark it so), cannot tell what it shows: left to the application.
  // An empty string result is what the application itself saves for ="".
  if (shape.formula && (fullCalcOnLoad_ || !shape.value || (Trim(value).empty() && type != "str")))
    return Fail(WorkbookError::Unsupported, OoxmlError::FormulaWithoutResult,
                "cell A" + std::to_string(rowNumber) +
                    (fullCalcOnLoad_ ? ": a formula the workbook has recalculated on opening"
                                     : ": a formula whose result the file does not hold"));
  if (type != "s") {
    malformedNumber_ = false;
    malformedDate_ = false;
    Text text = CellText(type, style, value);
    // A date that does not exist, or not in the form the file format writes, is damage as such
    // a number is.
    if (malformedDate_)
      return Fail(WorkbookError::Damaged, OoxmlError::MalformedDate, "cell A" + std::to_string(rowNumber) + ": date \"" +
                                              std::string(Trim(value).substr(0, 30)) + "\" is malformed");
    // The application refuses a number no writer can have written ("inf", "1e309", "0x10")
    // rather than show the cell empty.
    if (malformedNumber_)
      return Fail(WorkbookError::Damaged, OoxmlError::MalformedNumber, "cell A" + std::to_string(rowNumber) + ": number \"" +
                                              std::string(Trim(value).substr(0, 20)) + "\" is malformed");
    texts.Set(rowNumber - 1, std::move(text));
    return WithinColumnBound(texts);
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
    return Fail(WorkbookError::Damaged, OoxmlError::SharedStringPastTable, "cell A" + std::to_string(rowNumber) + ": shared string " +
                                            std::string(value.substr(0, 20)) + " not in the table");
  texts.SetShared(rowNumber - 1, index);
  return WithinColumnBound(texts);
}

Text OoxmlReader::CellText(std::string_view type, uint32_t style, std::string_view value) {
  const bool dateStyle = style < dateStyles_.size() && dateStyles_[style];
  if (type == "str" || type == "inlineStr") {
    // Most texts hold no escape: not copied for nothing, which long texts would feel.
    if (value.find("_x") == std::string_view::npos) return StringCellText(value);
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
    if (value.empty()) return {};
    if (!ParseIsoDate(value, number)) {
      malformedDate_ = true;
      return {};
    }
    // Dates stored as text are already in the 1900 count.
    return dateStyle ? DateCellText(number, false) : NumberCellText(date1904_ ? number - 1462 : number);
  }
  if (value.empty()) return {};
  if (!ParseCellNumber(value, number)) {
    malformedNumber_ = true;
    return {};
  }
  return dateStyle ? DateCellText(number, date1904_) : NumberCellText(number);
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
    Fail(WorkbookError::UnknownFormat, OoxmlError::NoDocument, "no office document in the package");
    return failed();
  }
  if (EndsWith(workbookPart, ".bin")) {
    Fail(WorkbookError::Unsupported, OoxmlError::BinaryWorkbook, "a binary workbook (.xlsb)");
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
      Fail(WorkbookError::Damaged, OoxmlError::PartMissing, "the first sheet's relationship is missing");
      return failed();
    }
    result.ok = true;
    return result;
  }
  if (!stylesPart.empty() && !ReadStyles(stylesPart)) return failed();
  if (!sharedStringsPart.empty() && !ReadSharedStrings(sharedStringsPart, result.column.texts))
    return failed();
  if (!ReadSheet(sheetPart, result.column)) return failed();
  if (!WithinColumnBound(result.column.texts)) return failed();
  result.ok = true;
  return result;
}

}  // namespace ooxml

WorkbookReadResult ReadOoxmlFirstSheetColumn(const ReadOnlyFile& file) {
  ooxml::OoxmlReader reader(file);
  return reader.Read();
}

}  // namespace morvane
