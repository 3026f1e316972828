// UTF-8 encoding, shared by the readers and the code page conversions.
#include "services/codepage936.h"

namespace morvane {

void AppendUtf8(std::string& out, char32_t code) {
  char bytes[4];
  out.append(bytes, WriteUtf8(bytes, code));
}

void AppendUtf16AsUtf8(std::string& out, std::u16string_view utf16, char32_t unpaired, bool dropNul) {
  // Written through a pointer into room for the longest form (three bytes a unit, four a pair),
  // then cut to size: this runs for every string of an .xls.
  const std::size_t start = out.size();
  out.resize(start + utf16.size() * 3);
  char* p = out.data() + start;
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t code = utf16[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = unpaired;
    }
    if (code == 0 && dropNul) continue;
    p = WriteUtf8(p, code);
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
}

}  // namespace morvane
