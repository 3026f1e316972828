// The name list's model and view: many names, changes, emptying, header clicks.
#include <QHeaderView>
#include <QMouseEvent>
#include <QTreeView>

#include "platform/qt/qt_main_window.h"
#include "qt_test_support.h"

namespace morvane {
namespace {

using qt_test::TextOf;
using qt_test::QtWindowTest;
using qt_test::Utf8;
using qt_test::WaitUntil;

QString Shown(const QAbstractItemModel& model, int row) { return model.data(model.index(row, 0)).toString(); }

void AppendNames(NameList& names, int count) {
  for (int i = 0; i < count; ++i) names.SetItemText(names.AppendItem(), "name" + std::to_string(i) + ".txt");
}

TEST(NameListModelTest, ShowsEveryItemInOrderOnceTheLoopRuns) {
  NameList names;
  NameListModel model(names);
  constexpr int kCount = 100'000;
  AppendNames(names, kCount);
  names.SetItemText(7, TextOf("报告 .pdf"));
  // Announced in one batch when the loop next runs.
  EXPECT_TRUE(WaitUntil([&] { return model.rowCount() == kCount; }));
  EXPECT_EQ(Shown(model, 0), "name0.txt");
  EXPECT_EQ(Shown(model, 7), Utf8("报告 .pdf"));
  EXPECT_EQ(Shown(model, kCount - 1), "name99999.txt");
  EXPECT_FALSE(model.data(model.index(0, 0), Qt::DisplayRole).isNull());
  EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
  EXPECT_EQ(model.columnCount(), 1);
  EXPECT_EQ(model.rowCount(model.index(0, 0)), 0) << "an item has children";
}

TEST(NameListModelTest, ChangesAndEmptyingReachTheView) {
  NameList names;
  NameListModel model(names);
  AppendNames(names, 3);
  ASSERT_TRUE(WaitUntil([&] { return model.rowCount() == 3; }));
  std::vector<int> changed;
  QObject::connect(&model, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& first, const QModelIndex&) { changed.push_back(first.row()); });
  names.SetItemText(1, "b.txt");
  EXPECT_EQ(changed, std::vector<int>{1});
  EXPECT_EQ(Shown(model, 1), "b.txt");

  names.SetItemTable(ZeroBytes(0));
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), Utf8("文件名(含后序)"));
  // Appended after the emptying, before the loop ran: the rows come back exactly once.
  AppendNames(names, 2);
  EXPECT_TRUE(WaitUntil([&] { return model.rowCount() == 2; }));
  QApplication::processEvents();
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_EQ(Shown(model, 1), "name1.txt");
  // A text of a bad code-page-936 byte still shows, with a replacement for that byte alone.
  names.SetItemText(0,
                    "a\xFF"
                    "b");
  EXPECT_EQ(Shown(model, 0), QString("a") + QChar::ReplacementCharacter + "b");
}

TEST_F(QtWindowTest, ListScrollsToItsLastNameAndAHeaderClickReordersNothing) {
  Run([&] {
    auto* view = qobject_cast<QTreeView*>(binding.ControlWidget(Control::超级列表框1));
    ASSERT_NE(view, nullptr);
    for (int i = 0; i < 100'000; ++i)
      model.Names().SetItemText(model.Names().AppendItem(), std::to_string(99'999 - i));
    ASSERT_TRUE(WaitUntil([&] { return view->model()->rowCount() == 100'000; }));
    QApplication::processEvents();
    view->scrollToBottom();
    QApplication::processEvents();
    const QRect last = view->visualRect(view->model()->index(99'999, 0));
    EXPECT_TRUE(view->viewport()->rect().contains(last.center())) << "the last name is not on screen";

    QHeaderView* header = view->header();
    const QPoint middle(header->sectionViewportPosition(0) + 20, header->height() / 2);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent click(type, middle, header->viewport()->mapToGlobal(middle), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(header->viewport(), &click);
    }
    QApplication::processEvents();
    EXPECT_EQ(view->model()->data(view->model()->index(0, 0)).toString(), "99999");
    EXPECT_EQ(view->model()->data(view->model()->index(99'999, 0)).toString(), "0");
  });
}

// A row holds the font's full height above its grid line, and its text is drawn clear of the line:
// the pixels right above the line stay empty, and underscores show.
TEST_F(QtWindowTest, RowsLeaveTheFontsFullHeightAboveTheGridLine) {
  Run([&] {
    auto* view = qobject_cast<QTreeView*>(binding.ControlWidget(Control::超级列表框1));
    ASSERT_NE(view, nullptr);
    const char* names[] = {"报告_2024.pdf", "gjpqy_下划线.txt", "________"};
    for (const char* name : names) model.Names().SetItemText(model.Names().AppendItem(), TextOf(name));
    ASSERT_TRUE(WaitUntil([&] { return view->model()->rowCount() == 3; }));
    QApplication::processEvents();
    const QFontMetrics metrics(view->font());
    constexpr int kGridLine = 1;
    for (int row = 0; row < 3; ++row) {
      SCOPED_TRACE(names[row]);
      const QRect rect = view->visualRect(view->model()->index(row, 0));
      ASSERT_GE(rect.height(), metrics.ascent() + metrics.descent() + kGridLine);
      // Left of the column's own grid line; the bottom row of pixels is the line under the row.
      const QImage image = view->viewport()->grab(rect.adjusted(0, 0, -kGridLine - 1, 0)).toImage();
      const auto darkPixels = [&](int top, int bottom) {
        int dark = 0;
        for (int y = top; y <= bottom; ++y)
          for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 160;
        return dark;
      };
      const int line = image.height() - 1;
      EXPECT_EQ(darkPixels(line - 1, line), 0) << "the text touches the grid line";
      EXPECT_GT(darkPixels(0, line - 2), 0) << "the text does not show";
    }
  });
}

}  // namespace
}  // namespace morvane
