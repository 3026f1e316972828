// GB18030 from tables made out of Debian's glibc data; every character costs one table lookup or a
// short search, never a call per character into a system converter.
#include "services/text_encoding.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

namespace morvane {
namespace {

struct FourByteRun {
  std::uint32_t index;
  char32_t code;
};

#include "services/gb18030_tables.inc"

constexpr std::uint32_t kFourByteBasicCount = 39420;      // 81 30 81 30 .. 84 31 A4 39
constexpr std::uint32_t kFourByteSupplementary = 189000;  // 90 30 81 30 is U+10000
constexpr char32_t kEuro = 0x20AC;
constexpr char kLacking = '?';

// The form written for each basic-plane character: 0 for none, 0x80 for the euro sign, a two-byte
// form as its 16-bit value, and a four-byte form as its four bytes (the first 0x81-0x84).
struct Encoding {
  std::vector<std::uint32_t> basic = std::vector<std::uint32_t>(0x10000, 0);
  std::vector<std::pair<char32_t, std::uint16_t>> supplementaryTwoByte;
};

std::uint16_t TwoByteForm(std::size_t slot) {
  const std::size_t trail = slot % 190;
  return static_cast<std::uint16_t>(((0x81 + slot / 190) << 8) | (trail + (trail < 0x3F ? 0x40 : 0x41)));
}

// The four bytes of the four-byte form with this index, the first in the high byte.
std::uint32_t FourBytes(std::uint32_t index) {
  return (0x81 + index / 12600) << 24 | (0x30 + index / 1260 % 10) << 16 | (0x81 + index / 10 % 126) << 8 |
         (0x30 + index % 10);
}

Encoding MakeEncoding() {
  Encoding encoding;
  for (std::size_t run = 0; run < std::size(kFourByteRuns); ++run) {
    if (kFourByteRuns[run].code == 0) continue;
    const std::uint32_t end =
        run + 1 < std::size(kFourByteRuns) ? kFourByteRuns[run + 1].index : kFourByteBasicCount;
    for (std::uint32_t index = kFourByteRuns[run].index; index < end; ++index)
      encoding.basic[kFourByteRuns[run].code + index - kFourByteRuns[run].index] = FourBytes(index);
  }
  // Where a character has both, the two-byte form is GB18030's (and code page 936's).
  for (std::size_t slot = 0; slot < std::size(kTwoByte); ++slot) {
    const char32_t code = kTwoByte[slot];
    if (code >= 0x10000)
      encoding.supplementaryTwoByte.emplace_back(code, TwoByteForm(slot));
    else if (code != 0)
      encoding.basic[code] = TwoByteForm(slot);
  }
  std::sort(encoding.supplementaryTwoByte.begin(), encoding.supplementaryTwoByte.end());
  encoding.basic[kEuro] = 0x80;
  return encoding;
}

const Encoding& TheEncoding() {
  static const Encoding encoding = MakeEncoding();
  return encoding;
}

// Writes the GB18030 form of a code point at out (room for four bytes); nullptr when it has none.
char* WriteText(char* out, char32_t code, const Encoding& encoding) {
  std::uint32_t form;
  if (code < 0x10000) {
    form = encoding.basic[code];
    if (form == 0) return nullptr;
    if (form < 0x100) {
      *out++ = static_cast<char>(form);
      return out;
    }
    if (form < 0x10000) {
      *out++ = static_cast<char>(form >> 8);
      *out++ = static_cast<char>(form & 0xFF);
      return out;
    }
  } else {
    const auto& pairs = encoding.supplementaryTwoByte;
    const auto found =
        code < pairs.front().first || code > pairs.back().first
            ? pairs.end()
            : std::lower_bound(pairs.begin(), pairs.end(), std::pair<char32_t, std::uint16_t>(code, 0));
    if (found != pairs.end() && found->first == code) {
      *out++ = static_cast<char>(found->second >> 8);
      *out++ = static_cast<char>(found->second & 0xFF);
      return out;
    }
    form = FourBytes(kFourByteSupplementary + (code - 0x10000));
  }
  out[0] = static_cast<char>(form >> 24);
  out[1] = static_cast<char>((form >> 16) & 0xFF);
  out[2] = static_cast<char>((form >> 8) & 0xFF);
  out[3] = static_cast<char>(form & 0xFF);
  return out + 4;
}

// The character at text[at] and its length; length 0 when the bytes there are not GB18030.
std::pair<char32_t, std::size_t> ReadText(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  if (lead == 0x80) return {kEuro, 1};
  if (lead == 0xFF || at + 1 >= text.size()) return {0, 0};
  const unsigned char second = byte(1);
  if (second >= 0x40 && second <= 0xFE && second != 0x7F) {
    const char32_t code = kTwoByte[(lead - 0x81) * 190 + second - (second < 0x80 ? 0x40 : 0x41)];
    return {code, code == 0 ? 0 : 2};
  }
  if (second < 0x30 || second > 0x39 || at + 3 >= text.size()) return {0, 0};
  const unsigned char third = byte(2), fourth = byte(3);
  if (third < 0x81 || third > 0xFE || fourth < 0x30 || fourth > 0x39) return {0, 0};
  const std::uint32_t index =
      (((lead - 0x81) * 10u + (second - 0x30)) * 126u + (third - 0x81)) * 10u + (fourth - 0x30);
  if (index < kFourByteBasicCount) {
    const auto run = std::prev(
        std::upper_bound(std::begin(kFourByteRuns), std::end(kFourByteRuns), index,
                         [](std::uint32_t value, const FourByteRun& r) { return value < r.index; }));
    if (run->code == 0) return {0, 0};
    return {run->code + (index - run->index), 4};
  }
  if (index >= kFourByteSupplementary && index - kFourByteSupplementary < 0x100000)
    return {0x10000 + (index - kFourByteSupplementary), 4};
  return {0, 0};
}

bool IsSurrogate(char32_t code) { return code >= 0xD800 && code <= 0xDFFF; }

// The code point at utf16[i], a surrogate pair joined (i is left on its second unit); an unpaired
// surrogate comes back as itself, for the caller to replace.
char32_t ReadUtf16(std::u16string_view utf16, std::size_t& i) {
  const char32_t unit = utf16[i];
  if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
      utf16[i + 1] <= 0xDFFF) {
    ++i;
    return 0x10000 + ((unit - 0xD800) << 10) + (utf16[i] - 0xDC00);
  }
  return unit;
}

// Written into room for the longest form, then cut to size; a text much smaller than its room
// gives the rest back, as a list holds up to a gigabyte of texts.
template <typename String>
void CutTo(String& string, std::size_t size) {
  string.resize(size);
  if (string.capacity() - size > size / 4) string.shrink_to_fit();
}

// With exactly, nothing at the first character that would become "?".
std::optional<Text> FromUtf8(std::string_view utf8, bool exactly) {
  if (IsAscii(utf8)) return Text(utf8);
  const Encoding& encoding = TheEncoding();
  // No character grows by more than twice its UTF-8 length (U+0080: two bytes to four).
  Text text(utf8.size() * 2, '\0');
  char* out = text.data();
  std::size_t at = 0;
  while (at < utf8.size()) {
    const auto byte = static_cast<unsigned char>(utf8[at]);
    if (byte < 0x80) {
      *out++ = static_cast<char>(byte);
      ++at;
      continue;
    }
    // Most characters past ASCII in a name take three bytes (ideographs, Thai, Hangul): read
    // those here, the rest through the full decoder.
    if (byte >= 0xE0 && byte <= 0xEF && at + 2 < utf8.size()) {
      const auto second = static_cast<unsigned char>(utf8[at + 1]);
      const auto third = static_cast<unsigned char>(utf8[at + 2]);
      const unsigned char low = byte == 0xE0 ? 0xA0 : 0x80, high = byte == 0xED ? 0x9F : 0xBF;
      if (second >= low && second <= high && (third & 0xC0) == 0x80) {
        const char32_t code = (byte & 0x0Fu) << 12 | (second & 0x3Fu) << 6 | (third & 0x3Fu);
        at += 3;
        if (char* written = WriteText(out, code, encoding)) {
          out = written;
        } else {
          if (exactly) return std::nullopt;
          *out++ = kLacking;
        }
        continue;
      }
    }
    const Utf8Character character = DecodeUtf8(utf8, at);
    at += character.length;
    char* written = character.valid ? WriteText(out, character.code, encoding) : nullptr;
    if (written == nullptr) {
      if (exactly) return std::nullopt;
      *out++ = kLacking;
    } else {
      out = written;
    }
  }
  CutTo(text, static_cast<std::size_t>(out - text.data()));
  return text;
}

std::optional<Text> FromUtf16(std::u16string_view utf16, bool exactly) {
  const Encoding& encoding = TheEncoding();
  Text text(utf16.size() * 4, '\0');
  char* out = text.data();
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    if (utf16[i] < 0x80) {
      *out++ = static_cast<char>(utf16[i]);
      continue;
    }
    const char32_t code = ReadUtf16(utf16, i);
    char* written = IsSurrogate(code) ? nullptr : WriteText(out, code, encoding);
    if (written == nullptr) {
      if (exactly) return std::nullopt;
      *out++ = kLacking;
    } else {
      out = written;
    }
  }
  CutTo(text, static_cast<std::size_t>(out - text.data()));
  return text;
}

