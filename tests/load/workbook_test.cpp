// One table of workbook scenarios, each saved by a real writer (tests/fixtures/make_fixtures.py),
// checked through the one open function in every format that has the file.
#include "load/workbook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/program_globals.h"
#include "fake_application.h"
#include "load/load.h"
#include "load/xml_scanner.h"
#include "load/zip.h"
#include "platform/headless/headless_binding.h"
#include "program/program_start.h"
#include "services/files.h"
#include "services/text_encoding.h"

namespace morvane {
namespace {

struct Scenario {
  const char* name;
  int32_t lastUsedRow;
  std::vector<Text> rows;  // A1 .. A(lastUsedRow)
  // The formats this scenario is saved in: "<name>.<format>" under tests/fixtures, the .xls ones
  // (BIFF8 from LibreOffice, BIFF5 from Gnumeric, made from the .xlsx) under tests/fixtures/xls.
  std::vector<const char*> formats = {"xlsx", "xls", "biff5.xls"};
};

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> scenarios = {
      {"text", 3, {"a.txt", "b.txt", "c.txt"}},
      {"chinese",
       3,
       {"\xD5\xC5\xC8\xFD.txt", "\xC0\xEE\xCB\xC4\xB5\xC4\xB1\xA8\xB8\xE6.doc",
        "\xC4\xBF\xC2\xBC\\\xCE\xC4\xBC\xFE.pdf"}},
      {"numbers",
       9,
       {"12", "0.3", "0.333333333333333", "123456789012345", "1.23456789012346E+15", "1E-05", "-12.5",
        "0.0001", "45292"}},
      {"dates", 6, {"2024/1/1", "2024/1/1 12:00:00", "07:12:00", "2024/1/1", "45292", "2024/1/1 06:00:00"}},
      {"booleans", 2, {"-1", "0"}},
      // Cached results saved by LibreOffice: a number, a string, a boolean, two errors.
      {"formulas", 6, {"3", "xy.txt", "-1", "", "", "last"}},
      {"empty_inside", 3, {"a.txt", "", "c.txt"}},
      // Rows are read from A1 to the last used row, so A9 and A10 are not lost.
      {"range_from_a3",
       10,
       {"", "", "n3.txt", "n4.txt", "n5.txt", "n6.txt", "n7.txt", "n8.txt", "n9.txt", "n10.txt"}},
      {"other_column_last", 5, {"a.txt", "b.txt", "", "", ""}},
      {"first_sheet_last", 1, {"first.txt"}},
      {"macro", 2, {"macro.txt", "book.txt"}, {"xlsm", "xls", "biff5.xls"}},
      {"strict", 2, {"strict.txt", "2024/1/1"}},
      {"date1904", 3, {"2024/1/1", "2024/1/1 18:30:00", "0"}},
      // Inline strings, cells and rows without r, a formula string with an escape, an ISO date cell.
      // (Not as .xls: the formula's stored result differs from what LibreOffice computes.)
      {"inline_strings",
       7,
       {"inline.txt", "rich text.txt", "", "a&b\ttab.txt", "2024/1/1 12:00:00", "", ""},
       {"xlsx"}},
      // Rich-text runs joined, the phonetic run left out, an escaped underscore kept literal.
      {"rich_phonetic", 3, {"rich_bold.txt", "\x9Dh\xD7\xD6.txt", "under_x005F_score"}},
      // Characters code page 936 lacks, in GB18030's four-byte forms.
      {"outside_cp936", 2, {"a\x94\x39\xFC\x36" "b.txt", "\x82\x37\xCF\x35\xD5\xC5.txt"}},
      {"empty", 0, {}},
      // Serials before 1900/3/1 as the sheet shows them, its 1900/2/29 too; below 1 a time alone.
      {"early_dates",
       8,
       {"1900/1/1", "1900/1/1 12:00:00", "1900/2/28", "1900/2/28 18:00:00", "1900/2/29", "1900/2/29 06:00:00",
        "1900/3/1", "12:00:00"},
       {"xlsx", "xls"}},
      // What some writers leave, each a writer's file rewritten (make_xls_fixtures.py --derived): the
      // workbook stream stored bare, FORMULA under its BIFF4 number, a compound file that ends
      // inside its last sector.
      {"bare_stream", 3, {"a.txt", "b.txt", "c.txt"}, {"xls", "biff5.xls"}},
      {"formula_0406", 6, {"3", "xy.txt", "-1", "", "", "last"}, {"xls"}},
      {"unpadded", 3, {"a.txt", "b.txt", "c.txt"}, {"xls"}},
      // The same workbook through other ZIP structures.
      {"zip_descriptors", 3, {"a.txt", "b.txt", "c.txt"}, {"xlsx"}},
      {"zip64", 3, {"a.txt", "b.txt", "c.txt"}, {"xlsx"}},
      // Shared-string cells without a value (<v/>, <v></v>, no <v>) read as empty, as Excel shows
      // them (make_xlsx_edge_fixtures.py).
      {"shared_empty", 5, {"a.txt", "", "", "", "c.txt"}, {"xlsx"}},
      // Column A after other columns in its row, as openpyxl reads it.
      {"column_a_later", 3, {"a.txt", "b.txt", "c.txt"}, {"xlsx"}},
      // Rows after the last 32-bit row number are past the sheet, never wrapped onto A1.
      {"row_past_sheet", 1, {"a.txt"}, {"xlsx"}},
  };
  return scenarios;
}

std::string FixturePath(const std::string& file) { return std::string(MORVANE_FIXTURES_DIR) + "/" + file; }

void ExpectColumn(const WorkbookReadResult& result, const Scenario& scenario) {
  ASSERT_TRUE(result.ok) << result.failure.detail;
  EXPECT_EQ(result.column.lastUsedRow, scenario.lastUsedRow);
  EXPECT_LE(result.column.texts.size(), static_cast<std::size_t>(result.column.lastUsedRow));
  std::vector<Text> rows;
  for (int32_t i = 0; i < result.column.lastUsedRow; ++i)
    rows.push_back(result.column.texts.Get(static_cast<std::size_t>(i)));
  EXPECT_EQ(rows, scenario.rows);
}

TEST(Workbook, ScenariosInEveryFormat) {
  for (const auto& scenario : Scenarios()) {
    for (const char* format : scenario.formats) {
      const std::string extension = format;
      const std::string folder = extension.ends_with("xls") ? "xls/" : "";
      const std::string file = folder + scenario.name + "." + extension;
      SCOPED_TRACE(file);
      ExpectColumn(ReadFirstSheetColumn(Text(FixturePath(file))), scenario);
      // The same bytes from memory, as the fuzz targets read them.
      const ByteRun bytes = ReadWholeFile(FixturePath(file));
      ExpectColumn(ReadFirstSheetColumnFromBytes(bytes), scenario);
    }
  }
}

// What a load leaves: the list and the program-wide variables.
struct Loaded {
  std::vector<Text> items;
  int32_t rowCount, rowCounter, lastItemIndex;
  Text cellText;
  bool operator==(const Loaded&) const = default;
};
void PrintTo(const Loaded& loaded, std::ostream* out) {
  *out << testing::PrintToString(loaded.items) << ", RowCount " << loaded.rowCount << ", RowCounter "
       << loaded.rowCounter << ", LastItemIndex " << loaded.lastItemIndex << ", CellText \"" << loaded.cellText
       << "\"";
}

// The load lists each scenario the same through both of its ways in, and leaves the program-wide
// variables the same: Morvane's own readers, and the spreadsheet application's automation, here a
// fake application holding the fixture's column A and a used range from its first name (from A3
// in range_from_a3) to its last used row.
TEST(Workbook, ScenariosListTheSameThroughTheReadersAndTheApplication) {
  const auto load = [](const Text& path, const FakeSheet* applicationSheet) {
    HeadlessBinding binding;
    Program program{binding};
    MainWindow& window = program.Window();
    binding.Attach(window);
    if (applicationSheet) {
      binding.automationFactory = [&]() -> std::unique_ptr<SpreadsheetOperations> {
        return std::make_unique<FakeApplication>(path, *applicationSheet);
      };
    }
    binding.QueueOpenFileAnswer(path);
    RowCount = RowCounter = LastItemIndex = -7;
    CellText = "before";
    window.Click(Control::按钮1);
    EXPECT_TRUE(binding.Messages().empty());
    return Loaded{window.Names().Items(), RowCount, RowCounter, LastItemIndex, CellText};
  };
  for (const auto& scenario : Scenarios()) {
    for (const char* format : scenario.formats) {
      const std::string extension = format;
      const std::string file =
          (extension.ends_with("xls") ? "xls/" : "") + std::string(scenario.name) + "." + extension;
      SCOPED_TRACE(file);
      const Loaded byReaders = load(Text(FixturePath(file)), nullptr);
      EXPECT_EQ(byReaders.items, scenario.rows);
      EXPECT_EQ(byReaders.rowCount, scenario.lastUsedRow);

      FakeSheet sheet;
      const WorkbookReadResult read = ReadFirstSheetColumn(Text(FixturePath(file)));
      ASSERT_TRUE(read.ok);
      sheet.lastRow = read.column.lastUsedRow;
      for (int32_t row = 1; row <= sheet.lastRow; ++row) {
        sheet.columnA.push_back(read.column.texts.Get(static_cast<std::size_t>(row - 1)));
        if (sheet.columnA.back().empty() && sheet.firstRow == row && row < sheet.lastRow) ++sheet.firstRow;
      }
      // A path the readers cannot open, which only the application knows.
      const Text onlyTheApplication = Text("/nonexistent-morvane-folder/") + scenario.name + "." + extension;
      EXPECT_EQ(load(onlyTheApplication, &sheet), byReaders);
    }
  }
}

// BIFF5 in other code pages: bare_stream.biff5.xls rewritten with each CODEPAGE and its texts
// (make_xls_fixtures.py --code-pages), read as the names they are.
TEST(Workbook, Biff5InEveryCodePage) {
  const struct {
    const char* file;
    std::vector<const char*> utf8;
  } cases[] = {
      {"codepage_437", {"Ünïcödé.txt", "½ƒ.txt", "ÇÄ.txt"}},
      {"codepage_850", {"Ñandú.txt", "Øre.txt", "ÿ.txt"}},
      {"codepage_866", {"Мир.txt", "ёЁ.txt", "Ўў.txt"}},
      {"codepage_874", {"ภาษาไทย.txt", "๑๒๓.txt", "€.txt"}},
      // Half-width kana are single bytes; 表 (95 5C) ends in the byte of "\".
      {"codepage_932", {"日本語.txt", "ｶﾀｶﾅ.txt", "表\\予定.txt"}},
      {"codepage_949", {"한국어.txt", "가나다.txt", "漢字.txt"}},
      {"codepage_950", {"繁體中文.txt", "許功蓋.txt", "臺灣.txt"}},
      {"codepage_1250", {"Žluťoučký kůň.txt", "Łódź.txt", "ő.txt"}},
      {"codepage_1251", {"Привет.txt", "Україна.txt", "Ђ.txt"}},
      {"codepage_1253", {"Ελληνικά.txt", "Ά.txt", "ς.txt"}},
      {"codepage_1254", {"Şişli.txt", "İ.txt", "ğ.txt"}},
      {"codepage_1255", {"שלום.txt", "₪.txt", "א.txt"}},
      {"codepage_1256", {"مرحبا.txt", "پ.txt", "ک.txt"}},
      {"codepage_1257", {"Ąžuolas.txt", "Ē.txt", "ų.txt"}},
      {"codepage_1258", {"Đông.txt", "ơ.txt", "₫.txt"}},
      {"codepage_10000", {"café.txt", "ﬁ.txt", "π.txt"}},
  };
  for (const auto& c : cases) {
    Scenario scenario{c.file, 3, {}};
    for (const char* utf8 : c.utf8) scenario.rows.push_back(TextFromUtf8(utf8));
    const std::string file = std::string("xls/") + c.file + ".biff5.xls";
    SCOPED_TRACE(file);
    ExpectColumn(ReadFirstSheetColumn(Text(FixturePath(file))), scenario);
  }
}

TEST(Workbook, FilesThatCannotBeRead) {
  struct Case {
    const char* file;
    WorkbookError error;
    FailureCause cause = {};  // the layer's own error, where one failed
  } cases[] = {
      {"missing.xlsx", WorkbookError::CannotOpenFile},
      {"", WorkbookError::CannotOpenFile},
      {"not_a_workbook.xlsx", WorkbookError::UnknownFormat},
      {"truncated.xlsx", WorkbookError::Damaged, Cause(ZipError::NotZip)},
      {"binary.xlsb", WorkbookError::Unsupported, Cause(OoxmlError::BinaryWorkbook)},
      // Found by fuzz_zip: an extra field longer than what was left of its header kept the
      // central directory loop turning in place.
      {"fuzz_extra_field_loop.xlsx", WorkbookError::Damaged, Cause(ZipError::HeaderMissing)},
      // A shared string past the table (make_xlsx_edge_fixtures.py, as the rest below).
      {"shared_index_past.xlsx", WorkbookError::Damaged, Cause(OoxmlError::SharedStringPastTable)},
      // Two entries for the sheet part: exactly the same name, the same but for ASCII case, and
      // "\\" for "/". Other readers take the other one.
      {"duplicate_exact.xlsx", WorkbookError::Damaged, Cause(ZipError::DuplicateName)},
      {"duplicate_case.xlsx", WorkbookError::Damaged, Cause(ZipError::DuplicateName)},
      {"duplicate_separator.xlsx", WorkbookError::Damaged, Cause(ZipError::DuplicateName)},
      // </foo> where A1's </c> belongs; a number no writer writes; A1 altered after the CRC was
      // written, with 100 KB after the rows that reading them does not take in.
      {"end_tag_other.xlsx", WorkbookError::Damaged, Cause(XmlError::Malformed)},
      {"number_inf.xlsx", WorkbookError::Damaged, Cause(OoxmlError::MalformedNumber)},
      {"crc_after_rows.xlsx", WorkbookError::Damaged, Cause(ZipError::ChecksumMismatch)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto result = ReadFirstSheetColumn(Text(FixturePath(c.file)));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failure.error, c.error) << result.failure.detail;
    EXPECT_EQ(result.failure.cause, c.cause) << result.failure.detail;
    EXPECT_TRUE(result.column.texts.empty());
    EXPECT_EQ(result.column.lastUsedRow, 0);
  }
  // The signature decides, not the name: a workbook saved under another extension still opens.
  EXPECT_TRUE(ReadFirstSheetColumn(Text(FixturePath("macro.xlsm"))).ok);
  EXPECT_EQ(ReadFirstSheetColumnFromBytes({}).failure.error, WorkbookError::UnknownFormat);
}

TEST(Workbook, EveryPrefixOfAWorkbookFailsCleanly) {
  // A file cut anywhere (a download stopped, a copy interrupted) is reported, never read as a
  // shorter list.
  // A bare workbook stream has no container to tell its size: its records must show the cut.
  for (const char* file : {"text.xlsx", "xls/bare_stream.xls", "xls/bare_stream.biff5.xls"}) {
    const ByteRun bytes = ReadWholeFile(FixturePath(file));
    ASSERT_FALSE(bytes.empty()) << file;
    for (std::size_t size = 0; size < bytes.size(); ++size) {
      const auto result = ReadFirstSheetColumnFromBytes(std::span(bytes.data(), size));
      ASSERT_FALSE(result.ok) << file << " cut to " << size;
    }
  }
}

}  // namespace
}  // namespace morvane
