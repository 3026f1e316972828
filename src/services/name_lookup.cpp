// Simple case folding of UTF-8 text from a table made out of Unicode's CaseFolding.txt.
#include "services/name_lookup.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "services/text_encoding.h"
#include "services/texts.h"

namespace morvane {
namespace {

struct Folding {
  char32_t from;
  char32_t to;
};

// Entries from the included table; the binary search below only finds a character if the entries
// are sorted ascending by from.
constexpr Folding kFoldings[] = {
#include "services/case_folding_table.inc"
};

char32_t FoldCharacter(char32_t character) {
  // ASCII is folded by AsciiLowerCase without searching the table.
  if (character < 0x80) return AsciiLowerCase(character);
  const auto found = std::lower_bound(std::begin(kFoldings), std::end(kFoldings), character,
                                      [](const Folding& folding, char32_t value) { return folding.from < value; });
  // A character with no entry in the table folds to itself.
  return found != std::end(kFoldings) && found->from == character ? found->to : character;
}

}  // namespace

std::string FoldCase(std::string_view utf8) {
  std::string folded;
  // Only a size hint: a folded character may encode to more or fewer bytes than the original.
  folded.reserve(utf8.size());
  std::size_t at = 0;
  while (at < utf8.size()) {
    const auto byte = static_cast<unsigned char>(utf8[at]);
    if (byte < 0x80) {
      folded += static_cast<char>(FoldCharacter(byte));
      ++at;
      continue;
    }
    const Utf8Character character = DecodeUtf8(utf8, at);
    if (!character.valid) {
      // A byte that does not start valid UTF-8 is copied alone, and decoding resumes at the next
      // byte.
      folded += utf8[at++];
      continue;
    }
    AppendUtf8(folded, FoldCharacter(character.code));
    at += character.length;
  }
  return folded;
}

}  // namespace morvane