// Calls take(code) for each character; with replace, U+FFFD for each byte that starts none,
// else false at the first.
template <typename Take>
bool ReadCharacters(std::string_view text, bool replace, Take take) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      take(byte);
      ++at;
      continue;
    }
    const auto [code, length] = ReadText(text, at);
    if (length == 0) {
      if (!replace) return false;
      take(0xFFFD);
      ++at;
      continue;
    }
    take(code);
    at += length;
  }
  return true;
}

std::u16string ToUtf16(std::string_view text, bool replace, bool& valid) {
  std::u16string out(text.size(), u'\0');  // no character takes more units than bytes
  char16_t* p = out.data();
  valid = ReadCharacters(text, replace, [&](char32_t code) {
    if (code < 0x10000) {
      *p++ = static_cast<char16_t>(code);
    } else {
      *p++ = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      *p++ = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    }
  });
  CutTo(out, static_cast<std::size_t>(p - out.data()));
  return out;
}

}  // namespace

Text TextFromUtf8(std::string_view utf8) { return *FromUtf8(utf8, false); }
Text TextFromUtf16(std::u16string_view utf16) { return *FromUtf16(utf16, false); }
std::optional<Text> TextFromUtf8Exactly(std::string_view utf8) { return FromUtf8(utf8, true); }
std::optional<Text> TextFromUtf16Exactly(std::u16string_view utf16) { return FromUtf16(utf16, true); }

