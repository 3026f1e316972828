// Fuzz target for text lists: any bytes as a .csv and as a .txt, the first byte choosing which.
#include <cstddef>
#include <cstdint>
#include <span>

#include "load/cell_reference.h"
#include "load/text_list.h"
#include "services/text_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvane;
  if (size == 0) return 0;
  const TextListKind kind = data[0] & 1 ? TextListKind::Tab : TextListKind::Comma;
  const WorkbookReadResult read = ReadTextListFromBytes(std::span<const unsigned char>(data + 1, size - 1), kind);
  if (!read.ok) return 0;
  if (read.column.lastUsedRow < 0 || read.column.lastUsedRow > static_cast<int32_t>(kSheetRows)) __builtin_trap();
  // Every name kept is program text that reads back as Unicode: never bytes of another encoding.
  for (int32_t row = 0; row < read.column.lastUsedRow; ++row) {
    if (!Utf8FromText(read.column.texts.Get(static_cast<std::size_t>(row)))) __builtin_trap();
  }
  return 0;
}
