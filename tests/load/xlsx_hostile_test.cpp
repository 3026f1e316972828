// Crafted .xlsx files that cost far more than their size if read naively: each loads in time that
// grows with its parts, or is refused, with memory bounded. The files are made at test time by
// tests/fixtures/make_xlsx_edge_fixtures.py --hostile into MORVANE_HOSTILE_DIR, and the ctest
// test load_hostile_xlsx runs these under a memory bound.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "app/main_window.h"
#include "load/workbook.h"
#include "load/zip.h"
#include "platform/headless/headless_binding.h"
#include "program/program_start.h"

namespace morvane {
namespace {

std::string HostilePath(const char* name) {
  const char* folder = std::getenv("MORVANE_HOSTILE_DIR");
  return folder ? std::string(folder) + "/" + name : std::string();
}

TEST(XlsxHostile, CraftedFilesLoadOrAreRefusedInBoundedTimeAndMemory) {
  if (!std::getenv("MORVANE_HOSTILE_DIR")) GTEST_SKIP() << "run through the ctest test load_hostile_xlsx";
  struct Case {
    const char* file;
    bool loads;
    WorkbookError error;
    FailureCause cause = {};
  } cases[] = {
      // Styles: every cell format names the last of 1,000,000 number formats.
      {"many_formats.xlsx", true, WorkbookError::None},
      // A 100 MB shared string split by comments: past the limit of one text.
      {"huge_shared_split.xlsx", false, WorkbookError::Damaged, Cause(OoxmlError::TextTooLong)},
      // Central directories declared as large as a 40 GiB and a 3 GiB sparse file.
      {"directory_40g.xlsx", false, WorkbookError::Damaged, Cause(ZipError::HeaderMissing)},
      {"directory_3g.xlsx", false, WorkbookError::Damaged, Cause(ZipError::HeaderMissing)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto start = std::chrono::steady_clock::now();
    const auto result = ReadFirstSheetColumn(Text(HostilePath(c.file)));
    EXPECT_EQ(result.ok, c.loads) << result.failure.detail;
    EXPECT_EQ(result.failure.error, c.error) << result.failure.detail;
    EXPECT_EQ(result.failure.cause, c.cause) << result.failure.detail;
    // Generous for a sanitizer build on a busy machine; the naive reads took minutes or died.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  }
  const auto styled = ReadFirstSheetColumn(Text(HostilePath("many_formats.xlsx")));
  ASSERT_TRUE(styled.ok);
  EXPECT_EQ(styled.column.texts.Get(0), "2024/1/1");
}

TEST(XlsxHostile, RowsSharingALongStringAreRefusedWithoutACopyPerRow) {
  if (!std::getenv("MORVANE_HOSTILE_DIR")) GTEST_SKIP() << "run through the ctest test load_hostile_xlsx";
  // 200,000 rows holding one 15 MiB shared string: 3 TB in the list, past what a column may hold.
  // A copy per row in the reader would run out of memory (under the test's bound) first.
  const auto result = ReadFirstSheetColumn(Text(HostilePath("long_shared_many_rows.xlsx")));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.failure.error, WorkbookError::Damaged);
  EXPECT_EQ(result.failure.detail, "more text than a column holds");
}

// Column A holding 960 MiB, under the column's bound, in a 1 MB file: the load hands each text
// over into the list as it reads it, so the reader's and the list's copies are never held whole at
// once, and the load fits the test's memory bound with the list filled.
TEST(XlsxHostile, LongTextsUnderTheBoundLoadWithinTheColumnsMemory) {
  if (!std::getenv("MORVANE_HOSTILE_DIR")) GTEST_SKIP() << "run through the ctest test load_hostile_xlsx";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the filled list alone passes the sanitizer build's 1 GiB bound";
#endif
  struct Case {
    const char* file;
    int32_t rows;
    std::size_t textBytes;  // each row's text: its number, then "n"s
  } cases[] = {
      {"long_inline_rows.xlsx", 60, (16 << 20) - 64},
      {"long_inline_reverse.xlsx", 120, 8 << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    HeadlessBinding binding;
    Program program{binding};
    MainWindow& window = program.Window();
    binding.Attach(window);
    binding.QueueOpenFileAnswer(Text(HostilePath(c.file)));
    window.Click(Control::按钮1);
    EXPECT_TRUE(binding.Messages().empty());
    ASSERT_EQ(window.Names().Count(), c.rows);
    for (const int32_t row : {1, c.rows}) {
      const Text item = window.Names().GetItemText(row - 1);
      const std::string number = std::to_string(row);
      EXPECT_EQ(item.size(), number.size() + c.textBytes);
      EXPECT_TRUE(item.starts_with(number + "n"));
    }
  }
}

}  // namespace
}  // namespace morvane
