// Texts and byte runs: GB18030 byte strings, where an absent text and the empty text are one value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// Bytes in GB18030 (services/text_encoding.h) without the terminator; a text never holds a NUL byte.
using Text = std::string;

// A 32-bit signed count of bytes of any value, NUL included.
using ByteRun = std::vector<unsigned char>;

// Number of bytes before the first NUL.
int32_t TextLength(std::string_view text);

// A new text holding the arguments in order, each up to its first NUL.
Text JoinTexts(std::initializer_list<std::string_view> parts);

// -1, 0 or 1; bytes compare unsigned, the terminator counts, absent equals empty.
int CompareTexts(std::string_view a, std::string_view b);

// The text's bytes, without terminator.
ByteRun TextToBytes(std::string_view text);

// The bytes up to the first NUL.
Text BytesToText(const ByteRun& bytes);

// The text with each line break (CR LF, CR or LF) written as one space, so that it fills one line
// of a text file.
Text OnOneLine(std::string_view text);

// n bytes of value 0; n <= 0 gives the empty run.
ByteRun ZeroBytes(int32_t count);

// An ASCII letter in lower case, any other unit as it is: the one ASCII case fold. Only for units
// that stand alone, as a trail byte of a two-byte character may have a letter's value.
template <typename Unit>
constexpr Unit AsciiLowerCase(Unit unit) {
  return unit >= Unit('A') && unit <= Unit('Z') ? static_cast<Unit>(unit - Unit('A') + Unit('a')) : unit;
}

// True when the two are equal but for the case of ASCII letters.
template <typename Unit>
constexpr bool SameIgnoringAsciiCase(std::basic_string_view<Unit> a, std::basic_string_view<Unit> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLowerCase(a[i]) != AsciiLowerCase(b[i])) return false;
  }
  return true;
}

}  // namespace morvane
