// The marks of NameList's items: a job's results land only on the list it saw at its click.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/name_list.h"
#include "app/program_texts.h"

namespace morvane {
namespace {

using Reason = FailureReason;
using Marks = std::vector<Reason>;

constexpr Reason kNone = Reason::none;
constexpr Reason kMissing = Reason::missing;
constexpr Reason kDenied = Reason::denied;

void Fill(NameList& list, int count) {
  for (int i = 0; i < count; ++i) {
    const int32_t position = list.AppendItem();
    list.SetItemText(position, "n" + std::to_string(position + 1));
  }
}

Marks MarksOf(const NameList& list) {
  Marks marks;
  for (int32_t i = 0; i < list.Count(); ++i) marks.push_back(list.GetItemMark(i));
  return marks;
}

struct MarkedRanges : NameListObserver {
  std::vector<std::pair<int32_t, int32_t>> marked;
  void ItemAppended(int32_t) override {}
  void ItemChanged(int32_t) override {}
  void ItemsReplaced() override {}
  void ItemsMarked(int32_t first, int32_t count) override { marked.emplace_back(first, count); }
};

// Each case: a list of three rows seen by a job at its click, what happens to the list after the
// click, then the job's results for its rows from row 1 on.
TEST(NameListMarksTest, AJobMarksOnlyTheRowsThatStillStandWhereItSawThem) {
  struct Case {
    const char* what;
    std::function<void(NameList&)> afterClick;
    bool marked;
    Marks expected;
  };
  const Case cases[] = {
      {"nothing changed", [](NameList&) {}, true, {kNone, kMissing, kDenied}},
      {"a load appended rows: they stay unmarked", [](NameList& list) { Fill(list, 2); }, true,
       {kNone, kMissing, kDenied, kNone, kNone}},
      {"cleared", [](NameList& list) { list.SetItemTable(ZeroBytes(0)); }, false, {}},
      {"cleared and loaded again to the same length",
       [](NameList& list) {
         list.SetItemTable(ZeroBytes(0));
         Fill(list, 3);
       },
       false, {kNone, kNone, kNone}},
      {"a load that took its rows back and one more besides",
       [](NameList& list) {
         Fill(list, 2);
         list.TruncateItems(2);
         Fill(list, 1);
       },
       false, {kNone, kNone, kNone}},
      {"a load that added nothing and took nothing back",
       [](NameList& list) { list.TruncateItems(3); }, true, {kNone, kMissing, kDenied}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NameList list;
    Fill(list, 3);
    const NameListSnapshot seen = list.Snapshot();
    ASSERT_EQ(seen.items, (std::vector<Text>{"n1", "n2", "n3"}));
    c.afterClick(list);
    EXPECT_EQ(list.MarkItems(seen.generation, 1, {kMissing, kDenied}), c.marked);
    EXPECT_EQ(MarksOf(list), c.expected);
    EXPECT_EQ(list.HasMarks(), c.marked);
  }
}

TEST(NameListMarksTest, ARowsMarkIsTheLastJobsResultAndAClearDropsThemAll) {
  NameList list;
  MarkedRanges observer;
  list.SetObserver(&observer);
  Fill(list, 4);
  const uint64_t generation = list.Generation();
  ASSERT_TRUE(list.MarkItems(generation, 0, {kMissing, kNone, kDenied}));
  EXPECT_EQ(MarksOf(list), (Marks{kMissing, kNone, kDenied, kNone}));
  // A later job copied row 0 and failed row 1 for another reason; row 2 is not its.
  ASSERT_TRUE(list.MarkItems(generation, 0, {kNone, kMissing}));
  EXPECT_EQ(MarksOf(list), (Marks{kNone, kMissing, kDenied, kNone}));
  ASSERT_TRUE(list.MarkItems(generation, 1, {kNone, kNone}));
  EXPECT_FALSE(list.HasMarks());
  // Results past the list's end (it never shrinks within a generation, but a job may be longer
  // than a list some test made by hand) go nowhere.
  ASSERT_TRUE(list.MarkItems(generation, 3, {kDenied, kDenied, kDenied}));
  EXPECT_EQ(MarksOf(list), (Marks{kNone, kNone, kNone, kDenied}));
  EXPECT_EQ(observer.marked, (std::vector<std::pair<int32_t, int32_t>>{{0, 3}, {0, 2}, {1, 2}, {3, 1}}));

  list.SetItemTable(ZeroBytes(0));
  EXPECT_FALSE(list.HasMarks());
  Fill(list, 4);
  EXPECT_EQ(MarksOf(list), (Marks{kNone, kNone, kNone, kNone}));
  EXPECT_FALSE(list.MarkItems(generation, 0, {kMissing}));
  EXPECT_FALSE(list.MarkItems(list.Generation(), 4, {kMissing}));  // no such row
  list.SetObserver(nullptr);
}

TEST(NameListMarksTest, EveryReasonHasAChineseTooltip) {
  EXPECT_EQ(MarkTooltip(Reason::none), "");
  for (int value = static_cast<int>(Reason::missing); value <= static_cast<int>(Reason::noFolder); ++value) {
    const Text tip = MarkTooltip(static_cast<Reason>(value));
    SCOPED_TRACE(value);
    EXPECT_EQ(tip.rfind(texts::kRowFailedPrefix, 0), 0u);
    EXPECT_GT(tip.size(), std::string(texts::kRowFailedPrefix).size());
  }
  // 复制失败：找不到文件
  EXPECT_EQ(MarkTooltip(Reason::missing),
            "\xB8\xB4\xD6\xC6\xCA\xA7\xB0\xDC\xA3\xBA\xD5\xD2\xB2\xBB\xB5\xBD\xCE\xC4\xBC\xFE");
}

}  // namespace
}  // namespace morvane
