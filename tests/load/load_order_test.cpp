// The load's order of operations, row count and failure handling, on a recording spreadsheet server.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/program_globals.h"
#include "app/program_texts.h"
#include "load/load.h"
#include "load/spreadsheet.h"
#include "platform/headless/headless_binding.h"
#include "program/program_start.h"

namespace morvane {
namespace {

// A path Morvane's own reader cannot open, so the load goes to the automation server.
const Text kServerOnlyPath = "/nonexistent-morvane-folder/names.xlsx";

using CallLog = std::vector<std::string>;

// An object handed out by the server; its release is recorded.
struct RecordedObject : SpreadsheetObject {
  RecordedObject(std::shared_ptr<CallLog> log, std::string name)
      : log(std::move(log)), name(std::move(name)) {}
  // Runs when the last reference to the object goes, so the log shows where the load drops each
  // object relative to its server calls.
  ~RecordedObject() override { log->push_back("~" + name); }
  // Shared with the server, so releases that come after the server is destroyed still land in the
  // same log.
  std::shared_ptr<CallLog> log;
  std::string name;
};

// Records every call; opens only `openablePath`, counts `rowCount` rows from `firstRow` (0.0: a
// read that failed) and names row i "name<i>".
class RecordingServer : public SpreadsheetOperations {
 public:
  // firstRow defaults to 0.0 here, unlike ServeWith's 1.0, so servers built directly report no
  // first row and the load takes the counted rows as the row count.
  RecordingServer(std::shared_ptr<CallLog> log, Text openablePath, double rowCount, double firstRow = 0.0)
      : log_(std::move(log)),
        openablePath_(std::move(openablePath)),
        rowCount_(rowCount),
        firstRow_(firstRow) {}

  // The comma records the call and then yields true: creating the application never fails here.
  bool CreateApplication() override { return Record("CreateApplication"), true; }
  void SetApplicationVisible(bool visible) override {
    Record(std::string("SetApplicationVisible ") + (visible ? "true" : "false"));
  }
  void AttachWorkbook() override { Record("AttachWorkbook"); }
  bool OpenWorkbook(const Text& path) override {
    Record("OpenWorkbook " + path);
    return path == openablePath_;
  }
  void ActivateWorkbook() override { Record("ActivateWorkbook"); }
  void ActivateSheet() override { Record("ActivateSheet"); }
  void SelectSheet(int32_t index) override { Record("SelectSheet " + std::to_string(index)); }
  ObjectReference GetSheet() override {
    Record("GetSheet");
    return Make("sheet");
  }
  ObjectReference GetRange() override {
    Record("GetRange");
    // The cell is named after the last start address only, so SetRangeStart A2 then GetRange gives
    // "cell A2"; SetRangeEnd does not change it.
    return Make("cell " + start_);
  }
  void SetRangeStart(const Text& cell) override {
    Record("SetRangeStart " + cell);
    start_ = cell;
  }
  void SetRangeEnd(const Text& cell) override { Record("SetRangeEnd " + cell); }
  // Only sheet.UsedRange and usedRange.Rows resolve; every other read gives null, which later
  // calls log as "null".
  ObjectReference ReadObject(const ObjectReference& object, std::string_view name) override {
    Record("ReadObject " + NameOf(object) + " " + std::string(name));
    if (NameOf(object) == "sheet" && name == "UsedRange") return Make("usedRange");
    if (NameOf(object) == "usedRange" && name == "Rows") return Make("rows");
    return nullptr;
  }
  // Any other number reads as 0.0, the value this server uses for a failed read.
  double ReadNumber(const ObjectReference& object, std::string_view name) override {
    Record("ReadNumber " + NameOf(object) + " " + std::string(name));
    if (NameOf(object) == "rows" && name == "Count") return rowCount_;
    if (NameOf(object) == "usedRange" && name == "Row") return firstRow_;
    return 0.0;
  }
  Text ReadText(const ObjectReference& object, std::string_view name) override {
    Record("ReadText " + NameOf(object) + " " + std::string(name));
    const std::string cell = NameOf(object);
    // rfind at position 0 tests for the prefix; "cell A12" keeps substr(6) = "12" and reads
    // "name12". A cell outside column A, or any property but Value, reads empty.
    if (cell.rfind("cell A", 0) != 0 || name != "Value") return {};
    return "name" + cell.substr(6);
  }
  void CloseWorkbooks() override { Record("CloseWorkbooks"); }
  void DetachWorkbook() override { Record("DetachWorkbook"); }
  void QuitApplication() override { Record("QuitApplication"); }
  void ReleaseApplication() override { Record("ReleaseApplication"); }

