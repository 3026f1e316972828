// The program's text encoding as the Windows program has it (the same tables, built by MinGW) and
// the wide-character forms the Win32 binding hands to Windows.
#include "services/text_encoding.h"

#include <gtest/gtest.h>

#include "services/wide_text_win32.h"

namespace morvane {
namespace {

TEST(TextEncodingWin32Test, ConvertsBothWays) {
  const struct {
    const char* utf8;
    std::string text;
  } cases[] = {
      {"", ""},
      {"abc\\d.txt", "abc\\d.txt"},
      {"信息：", "\xD0\xC5\xCF\xA2\xA3\xBA"},
      {"复制失败文件.txt", "\xB8\xB4\xD6\xC6\xCA\xA7\xB0\xDC\xCE\xC4\xBC\xFE.txt"},
      {"€", "\x80"},  // the euro sign has a byte of its own in code page 936
      {"a한b",
       "a\x83\x36\x84\x33"
       "b"},  // Hangul, which code page 936 lacks: GB18030's four bytes
      {"😀.txt", "\x94\x39\xFC\x36.txt"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.utf8);
    EXPECT_EQ(TextFromUtf8(row.utf8), row.text);
    EXPECT_EQ(Utf8FromText(row.text), std::optional<std::string>(row.utf8));
    const std::wstring wide = WideFromText(row.text);
    EXPECT_EQ(TextFromWide(wide), row.text);
    EXPECT_EQ(TextFromWideExactly(wide), std::optional<Text>(row.text));
  }
}

TEST(TextEncodingWin32Test, MalformedInputIsReplacedOrRefused) {
  EXPECT_EQ(TextFromWide(std::wstring{L'x', wchar_t(0xD800), L'y'}), "x?y");
  EXPECT_EQ(TextFromWideExactly(std::wstring{L'x', wchar_t(0xDC00)}), std::nullopt);
  EXPECT_EQ(WideFromText("ab\x81"), L"ab\uFFFD");  // a lead byte without its trail byte
  EXPECT_EQ(Utf16FromText("ab\x81"), std::nullopt);
}

}  // namespace
}  // namespace morvane
