// Code page tables, one per code page, each a byte's character or a lead byte's row of pairs.
#include "services/code_pages.h"

#include <algorithm>
#include <iterator>

#include "services/text_encoding.h"

namespace morvane {
namespace {

struct CodePageTable {
  int codePage;
  const char16_t* high;   // bytes 0x80-0xFF
  const char16_t* pairs;  // double-byte code pages: a row of trail bytes 0x40-0xFE per lead byte
};

constexpr char16_t kLeadByte = 0xFFFF;
constexpr int kTrailBytes = 0xFF - 0x40;

#include "services/code_page_tables.inc"

}  // namespace

bool AppendCodePageAsUtf8(std::string& out, std::string_view bytes, int codePage) {
  const auto table = std::find_if(std::begin(kCodePages), std::end(kCodePages),
                                  [codePage](const CodePageTable& t) { return t.codePage == codePage; });
  if (table == std::end(kCodePages)) return false;
  // A lead byte's row is its rank among the lead bytes.
  int leadRows[128] = {};
  for (int byte = 0x80, row = 0; byte <= 0xFF; ++byte)
    if (table->high[byte - 0x80] == kLeadByte) leadRows[byte - 0x80] = row++;
  const std::size_t start = out.size();
  out.resize(start + bytes.size() * 3);  // no byte or pair gives more than three bytes of UTF-8
  char* p = out.data() + start;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    char16_t code = byte < 0x80 ? byte : table->high[byte - 0x80];
    if (code == kLeadByte) {
      const auto trail = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
      if (trail >= 0x40 && trail <= 0xFE) {
        code = table->pairs[leadRows[byte - 0x80] * kTrailBytes + (trail - 0x40)];
        ++i;
      } else {
        code = 0;  // a lead byte without its trail byte; what follows is read on its own
      }
    }
    if (code == 0 && byte != 0)
      *p++ = '?';
    else
      p = WriteUtf8(p, code);
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
  return true;
}

}  // namespace morvane
