// The load's road with Morvane's own reader: small workbooks from real writers into the name list.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

#include "app/main_window.h"
#include "app/program_globals.h"
#include "app/program_texts.h"
#include "load/load.h"
#include "platform/headless/headless_binding.h"
#include "program/program_start.h"

namespace morvane {
namespace {

// Made by tests/fixtures/make_fixtures.py.
Text Fixture(const char* name) { return Text(MORVANE_FIXTURES_DIR "/") + name; }

class LoadRoadTest : public testing::Test {
 protected:
  // Attaches the window to the headless binding before any click, so dialogs and messages go
  // through `binding`. RowCount starts at -7, so each test can tell that the load set it.
  LoadRoadTest() {
    binding.Attach(window);
    ProgramDirectory = "/opt/morvane";
    RowCount = -7;
  }

  // The answer is queued first because the click on 按钮1 asks for a file at once and takes the next
  // queued answer.
  void LoadConfirming(const Text& path) {
    binding.QueueOpenFileAnswer(path);
    window.Click(Control::按钮1);
  }

  std::vector<Text> Items() const { return window.Names().Items(); }

  // Declared before `program`, which takes it in its constructor, and `window` refers into
  // `program`, so this member order is required.
  HeadlessBinding binding;
  Program program{binding};
  MainWindow& window = program.Window();
};

TEST_F(LoadRoadTest, ThreeNamesBecomeThreeItemsInOrder) {
  LoadConfirming(Fixture("text.xlsx"));
  EXPECT_EQ(Items(), (std::vector<Text>{"a.txt", "b.txt", "c.txt"}));
  // RowCount counts this load's rows, LastItemIndex is the zero-based index of the list's last
  // item, and CellText holds the last name read.
  EXPECT_EQ(RowCount, 3);
  EXPECT_EQ(LastItemIndex, 2);
  EXPECT_EQ(CellText, "c.txt");
  EXPECT_EQ(binding.ReadControlText(Control::编辑框1), Fixture("text.xlsx"));
  EXPECT_TRUE(binding.Messages().empty());
}

// Memory running out while the list fills (here thrown where the list tells of a new item) ends
// neither the program nor the load in silence: the rows this load added are taken back, the
// earlier ones stay, and the user is told the workbook cannot be read.
TEST_F(LoadRoadTest, MemoryRunningOutInTheHandOverTakesTheLoadsRowsBack) {
  LoadConfirming(Fixture("text.xlsx"));
  // Throws on the second append of the load it watches; it is set only after the first load, so
  // that load's three rows stand.
  struct RunningOut : NameListObserver {
    int appended = 0;
    void ItemAppended(int32_t) override {
      if (++appended == 2) throw std::bad_alloc();
    }
    void ItemChanged(int32_t) override {}
    void ItemsReplaced() override {}
  } runningOut;
  window.Names().SetObserver(&runningOut);
  LoadConfirming(Fixture("text.xlsx"));
  // Cleared before the checks so no later list change reaches `runningOut`, a local that is gone
  // when the test ends.
  window.Names().SetObserver(nullptr);
  EXPECT_EQ(Items(), (std::vector<Text>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(binding.Messages(), std::vector<Text>{texts::kUnreadableWorkbookMessage});
  // The failed load reports no rows, though the first load's three remain in the list.
  EXPECT_EQ(RowCount, 0);
}

TEST_F(LoadRoadTest, SecondLoadAppendsAfterTheFirst) {
  LoadConfirming(Fixture("text.xlsx"));
  LoadConfirming(Fixture("text.xlsx"));
  EXPECT_EQ(Items(), (std::vector<Text>{"a.txt", "b.txt", "c.txt", "a.txt", "b.txt", "c.txt"}));
  // RowCount counts only the second load's three rows, while LastItemIndex 5 is the sixth item of
  // the whole list.
  EXPECT_EQ(RowCount, 3);
  EXPECT_EQ(LastItemIndex, 5);
}

TEST_F(LoadRoadTest, UsedRangeBelowRowOneIsReadFromA1ToItsLastRow) {
  LoadConfirming(Fixture("range_from_a3.xlsx"));
  std::vector<Text> expected{"", ""};
  // Rows 1 and 2 arrive as empty names and rows 3 to 10 as n3.txt to n10.txt, ten items in all.
  for (int row = 3; row <= 10; ++row) expected.push_back("n" + std::to_string(row) + ".txt");
  EXPECT_EQ(Items(), expected);
  EXPECT_EQ(RowCount, 10);
}

TEST_F(LoadRoadTest, CancelReadsTheEarlierPathAgain) {
  LoadConfirming(Fixture("text.xlsx"));
  binding.QueueOpenFileAnswer(std::nullopt);
  window.Click(Control::按钮1);
  // Cancelling re-reads text.xlsx, so the first load's 3 items plus 3 more give 6; the dialog was
  // offered the earlier path.
  EXPECT_EQ(window.Names().Count(), 6);
  EXPECT_EQ(window.Names().GetItemText(5), "c.txt");
  EXPECT_EQ(binding.OpenFileRequests().back().fileName, Fixture("text.xlsx"));
}

TEST_F(LoadRoadTest, WorkbookOpenedByTheOwnReaderNeverStartsTheAutomationServer) {
  int serversCreated = 0;
  binding.automationFactory = [&]() -> std::unique_ptr<SpreadsheetOperations> {
    ++serversCreated;
    return nullptr;
  };
  LoadConfirming(Fixture("text.xlsx"));
  EXPECT_EQ(serversCreated, 0);
  EXPECT_EQ(window.Names().Count(), 3);
}

TEST_F(LoadRoadTest, UnreadableFileShowsTheMessageAndAppendsNothing) {
  const Text cases[] = {
      Fixture("not_a_workbook.xlsx"), Fixture("truncated.xlsx"), Fixture("no_such_file.xlsx"),
      Fixture(""),  // a folder
  };
  for (const Text& path : cases) {
    SCOPED_TRACE(path);
    // Each path gets its own binding and program, so messages and the list start fresh; RowCount
    // is program-wide, so it is set to 5 to see the failure reset it.
    HeadlessBinding caseBinding;
    Program caseProgram(caseBinding);
    MainWindow& caseWindow = caseProgram.Window();
    caseBinding.Attach(caseWindow);
    caseWindow.Names().SetItemText(caseWindow.Names().AppendItem(), "earlier");
    RowCount = 5;
    caseBinding.QueueOpenFileAnswer(path);
    caseWindow.Click(Control::按钮1);
    EXPECT_EQ(caseBinding.Messages(), std::vector<Text>{texts::kUnreadableWorkbookMessage});
    EXPECT_EQ(caseWindow.Names().Count(), 1);
    EXPECT_EQ(RowCount, 0);
    // The edit box keeps the chosen path even when reading fails.
    EXPECT_EQ(caseBinding.ReadControlText(Control::编辑框1), path);
  }
}

}  // namespace
}  // namespace morvane
