// Texts and byte runs.
#include "services/texts.h"

#include <algorithm>

namespace morvane {

// Counts bytes up to the first NUL, or the whole view when there is none; every function below
// cuts its input with it, so a NUL inside a view ends the text there.
int32_t TextLength(std::string_view text) {
  const auto end = text.find('\0');
  return static_cast<int32_t>(end == std::string_view::npos ? text.size() : end);
}

Text JoinTexts(std::initializer_list<std::string_view> parts) {
  Text joined;
  std::size_t total = 0;
  // Summing the cut lengths first lets the one reserve below hold the whole result, so the appends
  // never reallocate.
  for (std::string_view part : parts) total += static_cast<std::size_t>(TextLength(part));
  joined.reserve(total);
  for (std::string_view part : parts)
    joined.append(part.substr(0, static_cast<std::size_t>(TextLength(part))));
  return joined;
}

int CompareTexts(std::string_view a, std::string_view b) {
  a = a.substr(0, static_cast<std::size_t>(TextLength(a)));
  b = b.substr(0, static_cast<std::size_t>(TextLength(b)));
  // An empty text is smaller than any other, since the other's first byte is above the terminator.
  if (a.empty()) return b.empty() ? 0 : -1;
  if (b.empty()) return 1;
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // The terminator counts as byte 0, so a proper prefix is smaller.
  if (a.size() == b.size()) return 0;
  // For example, "ab" against "a" matches on one byte, and the longer "ab" compares as 1.
  return a.size() < b.size() ? -1 : 1;
}

ByteRun TextToBytes(std::string_view text) {
  text = text.substr(0, static_cast<std::size_t>(TextLength(text)));
  return ByteRun(text.begin(), text.end());
}

// Stops at the first 0 byte: {0x41, 0, 0x42} gives "A".
Text BytesToText(const ByteRun& bytes) {
  const auto end = std::find(bytes.begin(), bytes.end(), static_cast<unsigned char>(0));
  return Text(bytes.begin(), end);
}

// A negative count gives the empty run instead of being cast to a huge size.
ByteRun ZeroBytes(int32_t count) {
  return count <= 0 ? ByteRun{} : ByteRun(static_cast<std::size_t>(count), 0);
}

Text OnOneLine(std::string_view text) {
  text = text.substr(0, static_cast<std::size_t>(TextLength(text)));
  Text line;
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      // A CR directly followed by LF is stepped over as one break, so "a\r\nb" becomes "a b",
      // while "a\n\rb" becomes "a  b" with two spaces.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      line += ' ';
    } else {
      line += text[i];
    }
  }
  return line;
}

}  // namespace morvane
