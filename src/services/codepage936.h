// Conversions between the program's code-page-936 texts and the platform's Unicode forms.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "services/texts.h"

namespace morvane {

// Characters that code page 936 lacks become "?", as the Windows conversion does by default.
Text Utf8ToCodepage936(std::string_view utf8);
Text Utf16ToCodepage936(std::u16string_view utf16);

// Nothing when some character cannot be written in code page 936.
std::optional<Text> Utf8ToCodepage936Exactly(std::string_view utf8);

// The one UTF-8 encoder: writes a code point at out, which has room for four bytes, and returns
// the end of what it wrote.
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

// Appends one Unicode code point as UTF-8.
void AppendUtf8(std::string& out, char32_t codePoint);
// Appends UTF-16 as UTF-8: surrogate pairs joined, an unpaired surrogate written as `unpaired`
// (which must take at most three bytes), NULs left out when dropNul.
void AppendUtf16AsUtf8(std::string& out, std::u16string_view utf16, char32_t unpaired, bool dropNul);

// Nothing when the bytes are not valid code page 936.
std::optional<std::string> Codepage936ToUtf8(std::string_view text);
std::optional<std::u16string> Codepage936ToUtf16(std::string_view text);

}  // namespace morvane
