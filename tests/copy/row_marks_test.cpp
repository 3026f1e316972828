// Each row's result in the list after a job: the reason a failed row was not copied, on the rows
// of the list the job saw at its click.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "copy/copy_test_support.h"
#include "services/files.h"
#ifndef _WIN32
#include <fcntl.h>

#include <cerrno>
#include <string_view>

#include "services/files_testing.h"
#include "support/flaky_share.h"
#endif

namespace morvane {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
using Texts = std::vector<Text>;
using Reason = FailureReason;
using Marks = std::vector<Reason>;

Marks MarksOf(MainWindow& window) {
  Marks marks;
  for (int32_t i = 0; i < window.Names().Count(); ++i) marks.push_back(window.Names().GetItemMark(i));
  return marks;
}

#ifndef _WIN32
// Opens of a file named so are refused as a file the user may not read is (root reads them all).
std::string deniedName;
int OpenDenyingOne(const char* path, int flags, mode_t mode) {
  if (!deniedName.empty() && std::string_view(path).ends_with(deniedName)) {
    errno = EACCES;
    return -1;
  }
  return RealFileSystemCalls().open(path, flags, mode);
}
#endif

// Ten names: three missing, a folder, one the user may not read, one climbing out, the log's own
// name, three there. Put in place, the missing three are copied by the next job and unmarked.
TEST_F(CopyJobTest, EachFailedRowIsMarkedWithItsReasonAndTheNextJobsResultReplacesIt) {
  for (const char* name : {"a.txt", "b.txt", "c.txt", "locked.txt"}) WriteBytes(source / name, name);
  fs::create_directories(source / "folder");
  const Text log = texts::kFailureLogSuffix + 1;  // 复制失败文件.txt as the list holds it
  Load({"a.txt", "gone1.txt", "folder", "locked.txt", "b.txt", "gone2.txt", "..\\a.txt", log, "gone3.txt",
        "c.txt"});
#ifndef _WIN32
  ScopedFileSystemCalls restore;
  deniedName = "/locked.txt";
  fileSystemCalls.open = OpenDenyingOne;
  const Reason lockedReason = Reason::denied;
#else
  const Reason lockedReason = Reason::none;  // no way to refuse a file to its owner here
  fs::remove(source / "locked.txt");
  WriteBytes(source / "locked.txt", "locked.txt");
#endif

  ClickCopyAndWait();

  const Marks first{Reason::none,    Reason::missing,       Reason::folder,  lockedReason,    Reason::none,
                    Reason::missing, Reason::outsideFolder, Reason::theLog,  Reason::missing, Reason::none};
  EXPECT_EQ(MarksOf(window), first);
  EXPECT_TRUE(window.Names().HasMarks());

  for (const char* name : {"gone1.txt", "gone2.txt", "gone3.txt"}) WriteBytes(source / name, name);
  const std::string logBefore = ReadBytes(LogPath());
  ClickCopyAndWait();

  Marks second = first;
  for (std::size_t row : {1u, 5u, 8u}) second[row] = Reason::none;
  EXPECT_EQ(MarksOf(window), second);
  for (const char* name : {"gone1.txt", "gone2.txt", "gone3.txt"}) EXPECT_EQ(ReadBytes(target / name), name);
  EXPECT_EQ(ReadBytes(LogPath()).substr(0, logBefore.size()), logBefore);

  // 清空内容 drops the marks with the rows; a load appends unmarked rows.
  window.Click(Control::按钮3);
  EXPECT_FALSE(window.Names().HasMarks());
  Load({"gone1.txt", "x.txt"});
  EXPECT_EQ(MarksOf(window), (Marks{Reason::none, Reason::none}));
#ifndef _WIN32
  deniedName.clear();
#endif
}

// A clear or a load after the click changes what the job marks: only rows standing where it saw them.
TEST(CopyJobMarksTest, AListClearedOrReloadedAfterTheClickGetsNoMarksFromTheJob) {
  struct Case {
    const char* what;
    std::function<void(CopyScene&)> afterClick;
    Marks expected;
  };
  const Case cases[] = {
      {"a load appended rows", [](CopyScene& scene) { scene.Load({"a.txt", "new.txt"}); },
       {Reason::none, Reason::missing, Reason::none, Reason::none}},
      {"cleared", [](CopyScene& scene) { scene.window.Click(Control::按钮3); }, {}},
      {"cleared and loaded again",
       [](CopyScene& scene) {
         scene.window.Click(Control::按钮3);
         scene.Load({"missing.txt", "a.txt"});
       },
       {Reason::none, Reason::none}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CopyScene scene;
    WriteBytes(scene.source / "a.txt", "a");
    scene.Load({"a.txt", "missing.txt"});
    scene.window.Click(Control::按钮4);
    c.afterClick(scene);
    ASSERT_TRUE(scene.binding.PumpUntil([&] { return !scene.program.Jobs().Busy(); }, 20000));
    EXPECT_EQ(MarksOf(scene.window), c.expected);
    EXPECT_EQ(scene.binding.Messages(), Texts{texts::kFailuresNotice});
  }
}

#ifndef _WIN32
// The share gone for good in mid-job: the rows copied before stay unmarked, every other one is
// marked as the share being away, none as missing.
TEST(CopyJobMarksTest, RowsLeftWhenTheShareIsGoneAreMarkedAsTheShareAway) {
  const CopyJobSettings settings{.copiesInFlight = 2,
                                 .retryWait = 10ms,
                                 .longestRetryWait = 50ms,
                                 .rowRetryBound = 200ms,
                                 .shareAwayBound = 300ms};
  CopyScene scene(settings);
  const std::vector<Text> names = WriteNumberedFiles(scene.source, 40);
  scene.Load(names);
  FlakyShare share(scene.source);
  share.awayAtOpen = 10;
  share.awayForMs = -1;

  scene.ClickCopyAndWait();

  const Marks marks = MarksOf(scene.window);
  ASSERT_EQ(marks.size(), names.size());
  // A row waiting for its retry holds no copy thread, so rows after it may still have been copied
  // before the share went.
  std::size_t copied = 0;
  for (std::size_t row = 0; row < marks.size(); ++row) {
    if (marks[row] == Reason::none) ++copied;
    else EXPECT_EQ(marks[row], Reason::shareAway) << row;
  }
  EXPECT_GE(copied, 5u);
  EXPECT_EQ(marks.back(), Reason::shareAway);
}
#endif

}  // namespace
}  // namespace morvane
