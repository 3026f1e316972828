// What a job tells the platform of its progress, for the Windows taskbar button: rows reported of
// the rows listed, waiting while the share is away, nothing once it has ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "copy/copy_test_support.h"
#ifndef _WIN32
#include "support/flaky_share.h"
#endif

namespace morvane {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
using State = JobProgress::State;

// Rows reported only grow, up to all of them, each shown with the rows listed; nothing at the end.
void ExpectAWholeJob(const std::vector<JobProgress>& shown, int64_t rows) {
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown.front(), (JobProgress{State::running, 0, rows}));
  EXPECT_EQ(shown[shown.size() - 2], (JobProgress{State::running, rows, rows}));
  EXPECT_EQ(shown.back(), JobProgress{});
  for (std::size_t i = 1; i + 1 < shown.size(); ++i) {
    EXPECT_GE(shown[i].done, shown[i - 1].done);
    EXPECT_EQ(shown[i].total, rows);
  }
}

TEST_F(CopyJobTest, ProgressCountsTheReportedRowsAndIsClearedAtTheEnd) {
  std::vector<Text> names;
  for (int i = 0; i < 300; ++i) {
    names.push_back("f" + std::to_string(i) + ".txt");
    if (i % 7 != 0) WriteBytes(source / names.back(), names.back());
  }
  Load(names);

  ClickCopyAndWait();

  const std::vector<JobProgress> shown = binding.ProgressHistory();
  ExpectAWholeJob(shown, 300);
  for (const JobProgress& progress : shown) EXPECT_NE(progress.state, State::waiting);
  // The notice comes after the progress is cleared, and 标签1 keeps its own caption.
  EXPECT_EQ(binding.Messages(), std::vector<Text>{texts::kFailuresNotice});
  EXPECT_EQ(Labels().back(), "100%");
}

#ifndef _WIN32
// The share away for a second in mid-job: the job waits, and says so, then goes on.
TEST(CopyJobProgressTest, ProgressShowsTheJobWaitingWhileTheShareIsAway) {
  const CopyJobSettings settings{.copiesInFlight = 4,
                                 .retryWait = 10ms,
                                 .longestRetryWait = 100ms,
                                 .rowRetryBound = 200ms,
                                 .shareAwayBound = 5000ms};
  CopyScene scene(settings);
  std::vector<Text> names;
  for (int i = 0; i < 200; ++i) {
    names.push_back("f" + std::to_string(i) + ".bin");
    WriteBytes(scene.source / names.back(), std::string(100, 'x'));
  }
  scene.Load(names);
  FlakyShare share(scene.source);
  share.awayAtOpen = 60;
  share.awayForMs = 1000;

  scene.ClickCopyAndWait();

  const std::vector<JobProgress> shown = scene.binding.ProgressHistory();
  ExpectAWholeJob(shown, 200);
  std::size_t waiting = 0;
  while (waiting < shown.size() && shown[waiting].state != State::waiting) ++waiting;
  ASSERT_LT(waiting, shown.size()) << "never shown waiting";
  EXPECT_GT(shown[waiting].done, 0);
  EXPECT_LT(shown[waiting].done, 200);
  // Back to running once the share answers again (the wait may be shown more than once).
  const auto back = std::find_if(shown.begin() + waiting, shown.end(),
                                 [](const JobProgress& progress) { return progress.state == State::running; });
  EXPECT_NE(back, shown.end()) << "never shown running again";
  EXPECT_TRUE(scene.binding.Messages().empty());
}
#endif

}  // namespace
}  // namespace morvane
