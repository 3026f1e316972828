// Simple case folding of UTF-8 text from a table made out of Unicode's CaseFolding.txt.
#include "services/name_lookup.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "services/codepage936.h"

namespace morvane {
namespace {

struct Folding {
  char32_t from;
  char32_t to;
};

constexpr Folding kFoldings[] = {
#include "services/case_folding_table.inc"
};

char32_t FoldCharacter(char32_t character) {
  if (character < 0x80) return character >= 'A' && character <= 'Z' ? character + ('a' - 'A') : character;
  const auto found = std::lower_bound(std::begin(kFoldings), std::end(kFoldings), character,
                                      [](const Folding& folding, char32_t value) { return folding.from < value; });
  return found != std::end(kFoldings) && found->from == character ? found->to : character;
}

// The character at utf8[at] and its length in bytes; length 0 where the bytes are not UTF-8.
std::pair<char32_t, std::size_t> DecodeCharacter(std::string_view utf8, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  const unsigned char lead = byte(at);
  std::size_t length;
  char32_t character;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    character = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    character = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    character = lead & 0x07;
  } else {
    return {0, 0};
  }
  if (at + length > utf8.size()) return {0, 0};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {0, 0};
    character = (character << 6) | (byte(at + i) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (character < kSmallest[length] || (character >= 0xD800 && character <= 0xDFFF) || character > 0x10FFFF)
    return {0, 0};
  return {character, length};
}

}  // namespace

std::string FoldCase(std::string_view utf8) {
  std::string folded;
  folded.reserve(utf8.size());
  std::size_t at = 0;
  while (at < utf8.size()) {
    const auto byte = static_cast<unsigned char>(utf8[at]);
    if (byte < 0x80) {
      folded += static_cast<char>(FoldCharacter(byte));
      ++at;
      continue;
    }
    const auto [character, length] = DecodeCharacter(utf8, at);
    if (length == 0) {
      folded += utf8[at++];
      continue;
    }
    AppendUtf8(folded, FoldCharacter(character));
    at += length;
  }
  return folded;
}

}  // namespace morvane
