// The load's cost per row through the spreadsheet application's adapter, without the application:
// the whole load path over an in-memory application answering each call at once, so what is
// measured is the adapter's and the list's own share beside the application's calls.
//
// Usage: load_rows_bench [ROWS]   (default 1,048,576). Prints nanoseconds per row to standard error.
#include <time.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/program_globals.h"
#include "load/load.h"
#include "load/spreadsheet.h"
#include "platform/headless/headless_binding.h"
#include "program/program_start.h"

namespace {

using namespace morvane;

struct Cell : SpreadsheetObject {
  int32_t row = 0;
};

// Opens any path; its used range is A1:A(names), and a cell's row is read back from its address.
class InMemoryApplication : public SpreadsheetOperations {
 public:
  explicit InMemoryApplication(const std::vector<Text>& names) : names_(names) {}
  bool CreateApplication() override { return true; }
  void SetApplicationVisible(bool) override {}
  void AttachWorkbook() override {}
  bool OpenWorkbook(const Text&) override { return true; }
  void ActivateWorkbook() override {}
  void ActivateSheet() override {}
  void SelectSheet(int32_t) override {}
  ObjectReference GetSheet() override { return std::make_shared<Cell>(); }
  ObjectReference GetRange() override { return range_; }
  void SetRangeStart(const Text&) override {}
  void SetRangeEnd(const Text& cell) override {
    auto range = std::make_shared<Cell>();
    std::from_chars(cell.data() + 1, cell.data() + cell.size(), range->row);
    range_ = std::move(range);
  }
  ObjectReference ReadObject(const ObjectReference&, std::string_view) override {
    return std::make_shared<Cell>();
  }
  double ReadNumber(const ObjectReference&, std::string_view name) override {
    return name == "Count" ? static_cast<double>(names_.size()) : 1.0;
  }
  Text ReadText(const ObjectReference& object, std::string_view) override {
    const auto* cell = static_cast<const Cell*>(object.get());
    return cell && cell->row >= 1 ? names_[static_cast<std::size_t>(cell->row - 1)] : Text();
  }
  void CloseWorkbooks() override {}
  void DetachWorkbook() override {}
  void QuitApplication() override {}
  void ReleaseApplication() override { range_.reset(); }

 private:
  const std::vector<Text>& names_;
  ObjectReference range_;
};

double ThreadProcessorNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1048576;
  if (rows < 1 || rows > 1048576) {
    std::fprintf(stderr, "usage: load_rows_bench [ROWS up to 1048576]\n");
    return 1;
  }
  std::vector<Text> names;
  names.reserve(static_cast<std::size_t>(rows));
  char name[32];
  for (long row = 1; row <= rows; ++row) {
    std::snprintf(name, sizeof name, "file_%07ld.docx", row);
    names.emplace_back(name);
  }

  // The machine is shared: the best of a few rounds is the cost, the rest is waiting; the
  // thread's processor time does not count the waiting at all.
  double best = 0;
  double bestProcessor = 0;
  bool complete = true;
  for (int round = 0; round < 5; ++round) {
    HeadlessBinding binding;
    Program program{binding};
    MainWindow& window = program.Window();
    binding.Attach(window);
    // A path the readers cannot open sends the load to the application.
    binding.automationFactory = [&names]() -> std::unique_ptr<SpreadsheetOperations> {
      return std::make_unique<InMemoryApplication>(names);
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
    complete = complete && RowCount == rows && window.Names().Count() == rows &&
               window.Names().GetItemText(static_cast<int32_t>(rows - 1)) == names.back();
  }
  std::fprintf(stderr,
               "rows: %d\nper row: %.1f ns wall, %.1f ns processor (best of 5; load path through the "
               "application's adapter, its calls answered at once)\n",
               static_cast<int>(RowCount), best / static_cast<double>(rows),
               bestProcessor / static_cast<double>(rows));
  return complete ? 0 : 2;
}