 private:
  void Record(std::string call) { log_->push_back(std::move(call)); }
  ObjectReference Make(std::string name) { return std::make_shared<RecordedObject>(log_, std::move(name)); }
  // A null or foreign object is logged as "null" instead of being dereferenced.
  static std::string NameOf(const ObjectReference& object) {
    const auto* recorded = dynamic_cast<const RecordedObject*>(object.get());
    return recorded ? recorded->name : "null";
  }

  std::shared_ptr<CallLog> log_;
  Text openablePath_;
  double rowCount_;
  double firstRow_;
  Text start_;
};

class LoadOrderTest : public testing::Test {
 protected:
  // The -7 and "before" values show whether a load wrote each global: one that resets them leaves
  // 0 instead.
  LoadOrderTest() {
    binding.Attach(window);
    ProgramDirectory = "/opt/morvane";
    RowCount = -7;
    RowCounter = -7;
    LastItemIndex = -7;
    CellText = "before";
  }

  // Every load is served by a new RecordingServer over the shared log.
  void ServeWith(Text openablePath, double rowCount, double firstRow = 1.0) {
    // Copies the log pointer and the arguments, and takes this for the counter. Each call builds a
    // fresh server, so two clicks use two servers over one log.
    binding.automationFactory = [=, this]() -> std::unique_ptr<SpreadsheetOperations> {
      ++serversCreated;
      return std::make_unique<RecordingServer>(log, openablePath, rowCount, firstRow);
    };
  }

  std::vector<Text> Items() const { return window.Names().Items(); }

