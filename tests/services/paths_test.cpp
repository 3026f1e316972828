// Path texts: characters and folders, the same-file key, climbing out, empty fields, Windows' form.
#include "services/paths.h"

#include <gtest/gtest.h>

#include <string>

#include "services/text_encoding.h"

namespace morvane {
namespace {

TEST(PathCharactersTest, ALeadByteTakesItsTrailBytesAndNeverRunsPastTheEnd) {
  const struct {
    std::string text;
    std::size_t at, length;
  } cases[] = {
      {"a\\", 0, 1},
      {"\xB1\xA8", 0, 2},            // 报
      {"\x81\x5C", 0, 2},            // 乗: its trail byte is "\"
      {"\x81\x30\x81\x30", 0, 4},    // GB18030's four-byte form (U+0080)
      {"\x95\x32\x82\x36", 0, 4},    // U+10000
      {"\x81\x30\x81", 0, 1},        // a four-byte form cut short
      {"\x81\x30\x81\x5C", 0, 1},    // a digit then a two-byte character: no character
      {"\x81", 0, 1},                // a lead byte at the end
      {"\x81/", 0, 1},               // "/" is never a trail byte
      {"\x81\x7F", 0, 1},           // nor is 0x7F
      {"\xFF\x5C", 0, 1},            // 0xFF leads nothing
      {"a\xB1\xA8", 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(TextCharacterLength(c.text, c.at), c.length);
  }
}

TEST(PathCharactersTest, APathIsCutAtItsLastSeparatorIntoFolderAndName) {
  const struct {
    std::string path, folder, name;
  } cases[] = {
      {"", "", ""},
      {"a.txt", "", "a.txt"},
      {"sub\\a.txt", "sub", "a.txt"},
      {"C:\\Tools\\morvane.exe", "C:\\Tools", "morvane.exe"},
      {"/opt/morvane/morvane", "/opt/morvane", "morvane"},
      {"a/b\\c", "a/b", "c"},
      {"/morvane", "/", "morvane"},
      {"\\a.txt", "\\", "a.txt"},
      {"sub\\", "sub", ""},
      {"\x81\x5C", "", "\x81\x5C"},  // 乗 is no separator
      {"/opt/\x81\x5C/morvane", "/opt/\x81\x5C", "morvane"},
      {"\x81\x30\x81\x30\\a", "\x81\x30\x81\x30", "a"},
      {std::string("a\\b\0\\c", 5), "a", "b"},  // up to the first NUL
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.path));
    const auto cut = CutPath(c.path);
    EXPECT_EQ(cut.folder, c.folder);
    EXPECT_EQ(cut.name, c.name);
    EXPECT_EQ(FolderOf(c.path), c.folder);
  }
  // The file system's own paths have one separator, never inside a character.
  EXPECT_EQ(CutSystemPath(std::string_view("/tmp/\xE4\xB9\x97\\x"), '/').name, "\xE4\xB9\x97\\x");
  EXPECT_EQ(CutSystemPath(std::string_view("/x"), '/').folder, "/");
  const auto wide = CutSystemPath(std::u16string_view(u"\\\\?\\C:\\dir\\a/b"), u'\\');
  EXPECT_TRUE(wide.folder == u"\\\\?\\C:\\dir" && wide.name == u"a/b");
}

TEST(PathCharactersTest, AComponentLosesItsTrailingSpacesAndDotsUnlessItIsDotsAlone) {
  const struct {
    std::string component, read;
  } cases[] = {
      {"a.txt", "a.txt"},
      {"a.txt. .", "a.txt"},
      {"报告.pdf  ", "报告.pdf"},
      {" . ", ""},
      {"", ""},
      {".", "."},
      {"..", ".."},
      {"...", "..."},
      {".. ", ""},
      {" a", " a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.component));
    EXPECT_EQ(WithoutTrailingSpacesAndDots(std::string_view(c.component)), c.read);
  }
  EXPECT_EQ(WithoutTrailingSpacesAndDots(std::u16string_view(u"报告. ")), u"报告");
}

TEST(PathCharactersTest, IsAsciiIsFalseForAnyByteFrom0x80) {
  EXPECT_TRUE(IsAscii(""));
  EXPECT_TRUE(IsAscii("a.txt\x7F"));
  EXPECT_FALSE(IsAscii("a\x80"));
  EXPECT_FALSE(IsAscii("\xB1\xA8"));
}

TEST(SameFileKeyTest, NamesTheFileLayersMayTakeForOneFileGetOneKey) {
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {"a.txt", "a.txt", true},
      {"a.txt", "A.TXT", true},
      {"a.txt", "a.txt. .", true},
      {"sub\\a.txt", "sub/a.txt", true},
      {"sub\\a.txt", ".\\sub\\\\.\\a.txt", true},
      {"Sub \\a.txt", "sub\\a.txt", true},
      {"\xA3\xC1.txt", "\xA3\xE1.txt", true},  // full-width A and a
      {"\xA6\xA1.txt", "\xA6\xC1.txt", true},  // Greek capital and small alpha
      {"\xA7\xA1.txt", "\xA7\xD1.txt", true},  // Cyrillic capital and small a
      {"\xA2\xF1.bin", "\xA2\xA1.bin", true},  // Roman numerals one, capital and small
      {"\xA2\xFA.bin", "\xA2\xAA.bin", true},  // ... and ten
      {"\xA8\xA4.txt", "\xA8\xA2.txt", false},  // pinyin a with two tones: other letters
      {"a.txt", "b.txt", false},
      {"a.txt", "a.txt2", false},
      {"sub\\a.txt", "suba.txt", false},
      {"..\\a.txt", "a.txt", false},
      // 0x81 0x5C is one character; its trail byte is no separator and its case is its own.
      {"\x81\\a", "\x81/a", false},
      {"\x81\x41", "\x81\x61", false},
      {"\x81\x30\x81\x30\\A", "\x81\x30\x81\x30/a", true},  // a four-byte character, then a folder
      {"\xFF" "A.txt", "\xFF" "a.txt", true},  // not valid text: the ASCII letters still fold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.a) + " | " + testing::PrintToString(c.b));
    EXPECT_EQ(SameFileKey(c.a) == SameFileKey(c.b), c.same);
  }
}

TEST(ClimbsOutOfFolderTest, RefusesEveryWayOutAndKeepsSubfolders) {
  struct Case {
    std::string name;
    bool climbs;
  };
  const Case cases[] = {
      {"a.txt", false},
      {"sub\\a.txt", false},
      {"sub/a.txt", false},
      {"sub\\.\\a.txt", false},
      {".hidden", false},
      {"a..txt", false},
      {"..a.txt", false},
      {"a.txt..", false},
      {"", false},
      {"..", true},
      {"..\\a.txt", true},
      {"../a.txt", true},
      {"sub\\..\\a.txt", true},  // stays inside, but no ".." is let through
      {"sub\\..", true},
      {".. \\a.txt", true},  // trailing spaces and dots are dropped: ".. " and "..." are ".."
      {"...\\a.txt", true},
      {". .\\a.txt", true},
      {"\\a.txt", true},
      {"/etc/passwd", true},
      {"\\\\server\\share\\a.txt", true},
      {"C:a.txt", true},
      {"C:\\a.txt", true},
      {"z:/a.txt", true},
      // 0x81 0x5C is one character whose trail byte is "\": no separator, so no ".." component.
      {"\x81\\..", false},
      {"\x81\\..\\a.txt", false},
      {"\xB1\xED\\..\\a.txt", true},  // 表 then a real separator
      // Not valid text (0xFF): the file layer may split at that "\", so it counts.
      {"\xFF\x81\\..\\a.txt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("name: " + c.name);
    EXPECT_EQ(ClimbsOutOfFolder(c.name), c.climbs);
  }
}

TEST(HoldsNoFolderTest, AFieldOfSpacesAndDotsIsEmptyButTheRootAndDotsAreFolders) {
  const struct {
    std::string field;
    bool empty;
  } cases[] = {
      {"", true},
      {" ", true},
      {"  ", true},
      {". ", true},
      {" .", true},
      {" \\", true},
      {"/ ", true},
      {" \\ . \\", true},
      {"\\", false},  // the root as typed
      {"/", false},
      {".", false},   // the current folder
      {"..", false},
      {"a", false},
      {" a ", false},
      {"\xB1\xA8", false},
      {"\x81\\ ", false},  // 乗 and a space: a character is a name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("field: '" + c.field + "'");
    EXPECT_EQ(HoldsNoFolder(c.field), c.empty);
  }
}

TEST(WindowsLongPathTest, GivesTheFullPathWindowsWouldOpenInTheFormWithoutLimits) {
  const std::u16string current = u"C:\\Work\\当前";
  const std::u16string deep(300, u'长');
  const struct {
    const char* what;
    std::u16string path, expected;
  } cases[] = {
      {"empty", u"", u""},
      {"absolute", u"C:\\Data\\a.txt", u"\\\\?\\C:\\Data\\a.txt"},
      {"slashes", u"C:/Data//a.txt", u"\\\\?\\C:\\Data\\a.txt"},
      {"relative", u"sub\\a.txt", u"\\\\?\\C:\\Work\\当前\\sub\\a.txt"},
      {"the initial field", u"指定文件所在目录\\报告.pdf", u"\\\\?\\C:\\Work\\当前\\指定文件所在目录\\报告.pdf"},
      {"dot and dot-dot", u".\\sub\\..\\..\\a.txt", u"\\\\?\\C:\\Work\\a.txt"},
      {"never above the drive", u"C:\\..\\..\\a.txt", u"\\\\?\\C:\\a.txt"},
      {"trailing spaces and dots", u"C:\\Data. \\a.txt . ", u"\\\\?\\C:\\Data\\a.txt"},
      {"a component of spaces", u"C:\\Data\\ \\a.txt", u"\\\\?\\C:\\Data\\a.txt"},
      {"dots alone are a name", u"C:\\Data\\...\\a", u"\\\\?\\C:\\Data\\...\\a"},
      {"from the drive's root", u"\\Data\\a.txt", u"\\\\?\\C:\\Data\\a.txt"},
      {"the current folder's drive", u"c:a.txt", u"\\\\?\\C:\\Work\\当前\\a.txt"},
      {"another drive", u"D:a.txt", u"\\\\?\\D:\\a.txt"},
      {"a drive's root", u"D:\\", u"\\\\?\\D:\\"},
      {"share", u"\\\\server\\share\\dir\\a.txt", u"\\\\?\\UNC\\server\\share\\dir\\a.txt"},
      {"share with slashes", u"//server/share/../a.txt ", u"\\\\?\\UNC\\server\\share\\a.txt"},
      {"already in the form", u"\\\\?\\C:\\Data\\a.txt. ", u"\\\\?\\C:\\Data\\a.txt. "},
      {"a device", u"\\\\.\\COM1", u"\\\\.\\COM1"},
      {"past 260 characters", u"C:\\" + deep + u"\\a.txt", u"\\\\?\\C:\\" + deep + u"\\a.txt"},
      {"relative, past 260", deep + u"\\" + deep, u"\\\\?\\C:\\Work\\当前\\" + deep + u"\\" + deep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(WindowsLongPath(c.path, current) == c.expected);
  }
  // From a current folder on a share, and one itself in the form.
  EXPECT_TRUE(WindowsLongPath(u"a.txt", u"\\\\server\\share\\dir") == u"\\\\?\\UNC\\server\\share\\dir\\a.txt");
  EXPECT_TRUE(WindowsLongPath(u"\\a.txt", u"\\\\server\\share\\dir") == u"\\\\?\\UNC\\server\\share\\a.txt");
  EXPECT_TRUE(WindowsLongPath(u"..\\a.txt", u"\\\\?\\C:\\Work\\x") == u"\\\\?\\C:\\Work\\a.txt");
}

}  // namespace
}  // namespace morvane
