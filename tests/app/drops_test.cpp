// The drop rule: which dropped paths load, which fill a folder field, which are ignored.
#include "app/drops.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using Kind = DropAction::Kind;

// Each case gives the control the paths land on (nullopt for the window), the paths in drop order,
// and the actions expected in that order.
TEST(DropsTest, EachPathIsLoadedFilledInOrIgnored) {
  // A second argument of true marks a path as a folder, so dottedFolder counts as a folder even
  // though its name ends in .xlsx.
  const DroppedPath book{"C:\\a\\book.xlsx"}, list{"/home/u/list.CSV"}, log{"C:\\t\\\xB8\xB4.txt"},
      old{"C:\\a\\old.xls"}, macro{"C:\\a\\m.XLSM"}, picture{"C:\\a\\p.png"}, bare{"C:\\a\\README"},
      folder{"C:\\data", true}, other{"D:\\out", true}, dottedFolder{"C:\\x.xlsx", true};
  const struct {
    const char* name;
    std::optional<Control> onto;
    std::vector<DroppedPath> paths;
    std::vector<DropAction> actions;
  } cases[] = {
      {"a workbook anywhere loads", Control::超级列表框1, {book}, {{Kind::Load, Control::编辑框1, book.path}}},
      {"on a folder field too", Control::编辑框2, {book}, {{Kind::Load, Control::编辑框1, book.path}}},
      {"several in order, each its own load, others skipped", std::nullopt, {list, picture, old, bare, macro, log},
       {{Kind::Load, Control::编辑框1, list.path},
        {Kind::Load, Control::编辑框1, old.path},
        {Kind::Load, Control::编辑框1, macro.path},
        {Kind::Load, Control::编辑框1, log.path}}},
      {"a folder on 编辑框2", Control::编辑框2, {folder}, {{Kind::SetField, Control::编辑框2, folder.path}}},
      {"a folder on 编辑框3, the first of several", Control::编辑框3, {picture, folder, other},
       {{Kind::SetField, Control::编辑框3, folder.path}}},
      {"a folder anywhere else", Control::编辑框1, {folder}, {}},
      {"a folder on the window", std::nullopt, {folder}, {}},
      {"a folder named like a workbook is a folder", Control::编辑框3, {dottedFolder},
       {{Kind::SetField, Control::编辑框3, dottedFolder.path}}},
      {"a folder and a workbook on a field", Control::编辑框2, {folder, book},
       {{Kind::SetField, Control::编辑框2, folder.path}, {Kind::Load, Control::编辑框1, book.path}}},
      {"nothing usable", Control::按钮4, {picture, bare, {""}}, {}},
  };
  // SCOPED_TRACE puts the case's name on any failure message, so a failing row can be found in the
  // table.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In the table, every load goes to 编辑框1 whatever the target. Only the first folder fills a
    // field, and only when dropped on 编辑框2 or 编辑框3. Other names are skipped.
    EXPECT_EQ(DecideDrop(c.onto, c.paths), c.actions);
  }
}

// Extensions match in any letter case. A dot in a folder does not make a list file, because only
// the name after the last separator counts.
TEST(DropsTest, ListFileNamesAreTheDialogsPatterns) {
  for (const char* path : {"a.xls", "a.xlsx", "a.XLSM", "a.xlsb", "b.csv", "c.Txt", "\xB1\xED.xls", "/x.y/z.csv"})
    EXPECT_TRUE(IsListFileName(path)) << path;
  // 0x81 0x5C: one character whose second byte is "\", not a separator before the name.
  for (const char* path : {"a.xl", "a.doc", "xls", "a.csv\\b", "C:\\x.xls\\y", "a.csvx", "a.", "a\x81\x5C.tx"})
    EXPECT_FALSE(IsListFileName(path)) << path;
}

}  // namespace
}  // namespace morvane