  // Order matters: binding is built before program, which takes it, and window refers into
  // program.
  HeadlessBinding binding;
  Program program{binding};
  MainWindow& window = program.Window();
  std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
  int serversCreated = 0;
};

TEST_F(LoadOrderTest, DrivesTheServerInOrderAndReleasesEveryReference) {
  ServeWith(kServerOnlyPath, 3);
  binding.QueueOpenFileAnswer(kServerOnlyPath);
  window.Click(Control::按钮1);

  const CallLog expected{
      "CreateApplication", "SetApplicationVisible false", "AttachWorkbook", "OpenWorkbook " + kServerOnlyPath,
      "ActivateWorkbook", "ActivateSheet", "SelectSheet 0", "GetSheet", "ReadObject sheet UsedRange",
      "ReadObject usedRange Rows", "ReadNumber rows Count", "ReadNumber usedRange Row",
      // Each pass's cell replaces the previous one, which is released only then.
      "SetRangeStart A1", "SetRangeEnd A1", "GetRange", "ReadText cell A1 Value", "SetRangeStart A2",
      "SetRangeEnd A2", "GetRange", "~cell A1", "ReadText cell A2 Value", "SetRangeStart A3",
      "SetRangeEnd A3", "GetRange", "~cell A2", "ReadText cell A3 Value", "CloseWorkbooks", "DetachWorkbook",
      "QuitApplication", "ReleaseApplication", "~sheet", "~usedRange", "~rows", "~cell A3"};
  EXPECT_EQ(*log, expected);
  EXPECT_EQ(Items(), (std::vector<Text>{"name1", "name2", "name3"}));
  EXPECT_EQ(RowCount, 3);
  // One past the last row read: rows 1 to 3 leave the counter at 4.
  EXPECT_EQ(RowCounter, 4);
  // The index of the last appended item: three items from an empty list end at 2.
  EXPECT_EQ(LastItemIndex, 2);
  EXPECT_EQ(CellText, "name3");
  EXPECT_EQ(binding.ReadControlText(Control::编辑框1), kServerOnlyPath);
  EXPECT_TRUE(binding.Messages().empty());
}

// Names in A3:A10 only: the used range counts 8 rows from row 3, and A1 to A10 are read.
TEST_F(LoadOrderTest, UsedRangeBelowRowOneIsReadFromA1ToItsLastRow) {
  struct Case {
    const char* what;
    double firstRow;
    double count;
    int32_t rowCount;
  };
  // From row 3 with 8 rows counted, the last row is 3 + 8 - 1 = 10.
  const Case cases[] = {
      {"from row 3", 3.0, 8.0, 10},
      {"first row not given: as many rows as counted", 0.0, 8.0, 8},
      {"an empty range counts no row wherever it starts", 3.0, 0.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh binding and window per case keeps earlier cases' names out of the count. The shared
    // log is not checked here.
    HeadlessBinding caseBinding;
    MainWindow caseWindow(caseBinding);
    caseBinding.Attach(caseWindow);
    // Taking c by reference holds because cases outlives the load, which runs before the next
    // pass.
    caseBinding.automationFactory = [&c, this] {
      return std::make_unique<RecordingServer>(log, kServerOnlyPath, c.count, c.firstRow);
    };
    caseBinding.QueueOpenFileAnswer(kServerOnlyPath);
    LoadNamesFromWorkbook(caseWindow);
    EXPECT_EQ(RowCount, c.rowCount);
    ASSERT_EQ(caseWindow.Names().Count(), c.rowCount);
    if (c.rowCount > 0) {
      EXPECT_EQ(caseWindow.Names().GetItemText(0), "name1");
      EXPECT_EQ(caseWindow.Names().GetItemText(c.rowCount - 1), "name" + std::to_string(c.rowCount));
    }
  }
}

TEST_F(LoadOrderTest, RowCountIsTheLowThirtyTwoBitsOfTheTruncatedCount) {
  struct Case {
    const char* what;
    double count;
    int32_t rowCount;
    int32_t rowCounterAfter;
  };
  // In every case the counter ends at max(rowCount, 0) + 1, one past the last row read or 1 when
  // no row is read. 2147483648 keeps low bits 0x80000000, which is INT32_MIN.
  const Case cases[] = {
      {"fraction dropped", 3.9, 3, 4},
      {"2^32 + 2 wraps to 2", 4294967298.0, 2, 3},
      {"NaN is INT64_MIN, whose low bits are 0", std::numeric_limits<double>::quiet_NaN(), 0, 1},
      {"too large for 64 bits is INT64_MIN too", 1e30, 0, 1},
      {"negative: no pass", -5.0, -5, 1},
      {"zero", 0.0, 0, 1},
      {"2^31 wraps negative: no pass", 2147483648.0, std::numeric_limits<int32_t>::min(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessBinding caseBinding;
    MainWindow caseWindow(caseBinding);
    caseBinding.Attach(caseWindow);
    // Built without a first row, so the load takes the count alone as the row count.
    caseBinding.automationFactory = [count = c.count, this] {
      return std::make_unique<RecordingServer>(log, kServerOnlyPath, count);
    };
    caseBinding.QueueOpenFileAnswer(kServerOnlyPath);
    LoadNamesFromWorkbook(caseWindow);
    EXPECT_EQ(RowCount, c.rowCount);
    EXPECT_EQ(RowCounter, c.rowCounterAfter);
    // A negative row count appends nothing.
    EXPECT_EQ(caseWindow.Names().Count(), std::max(c.rowCount, 0));
    EXPECT_TRUE(caseBinding.Messages().empty());
  }
}

TEST_F(LoadOrderTest, UnopenableWorkbookShowsTheMessageAndAppendsNothing) {
  // An item added before the load shows that a failed open leaves the existing list untouched.
  window.Names().SetItemText(window.Names().AppendItem(), "earlier");
  ServeWith("/some/other/path.xlsx", 3);
  binding.QueueOpenFileAnswer(kServerOnlyPath);
  window.Click(Control::按钮1);

  // The server is still shut down in full; nothing is read from it.
  const CallLog expected{"CreateApplication", "SetApplicationVisible false",
                         "AttachWorkbook",    "OpenWorkbook " + kServerOnlyPath,
                         "CloseWorkbooks",    "DetachWorkbook",
                         "QuitApplication",   "ReleaseApplication"};
  EXPECT_EQ(*log, expected);
  EXPECT_EQ(Items(), std::vector<Text>{"earlier"});
  // The failed load still writes RowCount, replacing the -7 sentinel with 0.
  EXPECT_EQ(RowCount, 0);
  EXPECT_EQ(binding.Messages(), std::vector<Text>{texts::kUnreadableWorkbookMessage});
}

TEST_F(LoadOrderTest, UnopenableWorkbookWithoutAutomationServerShowsTheMessage) {
  // No automationFactory is set, so no server can be created; the open fails with the same
  // message.
  binding.QueueOpenFileAnswer(kServerOnlyPath);
  window.Click(Control::按钮1);
  EXPECT_EQ(window.Names().Count(), 0);
  EXPECT_EQ(RowCount, 0);
  EXPECT_EQ(binding.Messages(), std::vector<Text>{texts::kUnreadableWorkbookMessage});
}

TEST_F(LoadOrderTest, EmptyPathIsSilent) {
  ServeWith(kServerOnlyPath, 3);
  // Nothing is queued, so the dialog is cancelled and there is no path to load.
  window.Click(Control::按钮1);  // cancelled, and 编辑框1 is empty
  // With no path, not even the server's creation is attempted.
  EXPECT_EQ(serversCreated, 0);
  EXPECT_EQ(window.Names().Count(), 0);
  EXPECT_EQ(RowCount, 0);
  EXPECT_TRUE(binding.Messages().empty());
}

TEST_F(LoadOrderTest, DialogIsSetBeforeEveryShowingAndOffersTheLastConfirmedPath) {
  ServeWith(kServerOnlyPath, 1);
  binding.QueueOpenFileAnswer(kServerOnlyPath);
  window.Click(Control::按钮1);
  // Changing ProgramDirectory between clicks shows the initial directory is read each time the
  // dialog is shown.
  ProgramDirectory = "/opt/elsewhere";
  binding.QueueOpenFileAnswer(std::nullopt);
  window.Click(Control::按钮1);

  const std::vector<OpenFileDialogRequest> requests = binding.OpenFileRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].filter, texts::kWorkbookFilter);
  EXPECT_EQ(requests[0].defaultExtension, "E");
  EXPECT_EQ(requests[0].initialDirectory, "/opt/morvane");
  EXPECT_EQ(requests[0].fileName, "");
  EXPECT_EQ(requests[1].initialDirectory, "/opt/elsewhere");
  // The second showing offers the path confirmed at the first.
  EXPECT_EQ(requests[1].fileName, kServerOnlyPath);
  // Cancelled: the earlier path is read again.
  EXPECT_EQ(window.OpenFileDialogFileName(), kServerOnlyPath);
  // The cancelled second load read the earlier path again, and with one row counted it appended
  // name1 a second time.
  EXPECT_EQ(Items(), (std::vector<Text>{"name1", "name1"}));
  EXPECT_EQ(RowCount, 1);
}

TEST_F(LoadOrderTest, CancelGoesOnWithTheTextTypedIntoTheEditBox) {
  ServeWith(kServerOnlyPath, 2);
  window.SetEditText(Control::编辑框1, kServerOnlyPath);
  binding.QueueOpenFileAnswer(std::nullopt);
  window.Click(Control::按钮1);
  // The typed path is loaded as if it had been chosen: two rows counted, two names appended.
  EXPECT_EQ(Items(), (std::vector<Text>{"name1", "name2"}));
  // The dialog never confirmed a path, so its file name stays empty.
  EXPECT_EQ(window.OpenFileDialogFileName(), "");
}

}  // namespace
}  // namespace morvane
