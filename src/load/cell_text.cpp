// Cell values to text, as VariantChangeType to VT_BSTR gives them on a Chinese system.
#include "load/cell_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "services/text_encoding.h"

namespace morvane {
namespace {

// Days from 1899/12/30 (the OLE day 0) to a civil date, proleptic Gregorian.
void CivilFromOleDay(int64_t oleDay, int64_t& year, unsigned& month, unsigned& day) {
  // 1899/12/30 is day -25569 from 1970/1/1.
  int64_t z = oleDay - 25569 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned dayOfEra = static_cast<unsigned>(z - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
  day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

char* PutUnsigned(char* out, uint64_t value, int minimumDigits) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count < minimumDigits) digits[count++] = '0';
  while (count > 0) *out++ = digits[--count];
  return out;
}

// The largest OLE date (9999/12/31 23:59:59).
constexpr double kLastOleDate = 2958466.0;

}  // namespace

Text NumberCellText(double value) {
  if (!std::isfinite(value)) return {};
  if (value == 0) return "0";  // -0 too: the coercion never shows a minus zero
  // Shortest form at 15 significant digits, switching to an exponent below 1E-04 or from 1E+15 on,
  // as "%.15G" does; the exponent keeps at least two digits.
  char buffer[40];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  Text text(buffer, result.ptr);
  const auto e = text.find('e');
  if (e != Text::npos) text[e] = 'E';
  return text;
}

Text DateCellText(double serial, bool date1904) {
  // The 1900 system counts a 1900/2/29 that never was: its serials 1 to 59 are the OLE date's days
  // 2 to 60, as the application's Value hands them over, and from 61 on both agree. Serial 60 is
  // printed as the sheet shows it. The 1904 system is shifted onto the 1900 one.
  if (date1904) serial += 1462;
  if (!std::isfinite(serial) || serial < 0 || serial >= kLastOleDate)
    return NumberCellText(date1904 ? serial - 1462 : serial);
  int64_t day = static_cast<int64_t>(serial);
  // Rounded to whole seconds; a time that rounds up to midnight moves to the next day, except
  // on the last day there is (9999/12/31), which keeps its last second.
  int64_t seconds = std::llround((serial - static_cast<double>(day)) * 86400.0);
  if (seconds >= 86400 && static_cast<double>(day + 1) >= kLastOleDate) {
    seconds = 86399;
  } else if (seconds >= 86400) {
    seconds -= 86400;
    ++day;
  }
  char buffer[48];
  char* out = buffer;
  if (!date1904 && day == 60) {
    constexpr std::string_view kLeapDay = "1900/2/29";
    out = std::copy(kLeapDay.begin(), kLeapDay.end(), out);
    if (seconds != 0) *out++ = ' ';
  } else if (day != 0) {
    if (!date1904 && day < 60) ++day;
    int64_t year;
    unsigned month, dayOfMonth;
    CivilFromOleDay(day, year, month, dayOfMonth);
    out = PutUnsigned(out, static_cast<uint64_t>(year), 4);
    *out++ = '/';
    out = PutUnsigned(out, month, 1);
    *out++ = '/';
    out = PutUnsigned(out, dayOfMonth, 1);
    if (seconds != 0) *out++ = ' ';
  }
  if (day == 0 || seconds != 0) {
    out = PutUnsigned(out, static_cast<uint64_t>(seconds / 3600), 2);
    *out++ = ':';
    out = PutUnsigned(out, static_cast<uint64_t>(seconds / 60 % 60), 2);
    *out++ = ':';
    out = PutUnsigned(out, static_cast<uint64_t>(seconds % 60), 2);
  }
  return Text(buffer, out);
}

Text BooleanCellText(bool value) { return value ? "-1" : "0"; }

namespace {

// A long text outside ASCII is converted a piece at a time into the text reserved for it: one
// conversion of the whole would first fill, then shrink, a buffer twice its size, which for texts
// of megabytes costs more than the conversion.
Text ConvertInPieces(std::string_view utf8) {
  constexpr std::size_t kPiece = 64 * 1024;
  if (utf8.size() <= kPiece || IsAscii(utf8)) return TextFromUtf8(utf8);
  Text text;
  text.reserve(utf8.size() + utf8.size() / 3 + 16);  // Thai's growth; others grow less or shrink
  while (!utf8.empty()) {
    std::size_t cut = std::min(kPiece, utf8.size());
    // At a character's start: a continuation byte is never one, and no character has more than
    // three of them.
    for (int back = 0; back < 3 && cut < utf8.size() && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80; ++back)
      --cut;
    text += TextFromUtf8(utf8.substr(0, cut));
    utf8.remove_prefix(cut);
  }
  return text;
}

}  // namespace

Text StringCellText(std::string_view utf8) {
  // A text never holds NUL.
  if (utf8.find('\0') == std::string_view::npos) return ConvertInPieces(utf8);
  std::string kept(utf8);
  kept.erase(std::remove(kept.begin(), kept.end(), '\0'), kept.end());
  return ConvertInPieces(kept);
}

void AppendCellUtf8(std::string& out, std::u16string_view utf16) {
  // Through UTF-8 so that unpaired surrogates and missing characters follow one rule.
  AppendUtf16AsUtf8(out, utf16, U'?', true);
}

Text StringCellTextUtf16(std::u16string_view utf16) {
  std::string utf8;
  AppendCellUtf8(utf8, utf16);
  return StringCellText(utf8);
}

void StringCellTexts(std::string_view joined, const std::function<void(std::string_view)>& take) {
  const auto count = static_cast<std::size_t>(std::count(joined.begin(), joined.end(), '\0'));
  if (count == 0) return;
  if (count == 1) {
    take(StringCellText(joined.substr(0, joined.size() - 1)));
    return;
  }
  // No GB18030 character holds a zero byte, and a malformed sequence ends at one, so the
  // separators come through as they were.
  const Text converted = TextFromUtf8(joined);
  std::string_view rest = converted;
  for (std::size_t nul; (nul = rest.find('\0')) != std::string_view::npos; rest.remove_prefix(nul + 1))
    take(rest.substr(0, nul));
}

bool IsDateFormat(int formatId, std::string_view formatCode) {
  if (formatCode.empty()) {
    // Built-in date and time formats, with the ids the Chinese locale adds (27-36, 50-58).
    return (formatId >= 14 && formatId <= 22) || (formatId >= 27 && formatId <= 36) ||
           (formatId >= 45 && formatId <= 47) || (formatId >= 50 && formatId <= 58);
  }
  // A custom code shows a date or time when a y, m, d, h or s stands outside quoted text, escaped
  // characters and brackets; "[h]", "[mm]" and "[ss]" are elapsed times and count too.
  for (std::size_t i = 0; i < formatCode.size(); ++i) {
    const char c = formatCode[i];
    switch (c) {
      case '"': {
        const auto end = formatCode.find('"', i + 1);
        if (end == std::string_view::npos) return false;
        i = end;
        break;
      }
      case '\\':
      case '_':
      case '*':
        ++i;  // the next character is literal (or a fill/space width)
        break;
      case '[': {
        const auto end = formatCode.find(']', i + 1);
        if (end == std::string_view::npos) return false;
        const auto inside = formatCode.substr(i + 1, end - i - 1);
        if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos) return true;
        i = end;
        break;
      }
      case ';':
        return false;  // only the first section decides, as for positive numbers
      default:
        switch (c) {
          case 'y':
          case 'Y':
          case 'm':
          case 'M':
          case 'd':
          case 'D':
          case 'h':
          case 'H':
          case 's':
          case 'S':
            return true;
          default:
            break;
        }
    }
  }
  return false;
}

}  // namespace morvane
