// Text lists: the names as written, the encoding told from the bytes, the refusals; then the road
// from a failure log back into the list and a second copy.
#include "load/text_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/program_texts.h"
#include "copy/copy_test_support.h"
#include "load/cell_reference.h"
#include "services/text_encoding.h"

namespace morvane {
namespace {

using testing_support::CopyScene;
using testing_support::ReadBytes;

// Views the string's bytes as unsigned chars without copying, so the span is valid only while the
// string lives; each case's `c.bytes` outlives its read.
std::span<const unsigned char> Bytes(const std::string& bytes) {
  return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

// Column A up to the last used row, as the load will append it.
std::vector<Text> Names(const WorkbookReadResult& read) {
  // Reads rows 0 to lastUsedRow-1, so rows the column does not store still come out, as empty
  // names where the tests expect them.
  std::vector<Text> names;
  for (int32_t row = 0; row < read.column.lastUsedRow; ++row) names.push_back(read.column.texts.Get(row));
  return names;
}

// Writes the byte order mark, then each 16-bit unit as two bytes. For example, u'a' (0x0061) gives
// 61 00 little-endian and 00 61 big-endian; a surrogate pair is written as two separate units.
std::string Utf16(const std::u16string& text, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

Text Gb(const char* utf8) { return TextFromUtf8(utf8); }

TEST(TextListTest, EachLinesFirstFieldIsANameAsWritten) {
  const struct {
    const char* name;
    TextListKind kind;
    std::string bytes;
    std::vector<Text> names;
  } cases[] = {
      {"csv plain, LF, last line without a break", TextListKind::Comma, "a.txt,x\nb.txt,y\nc.txt", {"a.txt", "b.txt", "c.txt"}},
      {"csv CR LF", TextListKind::Comma, "a.txt\r\nb.txt\r\n", {"a.txt", "b.txt"}},
      {"a lone CR ends a line", TextListKind::Comma, "a.txt\rb.txt\r", {"a.txt", "b.txt"}},
      {"quoted comma, doubled quote, line break", TextListKind::Comma,
       "\"a,b.txt\",1\r\n\"say \"\"hi\"\".txt\"\r\n\"two\r\nlines\",z\r\nlast",
       {"a,b.txt", "say \"hi\".txt", "two\r\nlines", "last"}},
      {"text after a closing quote is kept", TextListKind::Comma, "\"ab\"cd,e\n", {"abcd"}},
      {"a quote inside an unquoted field is literal", TextListKind::Comma, "ab\"c,d\n", {"ab\"c"}},
      {"never converted", TextListKind::Comma, "00123\n2024-01-01\n1E5\n=1+1\n 7 \n", {"00123", "2024-01-01", "1E5", "=1+1", " 7 "}},
      {"an empty line inside is an empty name", TextListKind::Comma, "a\n\nb\n", {"a", "", "b"}},
      {"an empty first field keeps its row", TextListKind::Comma, ",x\nb\n", {"", "b"}},
      {"blank lines at the end add nothing", TextListKind::Comma, "a\n\n\n,,\n", {"a"}},
      {"empty file", TextListKind::Comma, "", {}},
      {"txt: the text before the first tab", TextListKind::Tab, "a.txt\tb\tc\r\nd,e.txt\r\n", {"a.txt", "d,e.txt"}},
      {"txt: quotes are text", TextListKind::Tab, "\"a\".txt\tx\n\"b\n", {"\"a\".txt", "\"b"}},
      {"txt: a line of only a tab", TextListKind::Tab, "a\n\t\nb", {"a", "", "b"}},
      {"txt: CR LF and LF mixed", TextListKind::Tab, "a\r\nb\nc\r\n", {"a", "b", "c"}},
      {"UTF-8 without a mark", TextListKind::Comma, "名单.txt\n\xC3\xA9t\xC3\xA9\n", {Gb("名单.txt"), Gb("été")}},
      {"UTF-8 with a mark", TextListKind::Tab, "\xEF\xBB\xBF" "a\tb\n表.xls\n", {"a", Gb("表.xls")}},
      {"UTF-8 mark on plain ASCII", TextListKind::Comma, "\xEF\xBB\xBF" "a\n", {"a"}},
      {"GB18030 without a mark (the failure log)", TextListKind::Tab, Gb("缺失.txt\r\n€ 𠀀.doc\r\n"),
       {Gb("缺失.txt"), Gb("€ 𠀀.doc")}},
      {"GB18030 with a trail byte that is a comma's neighbour", TextListKind::Comma, "\x81\x40,x\n", {"\x81\x40"}},
      {"UTF-16 little-endian", TextListKind::Tab, Utf16(u"a\t1\r\n名单\t2\r\n😀.txt", false), {"a", Gb("名单"), Gb("😀.txt")}},
      {"UTF-16 big-endian", TextListKind::Comma, Utf16(u"\"x,y\"\n表", true), {"x,y", Gb("表")}},
  };
  // Each case is read on its own with the kind it names; a failed read stops that case and prints
  // the reader's detail.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WorkbookReadResult read = ReadTextListFromBytes(Bytes(c.bytes), c.kind);
    ASSERT_TRUE(read.ok) << read.failure.detail;
    EXPECT_EQ(Names(read), c.names);
  }
}

TEST(TextListTest, BytesThatAreNoTextAreRefused) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"neither UTF-8 nor GB18030", "a\n\xFF\xFF\n"},
      {"GB18030 four-byte form past Unicode", "\xFE\x39\xFE\x39\n"},
      // UTF-8 in the first megabyte, then a byte neither reads: the whole file decides.
      {"invalid far on", std::string(3 << 20, 'a') + "\n\xE4\xB8\xAD\n\xFF"},
      {"a UTF-8 mark before GB18030", "\xEF\xBB\xBF\xC3\xFB\xB5\xA5\n"},
      {"UTF-16 unpaired surrogate", Utf16(u"a\n", false) + std::string("\x00\xD8" "a\x00", 4)},
      {"UTF-16 odd length", Utf16(u"a\n", false) + "b"},
      {"UTF-16 ending in a high surrogate", Utf16(u"a\n", false) + "\x3D\xD8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WorkbookReadResult read = ReadTextListFromBytes(Bytes(c.bytes), TextListKind::Comma);
    EXPECT_FALSE(read.ok);
    // The cause pairs the text-list layer with that layer's own error, cast to int.
    EXPECT_EQ(read.failure.cause, (FailureCause{FailureLayer::TextList, static_cast<int>(TextListError::NotText)}));
  }
}

// Bytes that read both ways: short GB18030 Chinese often is valid UTF-8 as well, but then holds no
// character from U+0800 on, which UTF-8 Chinese does.
TEST(TextListTest, BytesValidInBothEncodingsAreToldApart) {
  const struct {
    const char* name;
    std::string bytes;
    Text expected;
  } cases[] = {
      {"GB18030 that is valid UTF-8 (Latin, Cyrillic)", Gb("缺失一.txt\r\n"), Gb("缺失一.txt")},
      {"UTF-8 Chinese that is valid GB18030", "\xE4\xB8\xAD\xE6\x96\x87\n", Gb("中文")},
      {"UTF-8 with a mark, no Chinese", "\xEF\xBB\xBF\xC3\xA9t\xC3\xA9\n", Gb("été")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WorkbookReadResult read = ReadTextListFromBytes(Bytes(c.bytes), TextListKind::Tab);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(Names(read), std::vector<Text>{c.expected});
  }
}

// Writes kSheetRows+3 one-line rows with "last" on row kSheetRows, so the test can see which row
// is the final one kept.
TEST(TextListTest, RowsPastTheSheetsLastAreDropped) {
  std::string bytes;
  for (uint32_t row = 1; row <= kSheetRows + 3; ++row) bytes += row == kSheetRows ? "last\n" : "n\n";
  const WorkbookReadResult read = ReadTextListFromBytes(Bytes(bytes), TextListKind::Tab);
  ASSERT_TRUE(read.ok);
  // The three extra rows are dropped, not wrapped: the used row count stops at the sheet's size,
  // and the row just past it reads empty.
  EXPECT_EQ(read.column.lastUsedRow, static_cast<int32_t>(kSheetRows));
  EXPECT_EQ(read.column.texts.Get(kSheetRows - 1), "last");
  EXPECT_EQ(read.column.texts.Get(kSheetRows), "");
}

TEST(TextListTest, KindComesFromTheExtension) {
  // The extension match ignores case, as .CSV shows.
  EXPECT_EQ(TextListKindOf("C:\\a\\b.CSV"), TextListKind::Comma);
  EXPECT_EQ(TextListKindOf("/a/复制失败文件.txt"), TextListKind::Tab);
  // Only the file name's own extension counts: ".txt" on a folder gives nothing, and "csv" without
  // a dot is no extension.
  EXPECT_EQ(TextListKindOf("C:\\a.txt\\b"), std::nullopt);
  EXPECT_EQ(TextListKindOf("b.xlsx"), std::nullopt);
  EXPECT_EQ(TextListKindOf("csv"), std::nullopt);
}

// Borrows from CopyScene the binding, window, temporary `root`, `target` and the copy helpers the
// tests below use.
class TextListLoadTest : public ::testing::Test, protected CopyScene {
 protected:
  void LoadConfirming(const Text& path) {
    binding.QueueOpenFileAnswer(path);
    window.Click(Control::按钮1);
  }
  // Turns the path's narrow string into Text through TextFromUtf8.
  Text PathText(const std::filesystem::path& path) { return TextFromUtf8(path.string()); }
};

TEST_F(TextListLoadTest, ACsvLoadsAndAWorkbookSignatureStillWins) {
  const auto csv = root.Put("list.csv", "a.txt,1\r\n00123,2\r\n");
  const auto disguised = root.Put("book.txt", ReadBytes(MORVANE_FIXTURES_DIR "/text.xlsx"));
  LoadConfirming(PathText(csv));
  LoadConfirming(PathText(disguised));
  // The CSV gives its two first fields, with 00123 unconverted; book.txt holds workbook bytes, so
  // it is read as a workbook despite its extension and appends three more.
  EXPECT_EQ(window.Names().Items(), (std::vector<Text>{"a.txt", "00123", "a.txt", "b.txt", "c.txt"}));
  // RowCount reflects only the last load, the disguised workbook's three rows.
  EXPECT_EQ(RowCount, 3);
  EXPECT_TRUE(binding.Messages().empty());
}

// A refused text list adds nothing, says why, and is never handed to the spreadsheet application.
TEST_F(TextListLoadTest, ARefusedListSaysWhyAndNeverReachesTheApplication) {
  int serversCreated = 0;
  // Counts every attempt to start the application, so the test can show the refused list never
  // reached it.
  binding.automationFactory = [&]() -> std::unique_ptr<SpreadsheetOperations> {
    ++serversCreated;
    return nullptr;
  };
  // An existing item shows that a refusal leaves the list as it was.
  window.Names().SetItemText(window.Names().AppendItem(), "earlier");
  LoadConfirming(PathText(root.Put("bad.csv", "a\n\xFF\n")));
  EXPECT_EQ(binding.Messages(), std::vector<Text>{texts::kTextListNotTextMessage});
  EXPECT_EQ(window.Names().Items(), std::vector<Text>{"earlier"});
  EXPECT_EQ(RowCount, 0);
  EXPECT_EQ(serversCreated, 0);
}

// The loop the log closes: ten names, three missing; the log opened as a list after they are put
// in place copies exactly those three, and adds no line to the log.
TEST_F(TextListLoadTest, TheFailureLogOpensAsAListAndCopiesTheFailuresAgain) {
  const std::vector<std::string> all = {"a.txt", "缺失一.txt", "b.doc", "名单.xls", "00123", "d",
                                        "e.pdf", "2024-01-01", "f g.txt", "h.txt"};
  const std::vector<std::string> missing = {"缺失一.txt", "00123", "2024-01-01"};
  std::vector<Text> names;
  for (const std::string& name : all) {
    names.push_back(Gb(name.c_str()));
    // Only present names get a source file, so the three missing ones fail the first copy.
    if (std::find(missing.begin(), missing.end(), name) == missing.end())
      root.Put("from/source/" + name, "present " + name);
  }
  Load(names);
  ClickCopyAndWait();
  const std::string log = ReadBytes(LogPath());
  // The log lists the failed names in list order, each ended by CR LF.
  ASSERT_EQ(log, Gb("缺失一.txt\r\n00123\r\n2024-01-01\r\n"));
  // Recorded so the second round can be checked to add no message.
  const std::size_t messages = binding.Messages().size();

  window.Click(Control::按钮3);
  // The missing files now exist with "late" contents, so files from the second copy can be told
  // apart.
  for (const std::string& name : missing) root.Put("from/source/" + name, "late " + name);
  LoadConfirming(PathText(LogPath()));
  // Loading the log as a text list yields exactly the three names that failed, decoded back into
  // Text.
  EXPECT_EQ(window.Names().Items(), (std::vector<Text>{Gb("缺失一.txt"), "00123", "2024-01-01"}));
  EXPECT_EQ(RowCount, 3);
  ClickCopyAndWait();

  // u8path builds each target path from the UTF-8 name, and each file must hold its "late"
  // contents.
  for (const std::string& name : missing) EXPECT_EQ(ReadBytes(target / std::filesystem::u8path(name)), "late " + name);
  // The log is byte-for-byte unchanged, since nothing failed in the second copy.
  EXPECT_EQ(ReadBytes(LogPath()), log);
  EXPECT_EQ(binding.Messages().size(), messages);
}

}  // namespace
}  // namespace morvane
