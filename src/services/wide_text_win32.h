// Texts to and from the UTF-16 the wide-character Win32 calls take, through the program's one
// converter (Windows' own has no GB18030 under Wine, and would differ from the Linux program's).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "services/text_encoding.h"
#include "services/texts.h"

namespace morvane {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16 units");

// Bytes that start no character show as the replacement character.
inline std::wstring WideFromText(std::string_view text) {
  const std::u16string utf16 = Utf16FromTextReplacing(text);
  return std::wstring(reinterpret_cast<const wchar_t*>(utf16.data()), utf16.size());
}

inline std::u16string_view Utf16View(std::wstring_view wide) {
  return std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size());
}

// An unpaired surrogate becomes "?".
inline Text TextFromWide(std::wstring_view wide) { return TextFromUtf16(Utf16View(wide)); }
// Nothing when an unpaired surrogate would become "?": a path with "?" in it would name another file.
inline std::optional<Text> TextFromWideExactly(std::wstring_view wide) {
  return TextFromUtf16Exactly(Utf16View(wide));
}

}  // namespace morvane
