// Times the .xls reader on one file: xls_read_bench FILE [--print]; figures on standard error.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "load/workbook.h"
#include "services/text_encoding.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: xls_read_bench FILE [--print]\n");
    return 1;
  }
  // The clock starts before the open, so the time covers opening the file as well as reading it.
  const auto start = std::chrono::steady_clock::now();
  auto file = morvane::OpenReadOnlyFile(argv[1]);
  if (!file) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 2;
  }
  const auto result = morvane::ReadXlsFirstSheetColumn(*file);
  // Taken before any printing, so --print does not change the figure.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!result.ok) {
    std::fprintf(stderr, "error %d: %s\n", static_cast<int>(result.failure.error),
                 result.failure.detail.c_str());
    return 2;
  }
  // --print counts only as the second argument; any other words after FILE are ignored.
  if (argc > 2 && std::strcmp(argv[2], "--print") == 0) {
    for (int32_t row = 0; row < result.column.lastUsedRow; ++row) {
      const auto utf8 = morvane::Utf8FromText(result.column.texts.Get(static_cast<std::size_t>(row)));
      // A text that does not convert still takes its own line, so the output keeps one line per
      // row.
      std::printf("%s\n", utf8 ? utf8->c_str() : "<not CP936>");
    }
  }
  std::fprintf(stderr, "rows %d, %.4f s\n", result.column.lastUsedRow, seconds);
  return 0;
}
