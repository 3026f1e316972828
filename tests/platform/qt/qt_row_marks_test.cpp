// The rows a job failed on, as the real window shows them: colour, a mark and the reason's tooltip.
#include <QHelpEvent>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QToolTip>
#include <QTreeView>
#include <cerrno>
#include <fcntl.h>

#include "app/program_globals.h"
#include "app/program_texts.h"
#include "qt_test_support.h"
#include "services/files_testing.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using qt_test::QtWindowTest;
using qt_test::TemporaryFolder;
using qt_test::WaitUntil;

int OpenDenyingLocked(const char* path, int flags, mode_t mode) {
  if (std::string_view(path).ends_with("/locked.txt")) {
    errno = EACCES;
    return -1;
  }
  return RealFileSystemCalls().open(path, flags, mode);
}

// The view's rows painted as they are shown, with the tooltip on top where one shows.
QImage Picture(QTreeView* view) {
  QImage picture = view->grab().toImage();
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible() || !top->inherits("QTipLabel")) continue;
    QPainter painter(&picture);
    painter.drawPixmap(view->mapFromGlobal(top->pos()), top->grab());
  }
  return picture;
}

// Ten names: three missing, a folder, one the user may not read, five there. The five that failed
// are marked (light red ground, the mark in front of the name) with their reasons; the others not.
TEST_F(QtWindowTest, AJobsFailedRowsAreMarkedWithTheirReasons) {
  ScopedFileSystemCalls restore;
  fileSystemCalls.open = OpenDenyingLocked;
  QStringList notices;
  binding.onDialogShown = [&](QWidget* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    notices << (box ? box->text() : dialog->windowTitle());
    dialog->close();
  };
  TemporaryFolder root;
  const fs::path source = root.Path() / "source", target = root.Path() / "target";
  fs::create_directories(source / "图片");
  fs::create_directories(target);
  const char* names[] = {"报告_2024.pdf", "缺少的文件.txt", "图片", "locked.txt", "gjpqy_下划线.txt",
                         "missing.doc", "file_0001.txt", "季度报告_Q3.xlsx", "也不在.txt", "readme.md"};
  const std::set<int> missing{1, 5, 8};
  for (int row = 0; row < 10; ++row)
    if (row != 2 && !missing.contains(row)) std::ofstream(source / fs::u8path(names[row])) << names[row];
  Run([&] {
    for (const char* name : names) model.Names().SetItemText(model.Names().AppendItem(), qt_test::TextOf(name));
    RowCount = 10;
    model.SetEditText(Control::编辑框2, source.string());
    model.SetEditText(Control::编辑框3, target.string());
    auto* view = qobject_cast<QTreeView*>(binding.ControlWidget(Control::超级列表框1));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return view->model()->rowCount() == 10; }));
    const QImage before = Picture(view);

    qobject_cast<QPushButton*>(binding.ControlWidget(Control::按钮4))->click();
    ASSERT_TRUE(WaitUntil([&] { return !program.Jobs().Busy(); }, 20000));
    QApplication::processEvents();

    EXPECT_EQ(notices, QStringList{qt_test::Utf8("存在复制失败文件，请到复制文件保存目录查看")});
    const QAbstractItemModel* rows = view->model();
    const std::map<int, const char*> reasons{{1, "找不到文件"}, {2, "这是文件夹，不是文件"}, {3, "拒绝访问"},
                                             {5, "找不到文件"}, {8, "找不到文件"}};
    view->resize(view->width(), 400);  // every row on screen
    const QImage after = Picture(view);
    for (int row = 0; row < 10; ++row) {
      SCOPED_TRACE(row);
      const QModelIndex index = rows->index(row, 0);
      const bool failed = reasons.contains(row);
      EXPECT_EQ(rows->data(index).toString(), qt_test::Utf8(names[row]));
      const QString tip = rows->data(index, Qt::ToolTipRole).toString();
      EXPECT_EQ(tip, failed ? qt_test::Utf8("复制失败：") + qt_test::Utf8(reasons.at(row)) : QString());
      // The mark: a red disc in front of the name, not there on the other rows.
      const QRect place = view->visualRect(index).translated(view->viewport()->pos());
      int red = 0;
      for (int x = place.left(); x < place.left() + view->iconSize().width() + 8; ++x) {
        const QColor pixel = after.pixelColor(x, place.center().y());
        red += pixel.red() > 180 && pixel.green() < 90 && pixel.blue() < 90;
      }
      EXPECT_EQ(red > 2, failed) << red;
      // The ground: light red at the row's right end (no text there), white on the others.
      const QColor ground =
          after.pixelColor(view->viewport()->pos().x() + view->viewport()->width() - 6, place.center().y());
      EXPECT_EQ(ground == QColor(0xFF, 0xE0, 0xE0), failed) << ground.name().toStdString();
    }
    view->resize(view->width(), DefinitionOf(Control::超级列表框1).height);
    EXPECT_EQ(before.size(), Picture(view).size());

    // The reason shows when the pointer rests on the row.
    const QRect third = view->visualRect(rows->index(2, 0));
    QHelpEvent hover(QEvent::ToolTip, third.center(), view->viewport()->mapToGlobal(third.center()));
    QApplication::sendEvent(view->viewport(), &hover);
    EXPECT_TRUE(WaitUntil([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), qt_test::Utf8("复制失败：这是文件夹，不是文件"));
    // The README's picture: the window and the tip, with the folders of a user rather than the test's.
    if (const QByteArray folder = qgetenv("MORVANE_SCREENSHOT_DIR"); !folder.isEmpty()) {
      model.SetEditText(Control::编辑框2, qt_test::TextOf("/home/user/文档/资料"));
      model.SetEditText(Control::编辑框3, qt_test::TextOf("/home/user/文档/备份"));
      QWidget* window = binding.WindowWidget();
      QRect area = window->rect();
      std::vector<std::pair<QPoint, QPixmap>> tips;
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || !top->inherits("QTipLabel")) continue;
        tips.emplace_back(window->mapFromGlobal(top->pos()), top->grab());
        area |= QRect(tips.back().first, tips.back().second.size());
      }
      QImage shot(area.size(), QImage::Format_RGB32);
      shot.fill(QColor(0x60, 0x60, 0x60));
      QPainter painter(&shot);
      painter.drawPixmap(-area.topLeft(), window->grab());
      for (const auto& [at, tip] : tips) painter.drawPixmap(at - area.topLeft(), tip);
      painter.end();
      shot.save(QString::fromLocal8Bit(folder) + "/list-marks-linux.png");
    }
    QToolTip::hideText();

    // 清空内容 takes the marks with the rows; a load appends unmarked rows.
    qobject_cast<QPushButton*>(binding.ControlWidget(Control::按钮3))->click();
    model.Names().SetItemText(model.Names().AppendItem(), "missing.doc");
    ASSERT_TRUE(WaitUntil([&] { return view->model()->rowCount() == 1; }));
    EXPECT_FALSE(rows->data(rows->index(0, 0), Qt::DecorationRole).isValid());
    EXPECT_FALSE(rows->data(rows->index(0, 0), Qt::ToolTipRole).isValid());
  });
}

}  // namespace
}  // namespace morvane
