// ColumnTexts: rows in any order, rows set again, shared texts and cuts read as a plain vector of
// texts would.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "load/column_texts.h"

namespace morvane {
namespace {

// The shared texts every case starts with.
const Text kShared[] = {"s0", "shared one", ""};

struct Step {
  enum Kind { kSet, kShare, kCut } kind;
  std::size_t index;
  Text text;
  std::size_t shared = 0;
};
Step Set(std::size_t index, Text text) { return {Step::kSet, index, std::move(text)}; }
Step Share(std::size_t index, std::size_t shared) { return {Step::kShare, index, {}, shared}; }
Step Cut(std::size_t rows) { return {Step::kCut, rows, {}}; }

ColumnTexts Apply(const std::vector<Step>& steps) {
  ColumnTexts texts;
  for (const Text& text : kShared) texts.AddShared(text);
  for (const Step& step : steps) {
    if (step.kind == Step::kCut)
      texts.Truncate(step.index);
    else if (step.kind == Step::kShare)
      texts.SetShared(step.index, step.shared);
    else
      texts.Set(step.index, step.text);
  }
  return texts;
}

TEST(ColumnTexts, ReadsAsTheRowsLastSet) {
  const Text withNul("a\0b", 3);
  const struct {
    const char* what;
    std::vector<Step> steps;
    std::vector<Text> rows;
  } cases[] = {
      {"rows in order", {Set(0, "a"), Set(1, "bc"), Set(2, "d")}, {"a", "bc", "d"}},
      {"gaps read empty", {Set(2, "c"), Set(5, "f")}, {"", "", "c", "", "", "f"}},
      {"the last row again, then the next",
       {Set(0, "a"), Set(1, "long text"), Set(1, "B"), Set(2, "c")},
       {"a", "B", "c"}},
      {"an earlier row again, twice",
       {Set(0, "a"), Set(1, "b"), Set(2, "c"), Set(0, "A"), Set(0, "AA")},
       {"AA", "b", "c"}},
      {"rows out of order",
       {Set(3, "d"), Set(1, "b"), Set(0, "a"), Set(4, "e"), Set(2, "c")},
       {"a", "b", "c", "d", "e"}},
      {"a gap filled later", {Set(0, "a"), Set(3, "d"), Set(1, "b")}, {"a", "b", "", "d"}},
      {"cut past the used range, then rows after the cut",
       {Set(0, "a"), Set(1, "b"), Set(4, "e"), Cut(2), Set(3, "d")},
       {"a", "b", "", "d"}},
      {"a cut drops rows kept aside",
       {Set(0, "a"), Set(1, "b"), Set(2, "c"), Set(1, "X"), Cut(1), Set(2, "z")},
       {"a", "", "z"}},
      {"a row kept aside, cut to the last row, then set again",
       {Set(0, "a"), Set(1, "b"), Set(2, "c"), Set(1, "X"), Cut(2), Set(1, "Y")},
       {"a", "Y"}},
      {"cut to nothing", {Set(0, "a"), Set(1, "b"), Set(0, "A"), Cut(0), Set(1, "b")}, {"", "b"}},
      {"cut beyond the end changes nothing", {Set(0, "a"), Cut(5)}, {"a"}},
      {"empty texts still count as rows", {Set(0, ""), Set(1, "b"), Set(2, "")}, {"", "b", ""}},
      {"shared and own texts mixed",
       {Share(0, 1), Set(1, "own"), Share(2, 0), Share(3, 1), Share(5, 2)},
       {"shared one", "own", "s0", "shared one", "", ""}},
      {"a shared row set again, then shared again",
       {Set(0, "a"), Share(1, 0), Set(1, "b"), Set(2, "c"), Share(1, 1)},
       {"a", "shared one", "c"}},
      {"the last row's own text rewritten after a shared row",
       {Share(0, 0), Set(1, "long text"), Share(2, 1), Set(1, "B"), Set(2, "C")},
       {"s0", "B", "C"}},
      {"a row holding the last shared text set again", {Share(0, 2), Share(1, 2), Set(0, "x")}, {"x", ""}},
      {"a shared row cut and set again", {Share(0, 0), Share(1, 1), Cut(1), Share(1, 0)}, {"s0", "s0"}},
      {"a shared text that was never added changes nothing",
       {Share(0, 9), Set(1, "b"), Share(1, 3)},
       {"", "b"}},
      {"NUL bytes are kept",
       {Set(0, withNul), Set(1, Text(1, '\0')), Set(0, withNul + withNul)},
       {withNul + withNul, Text(1, '\0')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ColumnTexts texts = Apply(c.steps);
    EXPECT_FALSE(texts.Overflowed());
    EXPECT_EQ(texts.size(), c.rows.size());
    EXPECT_EQ(texts.ToVector(), c.rows);
    EXPECT_EQ(texts.Get(c.rows.size()), "");
    EXPECT_EQ(texts.Get(static_cast<std::size_t>(-1)), "");
  }
}

// Long mixed runs against a vector of texts, as the readers kept them before.
TEST(ColumnTexts, MatchesAVectorOfTextsOverRandomRuns) {
  std::mt19937 random(7);
  for (int run = 0; run < 50; ++run) {
    SCOPED_TRACE(run);
    ColumnTexts texts;
    for (const Text& text : kShared) texts.AddShared(text);
    std::vector<Text> model;
    for (int step = 0; step < 200; ++step) {
      const std::size_t index = random() % 40;
      const unsigned kind = random() % 25;
      if (kind == 0) {
        texts.Truncate(index);
        if (model.size() > index) model.resize(index);
        continue;
      }
      if (model.size() <= index) model.resize(index + 1);
      if (kind < 8) {
        const std::size_t shared = random() % std::size(kShared);
        texts.SetShared(index, shared);
        model[index] = kShared[shared];
      } else {
        const Text text(random() % 4, static_cast<char>('a' + step % 26));
        texts.Set(index, text);
        model[index] = text;
      }
      ASSERT_EQ(texts.ToVector(), model) << "after step " << step;
    }
  }
}

// The hand-over reads each row once and in order, freeing the blocks behind it: it gives what Get
// gives, for shared texts (kept to the end, in blocks shared with rows' own texts too), rows
// kept aside, and texts that span blocks.
TEST(ColumnTexts, TakingRowsInOrderGivesWhatGetGives) {
  const std::size_t block = ColumnTexts::kBlockBytes;
  ColumnTexts texts;
  texts.AddShared(std::string(block - 3, 's'));  // ends inside block 0
  texts.AddShared("short");                     // spans blocks 0 and 1
  std::vector<Text> rows;
  auto set = [&](std::size_t index, Text text) {
    texts.Set(index, text);
    if (rows.size() <= index) rows.resize(index + 1);
    rows[index] = std::move(text);
  };
  auto setShared = [&](std::size_t index, std::size_t shared) {
    texts.SetShared(index, shared);
    if (rows.size() <= index) rows.resize(index + 1);
    rows[index] = shared == 0 ? std::string(block - 3, 's') : "short";
  };
  set(0, std::string(2 * block + 5, 'a'));  // spans three blocks
  setShared(1, 1);
  set(3, "c");
  set(4, std::string(block, 'd'));
  set(2, "kept aside");  // below the last appended row
  set(0, "set again");
  setShared(5, 0);
  for (std::size_t row = 6; row < 40; ++row) set(row, std::string(block / 8, static_cast<char>('e' + row % 20)));
  setShared(40, 1);
  ASSERT_EQ(texts.ToVector(), rows);
  ASSERT_FALSE(texts.Overflowed());
  for (std::size_t row = 0; row <= rows.size(); ++row) {
    SCOPED_TRACE(row);
    ASSERT_EQ(texts.Take(row), row < rows.size() ? rows[row] : Text());
  }
}

// Shared texts are freed as the last row holding them is taken: a text held by several rows, by
// rows out of table order, or spanning blocks, still comes out whole for each of its rows.
TEST(ColumnTexts, TakingSharedTextsGivesEachRowItsText) {
  const std::size_t block = ColumnTexts::kBlockBytes;
  const std::vector<Text> shared = {std::string(block - 3, 'a'), "spans", std::string(block / 2, 'b'),
                                    std::string(2 * block, 'c'), "unused", "last"};
  ColumnTexts texts;
  for (const Text& text : shared) texts.AddShared(text);
  const std::size_t order[] = {3, 0, 1, 3, 2, 5, 0, 1, 5, 2, 3};
  for (std::size_t row = 0; row < std::size(order); ++row) texts.SetShared(row, order[row]);
  texts.Set(std::size(order), "own");
  for (std::size_t row = 0; row < std::size(order); ++row) {
    SCOPED_TRACE(row);
    ASSERT_EQ(texts.Take(row), shared[order[row]]);
  }
  EXPECT_EQ(texts.Take(std::size(order)), "own");
}

// A row's own text set again stays held until the load ends, so it still counts: with it, rows
// sharing a text up to the bound pass it.
TEST(ColumnTexts, ARowsOldTextCountsWhileHeld) {
  const std::size_t textBytes = 1 << 20;
  ColumnTexts texts;
  texts.AddShared(std::string(textBytes, 's'));
  texts.Set(0, std::string(4 * textBytes, 'o'));
  texts.Set(1, "x");
  texts.Set(0, "");  // the old text's bytes stay behind row 1's
  EXPECT_FALSE(texts.Overflowed());
  for (std::size_t row = 2; row < ColumnTexts::kMaxListBytes / textBytes; ++row) texts.SetShared(row, 0);
  EXPECT_TRUE(texts.Overflowed());
}

// Shared texts are numbered before any row's own text; one added later would take a number a
// row's own text has, so the column says it cannot be trusted.
TEST(ColumnTexts, ASharedTextAfterRowsOwnTextsIsRefused) {
  ColumnTexts texts;
  texts.AddShared("s0");
  texts.Set(0, "own");
  EXPECT_FALSE(texts.Overflowed());
  texts.AddShared("s1");
  EXPECT_TRUE(texts.Overflowed());
  EXPECT_EQ(texts.SharedCount(), 1u);
  EXPECT_EQ(texts.ToVector(), std::vector<Text>{"own"});
}

// The bound counts what the hand-over into the name list will hold: a shared text once per row
// that takes it and once more for the reader, a row set again at its latest text, rows cut off
// not at all.
TEST(ColumnTexts, TextsTheListWouldHoldAreBounded) {
  const std::size_t textBytes = 1 << 20;
  const std::size_t rowsAtTheBound = ColumnTexts::kMaxListBytes / textBytes - 1;
  const struct {
    const char* what;
    std::size_t sharedRows;  // rows taking the long shared text
    std::function<void(ColumnTexts&)> then;
    bool overflowed;
  } cases[] = {
      {"shared by rows up to the bound", rowsAtTheBound, [](ColumnTexts&) {}, false},
      {"one more row", rowsAtTheBound, [](ColumnTexts& t) { t.SetShared(rowsAtTheBound, 0); }, true},
      {"one more byte", rowsAtTheBound, [](ColumnTexts& t) { t.Set(rowsAtTheBound, "x"); }, true},
      {"a row set again counts its new text", rowsAtTheBound,
       [](ColumnTexts& t) {
         t.Set(0, "short");
         t.SetShared(rowsAtTheBound, 0);
       },
       true},
      {"a row given a shorter text makes room", rowsAtTheBound,
       [](ColumnTexts& t) {
         t.SetShared(0, 1);
         t.Set(rowsAtTheBound, "x");
       },
       false},
      {"rows cut off make room", rowsAtTheBound,
       [](ColumnTexts& t) {
         t.Truncate(rowsAtTheBound - 1);
         t.SetShared(rowsAtTheBound, 0);
       },
       false},
  };
  const std::string longText(textBytes, 'n');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ColumnTexts texts;
    texts.AddShared(longText);
    texts.AddShared("");
    for (std::size_t row = 0; row < c.sharedRows; ++row) texts.SetShared(row, 0);
    c.then(texts);
    EXPECT_EQ(texts.Overflowed(), c.overflowed);
  }
}

}  // namespace
}  // namespace morvane
