// Bytes in the code pages of older workbooks, read into UTF-8.
#include "services/code_pages.h"

#include <gtest/gtest.h>

#include <string>

namespace morvane {
namespace {

TEST(CodePagesTest, ReadsBytesAsTheirCodePageHasThem) {
  const struct {
    int codePage;
    std::string bytes;
    const char* utf8;
  } cases[] = {
      {1251, "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
      {10000, "caf\x8E", "café"},
      {437, "\x9A\xAB", "Ü½"},
      {932, "\x93\xFA\x96\x7B", "日本"},
      {932, "\xB6\xC0", "ｶﾀ"},      // half-width kana: single bytes
      {932, "\x95\x5C\\", "表\\"},  // a trail byte that is "\", then the character
      {949, "\xC7\xD1", "한"},
      {950, "\xB3\x5C", "許"},
      {1252, "\x80", "€"},
      {1253, "a\xAA", "a?"},    // a byte the code page leaves undefined
      {932, "a\x93", "a?"},     // a lead byte without its trail byte
      {932, "\x93\x20", "? "},  // not a trail byte: read on its own
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes) + " in " + std::to_string(c.codePage));
    std::string out = "<";
    EXPECT_TRUE(AppendCodePageAsUtf8(out, c.bytes, c.codePage));
    EXPECT_EQ(out, "<" + std::string(c.utf8));
  }
}

TEST(CodePagesTest, RefusesACodePageItHasNoTableFor) {
  std::string out = "kept";
  EXPECT_FALSE(AppendCodePageAsUtf8(out, "\xC0", 10001));
  EXPECT_FALSE(AppendCodePageAsUtf8(out, "\xC0", 936));  // the program's own encoding, not a table
  EXPECT_EQ(out, "kept");
}

}  // namespace
}  // namespace morvane