std::optional<std::string> Utf8FromText(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  std::string out(text.size() * 3, '\0');  // the most is 0x80, the euro sign, in three
  char* p = out.data();
  if (!ReadCharacters(text, false, [&](char32_t code) { p = WriteUtf8(p, code); })) return std::nullopt;
  CutTo(out, static_cast<std::size_t>(p - out.data()));
  return out;
}

std::optional<std::u16string> Utf16FromText(std::string_view text) {
  bool valid;
  std::u16string out = ToUtf16(text, false, valid);
  if (!valid) return std::nullopt;
  return out;
}

std::u16string Utf16FromTextReplacing(std::string_view text) {
  bool valid;
  return ToUtf16(text, true, valid);
}

bool IsAscii(std::string_view text) {
  // Eight bytes at a time: every text of a workbook passes through here.
  uint64_t seen = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    seen |= word;
  }
  for (; i < text.size(); ++i) seen |= static_cast<unsigned char>(text[i]);
  return (seen & 0x8080808080808080u) == 0;
}

std::size_t TextCharacterLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x81 || lead == 0xFF || at + 1 >= text.size()) return 1;
  const unsigned char second = byte(1);
  if (second >= 0x30 && second <= 0x39) {
    if (at + 3 < text.size() && byte(2) >= 0x81 && byte(2) <= 0xFE && byte(3) >= 0x30 && byte(3) <= 0x39)
      return 4;
    return 1;
  }
  return second >= 0x40 && second <= 0xFE && second != 0x7F ? 2 : 1;
}

Utf8Character DecodeUtf8(std::string_view utf8, std::size_t at) {
  const auto lead = static_cast<unsigned char>(utf8[at]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range, narrower after some leads
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return {0, 1, false};
  }
  char32_t code = lead & (0x7F >> length);
  std::size_t taken = 1;
  while (taken < length && at + taken < utf8.size()) {
    const auto next = static_cast<unsigned char>(utf8[at + taken]);
    if (next < (taken == 1 ? low : 0x80) || next > (taken == 1 ? high : 0xBF)) break;
    code = (code << 6) | (next & 0x3F);
    ++taken;
  }
  if (taken < length) return {0, taken, false};
  return {code, length, true};
}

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
    char32_t code = ReadUtf16(utf16, i);
    if (IsSurrogate(code)) code = unpaired;
    if (code == 0 && dropNul) continue;
    p = WriteUtf8(p, code);
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
}

}  // namespace morvane
