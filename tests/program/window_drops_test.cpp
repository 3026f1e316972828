// Drops and the program's arguments through the program on the headless binding: loads, fields.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/drops.h"
#include "app/program_globals.h"
#include "app/program_texts.h"
#include "platform/headless/headless_binding.h"
#include "program/program_start.h"

namespace morvane {
namespace {

// Joins the fixture folder given at build time with a file name, always with "/".
Text Fixture(const char* name) { return Text(MORVANE_FIXTURES_DIR "/") + name; }

// Each test gets a fresh binding, program and window. The fields are built in declaration order,
// so the binding exists before Program takes it and the window reference is taken from a built
// program; reordering them would break that.
class WindowDropsTest : public ::testing::Test {
 protected:
  // Runs only after all three fields are built, so the window handed to Attach is already the
  // program's own.
  WindowDropsTest() { binding.Attach(window); }
  HeadlessBinding binding;
  Program program{binding};
  MainWindow& window = program.Window();
};

TEST_F(WindowDropsTest, AWorkbookDroppedLoadsAsIfChosenInTheDialog) {
  // A workbook dropped on the list control fills the names list and the path field and opens no
  // file dialog.
  window.Drop(Control::超级列表框1, {{Fixture("text.xlsx")}});
  EXPECT_EQ(window.Names().Items(), (std::vector<Text>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(binding.ReadControlText(Control::编辑框1), Fixture("text.xlsx"));
  EXPECT_TRUE(binding.OpenFileRequests().empty()) << "no dialog";
  // The dialog offers the dropped path next time, as it offers one it confirmed.
  binding.QueueOpenFileAnswer(std::nullopt);
  // The queued nullopt answers the dialog this click opens, so the test can read the file name the
  // dialog was offered.
  window.Click(Control::按钮1);
  EXPECT_EQ(binding.OpenFileRequests().at(0).fileName, Fixture("text.xlsx"));
  EXPECT_EQ(window.Names().Count(), 6);
}

TEST_F(WindowDropsTest, SeveralFilesLoadInOrderEachItsOwnLoad) {
  // With no target control, each file loads in turn. The picture file between the two workbooks
  // does not stop the third from loading.
  window.Drop(std::nullopt, {{Fixture("numbers.xlsx")}, {Fixture("not_a_workbook.png")}, {Fixture("text.xlsx")}});
  std::vector<Text> items = window.Names().Items();
  // Guards items.end() - 3 below, which would point before the start of a list shorter than three.
  ASSERT_GE(items.size(), 3u);
  EXPECT_EQ(std::vector<Text>(items.end() - 3, items.end()), (std::vector<Text>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_GT(items.size(), 3u) << "numbers.xlsx loaded first";
  // RowCount holds only the latest load's value: 3 from text.xlsx, not the first workbook's count.
  EXPECT_EQ(RowCount, 3) << "the last load's count";
  EXPECT_EQ(binding.ReadControlText(Control::编辑框1), Fixture("text.xlsx"));
}

TEST_F(WindowDropsTest, AnUnreadableDroppedWorkbookSaysSoLikeAChosenOne) {
  // A cut-off workbook gives exactly one message and leaves the list empty.
  window.Drop(std::nullopt, {{Fixture("truncated.xlsx")}});
  EXPECT_EQ(binding.Messages(), std::vector<Text>{texts::kUnreadableWorkbookMessage});
  EXPECT_EQ(window.Names().Count(), 0);
}

TEST_F(WindowDropsTest, AFolderDroppedOnEachFolderFieldFillsIt) {
  // Kept so the test can show that a folder dropped on the workbook path field changes nothing
  // there.
  const Text before1 = binding.ReadControlText(Control::编辑框1);
  // The second value marks the dropped entry as a folder. Non-ASCII path bytes are expected back
  // unchanged.
  window.Drop(Control::编辑框2, {{"/srv/\xD4\xB4", true}});
  window.Drop(Control::编辑框3, {{"/srv/target", true}});
  window.Drop(Control::编辑框1, {{"/srv/elsewhere", true}});
  EXPECT_EQ(binding.ReadControlText(Control::编辑框2), "/srv/\xD4\xB4");
  EXPECT_EQ(binding.ReadControlText(Control::编辑框3), "/srv/target");
  EXPECT_EQ(binding.ReadControlText(Control::编辑框1), before1);
  EXPECT_EQ(window.Names().Count(), 0);
}

// The program's arguments wait for the loop: the window is up before the load and its messages.
class ArgumentBinding : public HeadlessBinding {
 public:
  // Remembers the window so that RunMessageLoop can check its list before and after the queued
  // tasks.
  bool CreateWindow(MainWindow& window) override {
    shown = &window;
    return HeadlessBinding::CreateWindow(window);
  }
  // Tasks are only stored here, so nothing runs before RunMessageLoop.
  void RunFromMessageLoop(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  // Checks the list is empty, runs the queued tasks in the order they came, then records the list
  // for the test.
  void RunMessageLoop() override {
    EXPECT_EQ(shown->Names().Count(), 0) << "nothing loaded before the loop runs";
    for (auto& task : tasks) task();
    items = shown->Names().Items();
    HeadlessBinding::RunMessageLoop();
  }
  MainWindow* shown = nullptr;
  std::vector<std::function<void()>> tasks;
  std::vector<Text> items;
};

TEST(ProgramArgumentsTest, AGivenWorkbookLoadsOnceTheLoopRuns) {
  ArgumentBinding binding;
  // Of the two arguments, only the workbook queues a task; the folder adds none, so the task count
  // is 1.
  EXPECT_EQ(ProgramStart(binding, {{Fixture("text.xlsx")}, {"/srv/folder", true}}), 0);
  EXPECT_EQ(binding.tasks.size(), 1u);
  EXPECT_EQ(binding.items, (std::vector<Text>{"a.txt", "b.txt", "c.txt"}));
  ArgumentBinding none;
  EXPECT_EQ(ProgramStart(none), 0);
  EXPECT_TRUE(none.tasks.empty());
  // Empties the exit-callback list that ProgramStart filled, so later tests start without it.
  RunExitCallbacks();
}

}  // namespace
}  // namespace morvane
