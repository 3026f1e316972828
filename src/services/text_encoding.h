// The program's text encoding, GB18030, to and from Unicode, and the one UTF-8 coder.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "services/texts.h"

namespace morvane {

// Texts are GB18030 with code page 936's bytes wherever code page 936 has the character (so the
// euro sign is the single byte 0x80): a text code page 936 can hold is byte for byte what it was,
// and any other character takes GB18030's form. The tables are Debian's glibc iconv data, made by
// scripts/make_text_encoding_tables.py; the same on every platform.
//
// Malformed input (bytes that are not UTF-8, an unpaired surrogate) and the few private-use
// characters glibc's GB18030 has no form for become one "?" each.
Text TextFromUtf8(std::string_view utf8);
Text TextFromUtf16(std::u16string_view utf16);
// Nothing where the plain conversion would write a "?" that was not there: a path so changed
// would name another file.
std::optional<Text> TextFromUtf8Exactly(std::string_view utf8);
std::optional<Text> TextFromUtf16Exactly(std::u16string_view utf16);

// Nothing when the bytes are not GB18030 (or code page 936's 0x80). Reading accepts every form
// GB18030 gives a character, also the few the writing never makes (A2E3 for the euro sign).
std::optional<std::string> Utf8FromText(std::string_view text);
std::optional<std::u16string> Utf16FromText(std::string_view text);
// For showing: U+FFFD for each byte that starts no character.
std::u16string Utf16FromTextReplacing(std::string_view text);

// True when no byte is 0x80 or above: such a text is the same in every encoding here.
bool IsAscii(std::string_view text);

// Bytes the character starting at text[at] takes by GB18030's byte ranges, whether or not it is
// one GB18030 assigns: 1 for ASCII and bytes that lead nothing, 2 for a lead byte and its trail
// byte, 4 for a four-byte form. A trail byte may be "\" (0x5C); no byte of a four-byte form is.
std::size_t TextCharacterLength(std::string_view text, std::size_t at);

// One UTF-8 character read at utf8[at]: valid, or the length of the malformed bytes there (the
// longest start of a well-formed sequence, at least 1), which a reader replaces as one.
struct Utf8Character {
  char32_t code = 0;
  std::size_t length = 0;
  bool valid = false;
};
Utf8Character DecodeUtf8(std::string_view utf8, std::size_t at);

// Writes a code point at out, which has room for four bytes, and returns the end of what it wrote.
inline char* WriteUtf8(char* out, char32_t code) {
  if (code < 0x80) {
    *out++ = static_cast<char>(code);
  } else if (code < 0x800) {
    *out++ = static_cast<char>(0xC0 | (code >> 6));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (code >> 12));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (code >> 18));
    *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t code);
// Appends UTF-16 as UTF-8: surrogate pairs joined, an unpaired surrogate written as `unpaired`
// (which must take at most three bytes), NULs left out when dropNul.
void AppendUtf16AsUtf8(std::string& out, std::u16string_view utf16, char32_t unpaired, bool dropNul);

}  // namespace morvane
