// Drops on the real Qt window: files load wherever they land, a folder fills the field under it,
// anything else is refused.
#include <QDropEvent>
#include <QWidget>
#include <QMimeData>
#include <QUrl>

#include "app/program_globals.h"
#include "qt_test_support.h"

namespace morvane {
namespace {

using qt_test::QtWindowTest;
using qt_test::TemporaryFolder;
using qt_test::WaitUntil;

QMimeData* Files(const std::vector<std::filesystem::path>& paths) {
  auto* data = new QMimeData;
  QList<QUrl> urls;
  for (const auto& path : paths) urls << QUrl::fromLocalFile(QString::fromStdString(path.string()));
  data->setUrls(urls);
  return data;
}

bool DropAt(QWidget* target, QPoint at, QMimeData* data);

// The drag's entry, then its drop, at the centre of `control`, sent where Qt sends them: to the
// widget under the point that takes drops. True when the entry was accepted.
bool DropOn(QtBinding& binding, Control control, QMimeData* data) {
  QWidget* target = binding.ControlWidget(control);
  const QPoint centre = target->rect().center();
  if (!target->acceptDrops()) {
    const QPoint inWindow = target->mapTo(binding.WindowWidget(), centre);
    target = binding.WindowWidget();
    EXPECT_TRUE(target->acceptDrops());
    return DropAt(target, inWindow, data);
  }
  return DropAt(target, centre, data);
}

bool DropAt(QWidget* target, QPoint at, QMimeData* data) {
  QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  const bool accepted = enter.isAccepted();
  QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  delete data;
  return accepted;
}

TEST_F(QtWindowTest, FilesDroppedLoadAndAFolderFillsTheFieldItLandsOn) {
  TemporaryFolder root;
  const auto list = root.Put("名单.csv", "a.txt,1\r\n00123,2\r\n");
  const auto book = root.Put("book.txt", "c.txt\r\n");
  const auto picture = root.Put("p.png", "not a list");
  const auto source = root.MakeFolder("源");
  const auto target = root.MakeFolder("target");
  Run([&] {
    EXPECT_TRUE(DropOn(binding, Control::超级列表框1, Files({list, picture, book})));
    EXPECT_TRUE(WaitUntil([&] { return model.Names().Count() == 3; }));
    EXPECT_EQ(model.Names().Items(), (std::vector<Text>{"a.txt", "00123", "c.txt"}));
    EXPECT_EQ(binding.ReadControlText(Control::编辑框1), TextFromUtf8(book.string()));

    EXPECT_TRUE(DropOn(binding, Control::编辑框2, Files({source})));
    EXPECT_TRUE(DropOn(binding, Control::编辑框3, Files({target})));
    EXPECT_TRUE(WaitUntil([&] { return binding.ReadControlText(Control::编辑框3) == TextFromUtf8(target.string()); }));
    EXPECT_EQ(binding.ReadControlText(Control::编辑框2), TextFromUtf8(source.string()));

    // A folder elsewhere and text dragged onto a field change nothing.
    EXPECT_TRUE(DropOn(binding, Control::按钮4, Files({source})));
    auto* text = new QMimeData;
    text->setText("typed");
    EXPECT_FALSE(DropOn(binding, Control::编辑框1, text));
    QApplication::processEvents();
    EXPECT_EQ(binding.ReadControlText(Control::编辑框1), TextFromUtf8(book.string()));
    EXPECT_EQ(model.Names().Count(), 3);
  });
}

}  // namespace
}  // namespace morvane
