// The program's GB18030 texts to and from Unicode, and the check of its tables against iconv.
#include "services/text_encoding.h"

#if !defined(_WIN32)
#include <iconv.h>
#endif

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace morvane {
namespace {

TEST(TextEncodingTest, ConvertsBothWays) {
  const struct {
    std::string text;
    const char* utf8;
  } cases[] = {
      {"", ""},
      {"plain ascii 123", "plain ascii 123"},
      {"\xB8\xB4\xD6\xC6\xCA\xA7\xB0\xDC\xCE\xC4\xBC\xFE.txt",
       "复制失败文件.txt"},  // code page 936 as it was
      {"\x80", "€"},         // code page 936's euro sign, not GB18030's A2E3
      {"\xA1\xA4\xA1\xAA", "·—"},
      {"\x81\x5C", "乗"},                                                      // the trail byte is "\"
      {"\x83\x36\x84\x33\x82\x37\xF4\x30\x83\x32\xEB\x35.txt", "한국어.txt"},  // four-byte forms
      {"\x94\x39\xFC\x36.txt", "😀.txt"},
      {"\x95\x34\xB2\x35\xD2\xB0\xBC\xD2.txt", "𠮷野家.txt"},
      {"\xD7\xD3\xC4\xBF\xC2\xBC\x94\x39\xFC\x36\\a.txt", "子目录😀\\a.txt"},
      {"\x81\x32\xCE\x39", "ก"},
      {"\xA8\xBC", "ḿ"},       // U+1E3F: two bytes in GB18030, none in code page 936
      {"\xFE\x51", "𠂇"},      // U+20087: a supplementary character with a two-byte form
      {"\xAA\xA1", "\uE000"},  // private use: GB18030's user-defined area
      {"\x84\x31\xA4\x39", "\uFFFF"},
      {"\xE3\x32\x9A\x35", "\U0010FFFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf8FromText(c.text), std::optional<std::string>(c.utf8));
    EXPECT_EQ(TextFromUtf8(c.utf8), c.text);
    EXPECT_EQ(TextFromUtf8Exactly(c.utf8), std::optional<Text>(c.text));
    const auto utf16 = Utf16FromText(c.text);
    ASSERT_TRUE(utf16.has_value());
    EXPECT_EQ(Utf16FromTextReplacing(c.text), *utf16);
    EXPECT_EQ(TextFromUtf16(*utf16), c.text);
    EXPECT_EQ(TextFromUtf16Exactly(*utf16), std::optional<Text>(c.text));
  }
}

TEST(TextEncodingTest, ReadsEveryFormGb18030GivesACharacter) {
  // Forms the writing never makes, read as a GB18030 reader reads them.
  EXPECT_EQ(Utf8FromText("\xA2\xE3"), std::optional<std::string>("€"));
  EXPECT_EQ(Utf8FromText("\x95\x32\x90\x31"), std::optional<std::string>("𠂇"));  // linear form of U+20087
}

TEST(TextEncodingTest, WritesOneQuestionMarkForWhatIsNoCharacter) {
  const struct {
    std::string utf8;
    const char* expected;
  } cases[] = {
      {"a\xFF"
       "b",
       "a?b"},                  // not UTF-8 at all
      {"a\xE8\xA1", "a?"},      // cut-off sequence at the end: one character's start
      {"\xC0\xAF", "??"},       // overlong "/"
      {"\xED\xA0\x80", "???"},  // an encoded surrogate
      {"\xEE\x9E\x8D", "?"},    // U+E78D: private use that glibc's GB18030 has no form for
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(TextFromUtf8(c.utf8), c.expected);
    EXPECT_EQ(TextFromUtf8Exactly(c.utf8), std::nullopt);
  }
  EXPECT_EQ(TextFromUtf16(std::u16string{u'a', char16_t(0xD800), u'b'}), "a?b");
  EXPECT_EQ(TextFromUtf16(std::u16string{char16_t(0xDC00), u'\uE78D'}), "??");
  EXPECT_EQ(TextFromUtf16Exactly(std::u16string{u'a', char16_t(0xDC00)}), std::nullopt);
}

TEST(TextEncodingTest, RefusesBytesThatAreNotGb18030) {
  const struct {
    std::string bytes;
    std::u16string shown;
  } cases[] = {
      {"\x81", u"\uFFFD"},                      // a lead byte alone
      {"ab\xB1", u"ab\uFFFD"},                  // cut off
      {"\xFF", u"\uFFFD"},                      // leads nothing
      {"\xB1\x20", u"\uFFFD "},                 // no trail byte
      {"\x81\x30\x81", u"\uFFFD0\uFFFD"},       // a four-byte form cut off
      {"\x84\x31\xA5\x30", u"\uFFFD1\uFFFD0"},  // past the basic plane's forms
      {"\xE3\x32\x9A\x36", u"\uFFFD2\uFFFD6"},  // past U+10FFFF
      {"\x84\x31\x82\x36", u"\uFFFD1\uFFFD6"},  // a form glibc reads as nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(Utf8FromText(c.bytes), std::nullopt);
    EXPECT_EQ(Utf16FromText(c.bytes), std::nullopt);
    EXPECT_EQ(Utf16FromTextReplacing(c.bytes), c.shown);
  }
}

TEST(TextEncodingTest, MeasuresCharactersByTheirBytes) {
  const struct {
    std::string text;
    std::size_t at;
    std::size_t length;
  } cases[] = {
      {"a", 0, 1},
      {"\x80", 0, 1},
      {"\xFF", 0, 1},
      {"\x81\x5C", 0, 2},
      {"\x81", 0, 1},
      {"\x81\x7F", 0, 1},
      {"\x94\x39\xFC\x36", 0, 4},
      {"\x94\x39\xFC", 0, 1},
      {"x\xB1\xED", 1, 2},
      {"\x94\x39\x20\x36", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(TextCharacterLength(c.text, c.at), c.length);
  }
}

// The tables are shared and read-only after their first use; run under ThreadSanitizer too.
TEST(TextEncodingTest, ConvertsOnManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&failures, t] {
      for (int i = 0; i < 2000; ++i) {
        if (Utf8FromText("\xB1\xED" + std::to_string(i)) != "表" + std::to_string(i)) ++failures[t];
        if (TextFromUtf8("表😀" + std::to_string(i)) != "\xB1\xED\x94\x39\xFC\x36" + std::to_string(i))
          ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

#if !defined(_WIN32)
// Debian's glibc, the tables' source.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : descriptor_(iconv_open(to, from)) {}
  ~Iconv() {
    if (Valid()) iconv_close(descriptor_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool Valid() const { return descriptor_ != reinterpret_cast<iconv_t>(-1); }
  // Nothing when iconv cannot convert the whole input.
  std::optional<std::string> operator()(std::string_view input) {
    iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
    char buffer[16];
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    if (iconv(descriptor_, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
      return std::nullopt;
    return std::string(buffer, out);
  }

 private:
  iconv_t descriptor_;
};

TEST(TextEncodingTest, AgreesWithIconvForEveryCodePointAndForm) {
  Iconv toGb18030("GB18030", "UTF-8"), fromGb18030("UTF-8", "GB18030");
  ASSERT_TRUE(toGb18030.Valid() && fromGb18030.Valid());
  std::vector<char32_t> mismatches, lacking;
  for (char32_t code = 0; code <= 0x10FFFF; ++code) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    std::string utf8;
    AppendUtf8(utf8, code);
    const std::optional<Text> ours = TextFromUtf8Exactly(utf8);
    // Code page 936's euro sign is the one departure from GB18030.
    const std::optional<std::string> theirs =
        code == 0x20AC ? std::optional<std::string>("\x80") : toGb18030(utf8);
    if (ours != theirs || (ours && Utf8FromText(*ours) != utf8)) mismatches.push_back(code);
    if (!theirs) lacking.push_back(code);
  }
  EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " code points differ, the first U+" << std::hex
                                  << (mismatches.empty() ? 0u : static_cast<unsigned>(mismatches[0]));
  // Private-use characters GB18030-2005 gave up for standard ones, which glibc writes in no form:
  // they become "?".
  EXPECT_EQ(lacking.size(), 24u);
  for (char32_t code : lacking)
    EXPECT_TRUE(code >= 0xE000 && code <= 0xF8FF) << std::hex << static_cast<unsigned>(code);

  std::size_t formsRead = 0;
  std::vector<std::string> misread;
  const auto check = [&](const std::string& form) {
    const auto ours = Utf8FromText(form);
    if (ours != fromGb18030(form)) misread.push_back(form);
    if (ours) ++formsRead;
  };
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail)
      if (trail != 0x7F) check({static_cast<char>(lead), static_cast<char>(trail)});
    for (int second = 0x30; second <= 0x39; ++second)
      for (int third = 0x81; third <= 0xFE; ++third)
        for (int fourth = 0x30; fourth <= 0x39; ++fourth)
          check({static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third),
                 static_cast<char>(fourth)});
  }
  EXPECT_TRUE(misread.empty()) << misread.size() << " forms read differently, the first "
                               << testing::PrintToString(misread.empty() ? std::string() : misread[0]);
  EXPECT_GT(formsRead, 1'100'000u);
}
#endif

}  // namespace
}  // namespace morvane
