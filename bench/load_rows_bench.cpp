// The load's cost per row without the reader: the whole load path over the built-in server, fed a
// column of names already in memory.
//
// Usage: load_rows_bench [ROWS]   (default 1,048,576). Prints nanoseconds per row to standard error.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/main_window.h"
#include "app/program_globals.h"
#include "load/builtin_spreadsheet.h"
#include "load/load.h"
#include "platform/headless/headless_binding.h"
#include "program/program_start.h"

static double ThreadProcessorNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

int main(int argc, char** argv) {
  using namespace morvane;
  const long rows = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1048576;
  if (rows < 1 || rows > 1048576) {
    std::fprintf(stderr, "usage: load_rows_bench [ROWS up to 1048576]\n");
    return 1;
  }
  FirstSheetColumn names;
  names.lastUsedRow = static_cast<int32_t>(rows);
  names.texts.Reserve(static_cast<std::size_t>(rows), 0, static_cast<std::size_t>(rows) * 17);
  char name[32];
  for (long row = 1; row <= rows; ++row) {
    std::snprintf(name, sizeof name, "file_%07ld.docx", row);
    names.texts.Set(static_cast<std::size_t>(row - 1), name);
  }

  // The machine is shared: the best of a few rounds is the cost, the rest is waiting; the
  // thread's processor time does not count the waiting at all.
  double best = 0;
  double bestProcessor = 0;
  bool complete = true;
  for (int round = 0; round < 5; ++round) {
    auto column = std::make_shared<FirstSheetColumn>(names);
    HeadlessBinding binding;
    Program program{binding};
    MainWindow& window = program.Window();
    binding.Attach(window);
    // A path the real reader cannot open sends the load to the "automation server": here the
    // built-in server again, reading the column above instead of a file.
    binding.automationFactory = [column]() -> std::unique_ptr<SpreadsheetOperations> {
      return std::make_unique<BuiltinSpreadsheet>([column](const Text&) {
        return WorkbookReadResult{true, std::move(*column), {}};
      });
    };
    binding.QueueOpenFileAnswer(Text("/nonexistent-morvane-folder/in-memory.xlsx"));

    const double processorStart = ThreadProcessorNanoseconds();
    const auto start = std::chrono::steady_clock::now();
    window.Click(Control::按钮1);
    const double nanoseconds =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    const double processor = ThreadProcessorNanoseconds() - processorStart;
    if (round == 0 || nanoseconds < best) best = nanoseconds;
    if (round == 0 || processor < bestProcessor) bestProcessor = processor;
    complete = complete && RowCount == rows && window.Names().Count() == rows;
  }
  std::fprintf(stderr,
               "rows: %d\nper row: %.1f ns wall, %.1f ns processor (best of 5; load path, column moved in, "
               "not read)\n",
               static_cast<int>(RowCount), best / static_cast<double>(rows),
               bestProcessor / static_cast<double>(rows));
  return complete ? 0 : 2;
}
