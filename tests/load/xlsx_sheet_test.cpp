// Sheets of many shapes in one part large enough that rows straddle the reader's buffer and the
// part is inflated ahead on a second thread: the fast path for usual rows and the event path for
// the others must give the same column.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "load/workbook.h"
#include "load/xml_scanner.h"
#include "load/zip.h"
#include "services/text_encoding.h"
#include "zip_test_builder.h"

namespace morvane {
namespace {

using testing::StoredZip;

WorkbookReadResult ReadWorkbook(const std::string& sheet, const std::string& sharedStrings,
                                bool wrongSheetChecksum = false, const std::string& afterSheetData = "",
                                const std::string& afterSheets = "", const std::string& afterCellFormats = "") {
  const std::string main = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
  const std::string relationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string packageRelationships = "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"";
  const std::string archive = StoredZip(
      {
          {"_rels/.rels", "<Relationships " + packageRelationships + "><Relationship Id=\"rId1\" Type=\"" + relationships +
                              "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
          {"xl/workbook.xml",
           "<workbook " + main + " xmlns:r=\"" + relationships +
               "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets>" + afterSheets + "</workbook>"},
          {"xl/_rels/workbook.xml.rels",
           "<Relationships " + packageRelationships + "><Relationship Id=\"rId1\" Type=\"" + relationships +
               "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
               relationships +
               "/sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship Id=\"rId3\" Type=\"" +
               relationships + "/styles\" Target=\"styles.xml\"/></Relationships>"},
          {"xl/styles.xml", "<styleSheet " + main +
                                "><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>" + afterCellFormats +
                                "</styleSheet>"},
          // A table starting with its XML declaration is the whole part.
          {"xl/sharedStrings.xml",
           sharedStrings.starts_with("<?xml") ? sharedStrings : "<sst " + main + ">" + sharedStrings + "</sst>"},
          {"xl/worksheets/sheet1.xml",
           "<worksheet " + main + "><sheetData>\n" + sheet + "</sheetData>" + afterSheetData + "</worksheet>"},
      },
      wrongSheetChecksum);
  return ReadFirstSheetColumnFromBytes(
      std::span(reinterpret_cast<const unsigned char*>(archive.data()), archive.size()));
}

TEST(XlsxSheet, EveryRowShapeGivesTheSameColumn) {
  // Shared strings: plain items (fast path) and items with runs, entities or phonetic runs.
  std::string sharedStrings;
  std::vector<Text> strings;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "s" + std::to_string(i) + ".txt";
    switch (i % 4) {
      case 0:
        sharedStrings += "<si><t>" + name + "</t></si>";
        break;
      case 1:
        sharedStrings +=
            "<si><r><t>" + name.substr(0, 1) + "</t></r><r><t>" + name.substr(1) + "</t></r></si>";
        break;
      case 2:
        sharedStrings += "\n  <si><t xml:space=\"preserve\">&amp;" + name + "</t><rPh><t>x</t></rPh></si>";
        break;
      case 3:
        sharedStrings += "<si><t xml:space=\"preserve\">" + name + "_x0041_</t></si>";
        break;
    }
    strings.push_back(i % 4 == 2 ? "&" + name : i % 4 == 3 ? name + "A" : name);
  }

  std::string sheet;
  std::vector<Text> expected;
  uint32_t row = 0;
  uint32_t lastUsed = 0;  // every case but the empty rows has a cell
  auto expect = [&](uint32_t at, Text text) {
    if (expected.size() < at) expected.resize(at);
    expected[at - 1] = std::move(text);
  };
  for (int i = 0; i < 20000; ++i) {
    ++row;
    const std::string r = std::to_string(row);
    const std::string padding = std::string(static_cast<std::size_t>(i % 37), ' ');
    if (i % 12 != 7) lastUsed = row + (i % 12 == 10 ? 2 : 0);
    switch (i % 12) {
      case 0:  // the usual shape
        sheet += "<row r=\"" + r + "\" spans=\"1:2\" x14ac:dyDescent=\"0.25\"><c r=\"A" + r +
                 "\" t=\"s\"><v>" + std::to_string(i % 300) + "</v></c><c r=\"B" + r +
                 "\"><v>7</v></c></row>";
        expect(row, strings[i % 300]);
        break;
      case 1:  // a number and a date style, cells and row without r
        sheet += "<row><c><v>" + std::to_string(i) + ".5</v></c><c s=\"1\"><v>1</v></c></row>" + padding;
        expect(row, std::to_string(i) + ".5");
        break;
      case 2:  // a formula with its cached string
        sheet += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab" + r +
                 "</v></c></row>";
        expect(row, "ab" + r);
        break;
      case 3:  // a shared formula, self-closing, and a date
        sheet += "<row r=\"" + r + "\"><c r=\"A" + r +
                 "\" s=\"1\"><f t=\"shared\" si=\"0\"/><v>45292</v></c></row>";
        expect(row, "2024/1/1");
        break;
      case 4:  // an inline string: the event path
        sheet +=
            "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"inlineStr\"><is><t>in" + r + "</t></is></c></row>";
        expect(row, "in" + r);
        break;
      case 5:  // a reference in the value: the event path
        sheet += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"str\"><v>x&lt;" + r + "</v></c></row>";
        expect(row, "x<" + r);
        break;
      case 6:  // no cell in column A: the row counts, A stays empty
        sheet += "<row r=\"" + r + "\"><c r=\"C" + r + "\" t=\"b\"><v>1</v></c></row>\n";
        break;
      case 7:  // an empty row element and a self-closing one: no cell, so not counted by themselves
        sheet += "<row r=\"" + r + "\"></row><row/>";
        ++row;
        break;
      case 8:  // a comment inside the row: the event path
        sheet += "<row r=\"" + r + "\"><!-- </row> --><c r=\"A" + r + "\" t=\"b\"><v>0</v></c></row>";
        expect(row, "0");
        break;
      case 9: {  // an empty cell A (styled, or a shared string without a value) and an error
        const char* emptyCells[] = {
            "s=\"1\"/>",   "t=\"s\"/>", "t=\"s\"><v/></c>", "t=\"s\"><v></v></c>", "t=\"s\"><v> </v></c>",
            "t=\"s\"></c>"};
        sheet += "<row r=\"" + r + "\"><c r=\"A" + r + "\" " + emptyCells[(i / 12) % 6] + "<c r=\"B" + r +
                 "\" t=\"e\"><v>#N/A</v></c></row>";
        expect(row, "");
        break;
      }
      case 10:  // skipped row numbers and a prefixed, pretty-printed row
        row += 2;
        sheet += "\n  <x:row xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" r=\"" + std::to_string(row) + "\">\n    <x:c r=\"A" + std::to_string(row) +
                 "\" t=\"e\"><x:v>#DIV/0!</x:v></x:c>\n  </x:row>\n";
        expect(row, "");
        break;
      case 11:  // a shared string with the cell's own text on the event path (value with CR)
        sheet += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"str\"><v>a\r\nb</v></c></row>";
        expect(row, "a\nb");
        break;
    }
  }
  const auto result = ReadWorkbook(sheet, sharedStrings);
  ASSERT_TRUE(result.ok) << result.failure.detail;
  EXPECT_EQ(result.column.lastUsedRow, static_cast<int32_t>(lastUsed));
  ASSERT_EQ(result.column.texts.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(result.column.texts.Get(i), expected[i]) << "row " << i + 1;
  ASSERT_GT(sheet.size(), 1u << 20);  // large enough to be read ahead

  // A checksum found wrong by the worker thread at the end of the part fails the whole read.
  const auto damaged = ReadWorkbook(sheet, sharedStrings, true);
  EXPECT_FALSE(damaged.ok);
  EXPECT_EQ(damaged.failure.error, WorkbookError::Damaged);
  EXPECT_TRUE(damaged.column.texts.empty());
}

// Reading stops at </sheetData>, but the part is still inflated to its end and its CRC compared:
// a name altered after the CRC was written is never listed as right, however much follows.
TEST(XlsxSheet, AWrongChecksumAfterTheRowsIsFound) {
  const std::string sheet = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>altered.txt</t></is></c></row>";
  for (const std::size_t tail : {std::size_t{0}, std::size_t{200} << 10, std::size_t{3} << 20}) {
    SCOPED_TRACE(tail);
    const std::string afterSheetData = "<!--" + std::string(tail, 'x') + "-->";
    const auto right = ReadWorkbook(sheet, "", false, afterSheetData);
    ASSERT_TRUE(right.ok) << right.failure.detail;
    EXPECT_EQ(right.column.texts.ToVector(), (std::vector<Text>{"altered.txt"}));
    const auto result = ReadWorkbook(sheet, "", true, afterSheetData);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failure.error, WorkbookError::Damaged);
    EXPECT_EQ(result.failure.cause, Cause(ZipError::ChecksumMismatch)) << result.failure.detail;
  }
}

// Rows out of order or repeated, on both paths: the cell read last gives the row's text.
// Shared strings whose characters take more bytes as texts than in UTF-8 (Thai, Latin letters
// with accents) beside ones that take fewer (ideographs) and ASCII: each comes out whole, in its
// place.
TEST(XlsxSheet, SharedStringsThatGrowAsTextsComeOutWhole) {
  const char* const names[] = {"a.txt", "ภาษาไทย.txt", "张三.txt", "é.txt", "b.txt", "😀.txt", "Ünïcödé.txt"};
  std::string sharedStrings, sheet;
  std::vector<Text> expected;
  for (std::size_t i = 0; i < std::size(names); ++i) {
    const std::string row = std::to_string(i + 1);
    sharedStrings += "<si><t>" + std::string(names[i]) + "</t></si>";
    sheet += "<row r=\"" + row + "\"><c r=\"A" + row + "\" t=\"s\"><v>" + std::to_string(i) + "</v></c></row>";
    expected.push_back(TextFromUtf8(names[i]));
  }
  const WorkbookReadResult result = ReadWorkbook(sheet, sharedStrings);
  ASSERT_TRUE(result.ok) << result.failure.detail;
  std::vector<Text> rows;
  for (int32_t i = 0; i < result.column.lastUsedRow; ++i)
    rows.push_back(result.column.texts.Get(static_cast<std::size_t>(i)));
  EXPECT_EQ(rows, expected);
}

TEST(XlsxSheet, RowsOutOfOrderOrRepeatedKeepTheLastCell) {
  const std::string sheet =
      "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>0</v></c></row>"
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>one</t></is></c></row>"
      "<row r=\"3\"><c r=\"A3\"><v>7</v></c></row>"
      "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c></row>"
      "<row r=\"5\"><c r=\"C5\"><v>1</v></c></row>"
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c></row>";
  const auto result = ReadWorkbook(sheet, "<si><t>a</t></si><si><t>b</t></si>");
  ASSERT_TRUE(result.ok) << result.failure.detail;
  EXPECT_EQ(result.column.lastUsedRow, 5);
  EXPECT_EQ(result.column.texts.ToVector(), (std::vector<Text>{"b", "b", "7"}));
}

// Found by fuzz_ooxml (tests/fixtures/fuzz_ooxml/cell_inside_cell): a cell opened inside column A's
// cell, at row 0, had the outer cell's value stored at row 0 - 1, asking for 16 GB.
TEST(XlsxSheet, ACellInsideColumnAsCellStoresNothing) {
  struct Case {
    const char* what;
    const char* sheet;
    std::vector<Text> rows;
  } cases[] = {
      {"at row 0", "<row r=\"1\"><c r=\"A1\"><c r=\"A0\"></c><v>1</v></c></row>", {}},
      {"in column B",
       "<row r=\"1\"><c r=\"A1\"><c r=\"B1\"><v>2</v></c></c></row><row r=\"2\"><c><v>3</v></c></row>",
       {"", "3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = ReadWorkbook(c.sheet, "");
    ASSERT_TRUE(result.ok) << result.failure.detail;
    EXPECT_EQ(result.column.texts.ToVector(), c.rows);
  }
}

// Row and column numbers as the application places them, on both paths (a plain <v> takes the
// fast path, an inline string the event path): a number past the sheet, however long, drops its
// row and the rows after it without r, never wrapping onto the sheet's first rows; column A is
// read wherever it stands in its row.
TEST(XlsxSheet, RowsAndColumnsWhereTheApplicationPutsThem) {
  const std::string first = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>first</t></is></c></row>";
  auto inlineCell = [](const std::string& attributes, const std::string& text) {
    return "<c " + attributes + " t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
  };
  struct Case {
    const char* what;
    std::string sheet;
    int32_t lastUsedRow;
    std::vector<Text> rows;
  } cases[] = {
      {"the last 32-bit row, then rows without r",
       first + "<row r=\"4294967295\"><c><v>9</v></c></row><row><c><v>0</v></c></row><row><c><v>1</v></c></row>",
       1,
       {"first"}},
      {"the same on the event path",
       first + "<row r=\"4294967295\">" + inlineCell("", "9") + "</row><row>" + inlineCell("", "0") +
           "</row><row>" + inlineCell("", "1") + "</row>",
       1,
       {"first"}},
      {"a row number past 32 bits", first + "<row r=\"4294967297\"><c><v>9</v></c></row><row><c><v>1</v></c></row>",
       1, {"first"}},
      {"the sheet's last row, then one past it",
       first + "<row r=\"1048576\"><c r=\"B1048576\"><v>9</v></c></row><row><c><v>1</v></c></row>", 1048576,
       {"first"}},
      {"a cell reference past 32 bits",
       first + "<row><c r=\"A99999999999\"><v>9</v></c></row><row><c><v>1</v></c></row>", 1, {"first"}},
      {"column A after column B", "<row r=\"1\"><c r=\"B1\"><v>2</v></c><c r=\"A1\"><v>1</v></c></row>", 1,
       {"1"}},
      {"column A after columns C and B, on the event path",
       "<row r=\"1\">" + inlineCell("r=\"C1\"", "c") + inlineCell("r=\"B1\"", "b") +
           inlineCell("r=\"A1\"", "a") + "</row><row r=\"2\">" + inlineCell("r=\"B2\"", "b") + "</row>",
       2,
       {"a", ""}},
      {"a row without column A", "<row r=\"1\"><c r=\"B1\"><v>2</v></c><c r=\"C1\"><v>3</v></c></row>", 1, {}},
      {"the last second of 9999/12/31 rounded",
       "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>2958465.99999999</v></c></row>", 1, {"9999/12/31 23:59:59"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = ReadWorkbook(c.sheet, "");
    ASSERT_TRUE(result.ok) << result.failure.detail;
    EXPECT_EQ(result.column.lastUsedRow, c.lastUsedRow);
    std::vector<Text> rows = result.column.texts.ToVector();
    rows.resize(c.rows.size());
    EXPECT_EQ(rows, c.rows);
    EXPECT_LE(result.column.texts.size(), c.rows.size());
  }
}

// The XML white space (space, tab, CR, LF) at both ends of each text element is dropped, run by
// run, unless xml:space="preserve" holds for the element, set on it or inherited; U+3000 is not
// XML white space. The same on the fast paths and the event paths.
TEST(XlsxSheet, SpacesAtBothEndsAsTheApplicationShowsThem) {
  const std::string ideographic = "\xE3\x80\x80";
  struct Case {
    const char* what;
    std::string cell;           // column A's cell after <c r="A1"
    std::string sharedStrings;  // the table, when the cell names item 0
    Text text;
  } cases[] = {
      {"a shared string on the fast path", " t=\"s\"><v>0</v></c>", "<si><t>  two-lead.txt \t\r\n</t></si>",
       "two-lead.txt"},
      {"a shared string kept by preserve", " t=\"s\"><v>0</v></c>",
       "<si><t xml:space=\"preserve\">  two-lead.txt </t></si>", "  two-lead.txt "},
      {"a shared string's runs, each trimmed alone", " t=\"s\"><v>0</v></c>",
       "<si><r><t> a </t></r><r><t xml:space=\"preserve\"> b </t></r><r><t>c\n</t></r></si>", "a b c"},
      {"preserve inherited from the item", " t=\"s\"><v>0</v></c>",
       "<si xml:space=\"preserve\"><r><t> a </t></r><r><t xml:space=\"default\"> b </t></r></si>", " a b"},
      {"a text split by a comment", " t=\"s\"><v>0</v></c>", "<si><t> a<!-- --> b </t></si>", "a b"},
      {"an ideographic space stays", " t=\"s\"><v>0</v></c>",
       "<si><t> " + ideographic + "x" + ideographic + " </t></si>", ideographic + "x" + ideographic},
      {"a string cell on the fast path", " t=\"str\"><f>A2</f><v>  lead.txt  </v></c>", "", "lead.txt"},
      {"a string cell kept by its own preserve", " t=\"str\" xml:space=\"preserve\"><v> lead.txt </v></c>", "",
       " lead.txt "},
      {"an inline string's runs", " t=\"inlineStr\"><is><r><t xml:space=\"preserve\"> a </t></r><r><t> b </t></r></is></c>",
       "", " a b"},
      {"an inline string of spaces only", " t=\"inlineStr\"><is><t>  </t></is></c>", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = ReadWorkbook("<row r=\"1\"><c r=\"A1\"" + c.cell + "</row>", c.sharedStrings);
    ASSERT_TRUE(result.ok) << result.failure.detail;
    EXPECT_EQ(result.column.texts.ToVector(), (std::vector<Text>{TextFromUtf8(c.text)}));
  }
}

// A formula's result as the file holds it, or a refusal where the file cannot tell what the
// application shows: no result, an empty one that is not a string, or every formula recalculated
// on opening. Only column A's formulas count.
TEST(XlsxSheet, FormulasWithoutTheirResultAreLeftToTheApplication) {
  const std::string recalculated = "<calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/>";
  const char* const noResult = "cell A1: a formula whose result the file does not hold";
  struct Case {
    const char* what;
    std::string row;
    std::string afterSheets;
    const char* refusal;  // null: read, giving text
    Text text;
  } cases[] = {
      {"no value, fast path", "<c r=\"A1\"><f>1+1</f></c>", "", noResult, ""},
      {"an empty value, fast path", "<c r=\"A1\"><f>1+1</f><v></v></c>", "", noResult, ""},
      {"an empty value, event path", "<c r=\"A1\"><f>1+1</f><v/></c>", "", noResult, ""},
      {"a string formula without its value", "<c r=\"A1\" t=\"str\"><f>B1</f></c>", "", noResult, ""},
      {"a shared formula without its value", "<c r=\"A1\" t=\"s\"><f t=\"shared\" si=\"0\"/></c>", "", noResult, ""},
      {"recalculated on opening", "<c r=\"A1\"><f>1+1</f><v>0</v></c>", recalculated,
       "cell A1: a formula the workbook has recalculated on opening", ""},
      {"the application's empty string", "<c r=\"A1\" t=\"str\"><f>\"\"</f><v></v></c>", "", nullptr, ""},
      {"a stored result", "<c r=\"A1\"><f>1+1</f><v>2</v></c>", "", nullptr, "2"},
      {"recalculated, but no formula in column A",
       "<c r=\"A1\"><v>3</v></c><c r=\"B1\"><f>A1</f></c>", recalculated, nullptr, "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = ReadWorkbook("<row r=\"1\">" + c.row + "</row>", "<si><t>s</t></si>", false, "", c.afterSheets);
    if (!c.refusal) {
      ASSERT_TRUE(result.ok) << result.failure.detail;
      EXPECT_EQ(result.column.texts.ToVector(), (std::vector<Text>{c.text}));
      continue;
    }
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failure.error, WorkbookError::Unsupported);
    EXPECT_EQ(result.failure.cause, Cause(OoxmlError::FormulaWithoutResult));
    EXPECT_EQ(result.failure.detail, c.refusal);
  }
}

// ISO dates (t="d") are the 1900 system's days: before 1900/3/1 one below the OLE day, its
// 1900/2/29 included, as in a date-styled cell and as the serial of an unstyled one.
TEST(XlsxSheet, IsoDatesBeforeMarch1900) {
  const std::string sheet =
      "<row r=\"1\"><c r=\"A1\" t=\"d\" s=\"1\"><v>1900-01-01</v></c></row>"
      "<row r=\"2\"><c r=\"A2\" t=\"d\" s=\"1\"><v>1900-02-28T18:00:00</v></c></row>"
      "<row r=\"3\"><c r=\"A3\" t=\"d\" s=\"1\"><v>1900-02-29</v></c></row>"
      "<row r=\"4\"><c r=\"A4\" t=\"d\" s=\"1\"><v>1900-03-01</v></c></row>"
      "<row r=\"5\"><c r=\"A5\" t=\"d\"><v>1900-01-01</v></c></row>"
      "<row r=\"6\"><c r=\"A6\" t=\"d\"><v>1900-03-01</v></c></row>";
  const auto result = ReadWorkbook(sheet, "");
  ASSERT_TRUE(result.ok) << result.failure.detail;
  EXPECT_EQ(result.column.texts.ToVector(),
            (std::vector<Text>{"1900/1/1", "1900/2/28 18:00:00", "1900/2/29", "1900/3/1", "1", "61"}));
}

// ISO dates as the application reads them: a day that does not exist, or any form other than the
// file format's, is damage as a malformed number is; on both paths.
TEST(XlsxSheet, IsoDatesThatDoNotExistAreRefused) {
  struct Case {
    const char* value;
    const char* text;  // null: refused
  } cases[] = {
      {"2024-02-30", nullptr},          {"2024-13-45", nullptr},
      {"2024-01-01T24:00:00", nullptr}, {"2024-1-1", nullptr},
      {"20240101", nullptr},            {"2023-02-29", nullptr},
      {"2100-02-29", nullptr},          {"2024-01-01T12:00:00junk", nullptr},
      {"2024-01-01T", nullptr},         {"2024-01-01T12:60", nullptr},
      {"2024-02-29", "2024/2/29"},      {"2000-02-29T06:00", "2000/2/29 06:00:00"},
      {"2024-01-01T12:00:00.000Z", "2024/1/1 12:00:00"},
      {"2024-01-01T12:00:00+08:00", "2024/1/1 12:00:00"},
      {"12:30", "12:30:00"},            {"", ""},
  };
  for (const auto& c : cases) {
    for (const bool fastPath : {true, false}) {
      SCOPED_TRACE(std::string(c.value) + (fastPath ? " on the fast path" : " on the event path"));
      const std::string comment = fastPath ? "" : "<!---->";
      const auto result =
          ReadWorkbook("<row r=\"1\"><c r=\"A1\" t=\"d\" s=\"1\"><v>" + comment + c.value + "</v></c></row>", "");
      if (c.text) {
        ASSERT_TRUE(result.ok) << result.failure.detail;
        EXPECT_EQ(result.column.texts.ToVector(), (std::vector<Text>{c.text}));
        continue;
      }
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.failure.error, WorkbookError::Damaged);
      EXPECT_EQ(result.failure.cause, Cause(OoxmlError::MalformedDate));
      EXPECT_EQ(result.failure.detail, "cell A1: date \"" + std::string(c.value) + "\" is malformed");
    }
  }
}

TEST(XlsxSheet, DamagedSheetsAreRefused) {
  struct Case {
    const char* what;
    std::string sheet;
    FailureCause cause;
  } cases[] = {
      {"a shared string index out of range", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>5</v></c></row>",
       Cause(OoxmlError::SharedStringPastTable)},
      {"a row left open at </sheetData>", "<row r=\"1\"><c r=\"A1\"><v>1</v></c>", Cause(XmlError::Malformed)},
      {"an entity", "<row r=\"1\"><c r=\"A1\" t=\"str\"><v>&bomb;</v></c></row>", Cause(XmlError::UndeclaredEntity)},
      {"a Latin-1 byte on the fast path", "<row r=\"1\"><c r=\"A1\" t=\"str\"><v>caf\xE9.txt</v></c></row>",
       Cause(XmlError::NotUtf8)},
      {"a Latin-1 byte in a skipped cell", "<row r=\"1\"><c r=\"B1\" t=\"str\"><v>caf\xE9.txt</v></c></row>",
       Cause(XmlError::NotUtf8)},
      {"a value split by comments past the limit of one text",
       "<row r=\"1\"><c r=\"A1\" t=\"str\"><v>" + std::string(9 << 20, 'x') + "<!---->" +
           std::string(9 << 20, 'x') + "</v></c></row>",
       Cause(OoxmlError::TextTooLong)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = ReadWorkbook(c.sheet, "<si><t>only</t></si>");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failure.error, WorkbookError::Damaged);
    EXPECT_EQ(result.failure.cause, c.cause) << result.failure.detail;
  }
}

// An end tag must close the element that is open, on the fast path, the event path and where the
// rest of a row is skipped, in the sheet and in the shared strings: a stray </rPh> once blanked
// every later name, and </foo> for </c> dropped its cell.
TEST(XlsxSheet, EndTagsThatCloseAnotherElementAreRefused) {
  const std::string sheetPart = "xl/worksheets/sheet1.xml: ";
  struct Case {
    const char* what;
    std::string sheet;
    std::string sharedStrings;
    std::string detail;  // up to the offset
  } cases[] = {
      {"</foo> for column A's </c>", "<row r=\"1\"><c r=\"A1\"><v>1</v></foo></row>", "",
       sheetPart + "</foo> closes <c> at byte "},
      {"</foo> for a later cell's </c>",
       "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></foo></row>", "",
       sheetPart + "</foo> closes <c> at byte "},
      {"</C> for </c>", "<row r=\"1\"><c r=\"B1\"><v>2</v></C><c r=\"A1\"><v>1</v></c></row>", "",
       sheetPart + "</C> closes <c> at byte "},
      {"a stray </rPh> in an inline string",
       "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></rPh></is></c></row>", "",
       sheetPart + "</rPh> closes <is> at byte "},
      {"a stray </rPh> in a shared string", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>",
       "<si><t>a</t></rPh></si><si><t>b</t></si>", "xl/sharedStrings.xml: </rPh> closes <si> at byte "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = ReadWorkbook(c.sheet, c.sharedStrings);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failure.error, WorkbookError::Damaged);
    EXPECT_EQ(result.failure.cause, Cause(XmlError::Malformed));
    EXPECT_TRUE(result.failure.detail.starts_with(c.detail)) << result.failure.detail;
  }
}

// A part whose XML declaration names another encoding is left to the application; the same bytes
// undeclared are damage, found at their offset.
TEST(XlsxSheet, PartsInAnotherEncodingAreLeftToTheApplication) {
  const std::string table = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>caf\xE9.txt</t></si></sst>";
  const std::string sheet = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>";
  const auto declared = ReadWorkbook(sheet, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + table);
  EXPECT_FALSE(declared.ok);
  EXPECT_EQ(declared.failure.error, WorkbookError::Unsupported);
  EXPECT_EQ(declared.failure.detail, "xl/sharedStrings.xml: a part in ISO-8859-1 at byte 30");
  const auto undeclared = ReadWorkbook(sheet, "<?xml version=\"1.0\"?>" + table);
  EXPECT_FALSE(undeclared.ok);
  EXPECT_EQ(undeclared.failure.error, WorkbookError::Damaged);
  EXPECT_EQ(undeclared.failure.detail, "xl/sharedStrings.xml: a byte that is not UTF-8 at byte 102");
}

// Elements of another namespace, which extensions may put in a cell, a row or the table, are not
// read: an extension's sheetData does not end the sheet, its v or t is not glued to the cell's
// text, its si is not a shared string. The same elements in SpreadsheetML's namespace are read
// under any prefix.
TEST(XlsxSheet, ElementsOfAnotherNamespaceAreNotRead) {
  const std::string other = "xmlns:o=\"urn:other\"";
  const std::string extension = "<extLst><ext uri=\"{1}\" " + other + ">";
  struct Case {
    const char* what;
    std::string sheet;
    std::string sharedStrings;
    std::vector<Text> rows;
    const char* refusal;  // null: read
  } cases[] = {
      {"an extension's sheetData in a cell",
       "<row r=\"1\"><c r=\"A1\"><v>1</v>" + extension + "<o:sheetData/></ext></extLst></c></row>"
       "<row r=\"2\"><c r=\"A2\"><v>2</v></c></row>",
       "", {"1", "2"}, nullptr},
      {"an extension's t beside an inline string",
       "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>real.txt</t></is>" + extension +
           "<o:t>FAKE</o:t><t xmlns=\"urn:other\">FAKE</t></ext></extLst></c></row>",
       "", {"real.txt"}, nullptr},
      {"an extension's v after the value",
       "<row r=\"1\"><c r=\"A1\" t=\"str\"><v>real.txt</v>" + extension + "<o:v>FAKE</o:v></ext></extLst></c></row>",
       "", {"real.txt"}, nullptr},
      {"an extension's cell in column A of a row",
       "<row r=\"1\"><c r=\"B1\"><v>2</v></c><o:c " + other + " r=\"A1\" t=\"str\"><o:v>FAKE</o:v></o:c></row>", "", {},
       nullptr},
      {"an unprefixed row of another namespace",
       "<row r=\"1\" xmlns=\"urn:other\"><c r=\"A1\" t=\"str\"><v>FAKE</v></c></row>", "", {}, nullptr},
      {"an extension's si at the end of the table", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c></row>",
       "<si><t>a</t></si>" + extension + "<o:si><o:t>FAKE</o:t></o:si><si xmlns=\"urn:other\"><t>FAKE</t></si></ext></extLst>",
       {}, "cell A1: shared string 1 not in the table"},
      {"SpreadsheetML under a prefix",
       "<row r=\"1\"><s:c xmlns:s=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" r=\"A1\" "
       "t=\"s\"><s:v>0</s:v></s:c></row>",
       "<s:si xmlns:s=\"http://purl.oclc.org/ooxml/spreadsheetml/main\"><s:t>strict.txt</s:t></s:si>", {"strict.txt"},
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = ReadWorkbook(c.sheet, c.sharedStrings);
    if (c.refusal) {
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.failure.detail, c.refusal);
      continue;
    }
    ASSERT_TRUE(result.ok) << result.failure.detail;
    EXPECT_EQ(result.column.texts.ToVector(), c.rows);
  }
}

// A workbook is read whole or not at all: what follows the last element a part is read for must be
// well-formed too.
TEST(XlsxSheet, DamageAfterTheLastElementReadIsFound) {
  const std::string sheet = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
  struct Case {
    const char* what;
    std::string afterSheetData, afterSheets, afterCellFormats;
    const char* detail;  // null: read
  } cases[] = {
      {"an end tag that closes another element after </sheetData>", "<pageMargins></foo>", "", "",
       "xl/worksheets/sheet1.xml: </foo> closes <pageMargins> at byte "},
      {"the same after </sheets>", "", "<calcPr></sheets>", "", "xl/workbook.xml: </sheets> closes <calcPr> at byte "},
      {"the same after </cellXfs>", "", "", "<cellStyles><cellStyle/></cellStyle>",
       "xl/styles.xml: </cellStyle> closes <cellStyles> at byte "},
      {"an element left open", "<extLst>", "", "", "xl/worksheets/sheet1.xml: </worksheet> closes <extLst> at byte "},
      // The part's own </worksheet> follows, closing the second root.
      {"a second root", "</worksheet><worksheet>", "", "", "xl/worksheets/sheet1.xml: a second root element at byte "},
      {"text after the root", "</worksheet>x<worksheet>", "", "", "xl/worksheets/sheet1.xml: text outside the root element at byte "},
      {"bytes that are not UTF-8", "<!-- \xFF -->", "", "", "xl/worksheets/sheet1.xml: a byte that is not UTF-8 at byte "},
      {"well-formed content", "<pageMargins left=\"0.7\"/><extLst><ext uri=\"{1}\"><x:y xmlns:x=\"urn:x\">z</x:y></ext></extLst><!-- c -->",
       "<calcPr calcId=\"1\"/>", "<cellStyles><cellStyle/></cellStyles>", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = ReadWorkbook(sheet, "", false, c.afterSheetData, c.afterSheets, c.afterCellFormats);
    if (!c.detail) {
      ASSERT_TRUE(result.ok) << result.failure.detail;
      EXPECT_EQ(result.column.texts.ToVector(), (std::vector<Text>{"1"}));
      continue;
    }
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failure.error, WorkbookError::Damaged);
    EXPECT_TRUE(result.failure.detail.starts_with(c.detail)) << result.failure.detail;
  }
}

// What no writer writes, where the application refuses the file rather than guess: a row or cell
// number that is not one, and a number that is not a spreadsheet number (an empty cell would
// drop a name without a word). Both paths give the same refusal.
TEST(XlsxSheet, NumbersNoWriterWritesAreRefused) {
  struct Case {
    std::string sheet;
    const char* detail;
  } cases[] = {
      {"<row r=\"-5\"><c><v>1</v></c></row>", "xl/worksheets/sheet1.xml: row number \"-5\" is not a number"},
      {"<row r=\"1x\"><c t=\"inlineStr\"><is><t>a</t></is></c></row>",
       "xl/worksheets/sheet1.xml: row number \"1x\" is not a number"},
      {"<row><c r=\"A-5\"><v>1</v></c></row>", "xl/worksheets/sheet1.xml: cell reference \"A-5\" is malformed"},
      {"<row><c r=\"A 1\" t=\"inlineStr\"><is><t>a</t></is></c></row>",
       "xl/worksheets/sheet1.xml: cell reference \"A 1\" is malformed"},
      {"<row><c r=\"A1\"><v>inf</v></c></row>", "cell A1: number \"inf\" is malformed"},
      {"<row><c r=\"A1\"><v>nan</v></c></row>", "cell A1: number \"nan\" is malformed"},
      {"<row><c r=\"A1\"><v>1e309</v></c></row>", "cell A1: number \"1e309\" is malformed"},
      {"<row><c r=\"A1\"><v>0x10</v></c></row>", "cell A1: number \"0x10\" is malformed"},
      {"<row><c r=\"A2\" s=\"1\"><f>1/0</f><v>-INF</v></c></row>", "cell A2: number \"-INF\" is malformed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sheet);
    const auto result = ReadWorkbook(c.sheet, "");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failure.error, WorkbookError::Damaged);
    EXPECT_EQ(result.failure.detail, c.detail);
    const std::string detail = c.detail;
    EXPECT_EQ(result.failure.cause, Cause(detail.find("row number") != std::string::npos ? OoxmlError::MalformedRowNumber
                                          : detail.find("reference") != std::string::npos
                                              ? OoxmlError::MalformedCellReference
                                              : OoxmlError::MalformedNumber));
  }
  // What writers do write still reads: a sign, an exponent, no leading digit.
  const auto result = ReadWorkbook(
      "<row><c><v>+1.5</v></c></row><row><c><v>-2E+3</v></c></row><row><c><v>.5</v></c></row>", "");
  ASSERT_TRUE(result.ok) << result.failure.detail;
  EXPECT_EQ(result.column.texts.ToVector(), (std::vector<Text>{"1.5", "-2000", "0.5"}));
}

}  // namespace
}  // namespace morvane
