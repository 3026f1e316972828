// The Qt binding's dialogs and message boxes, answered through the binding's dialog hook.
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <atomic>
#include <optional>
#include <thread>

#include "app/program_texts.h"
#include "qt_test_support.h"
#include "services/message.h"

namespace morvane {
namespace {

using qt_test::TextOf;
using qt_test::QtWindowTest;
using qt_test::TemporaryFolder;
using qt_test::Utf8;
using qt_test::WaitUntil;

// OK as the dialog's button gives it (QFileDialog hides accept() from outsiders).
void PressOk(QDialog* dialog) { dialog->accept(); }

// Everything the hook saw of the dialog while it was open.
struct SeenDialog {
  // The hook sets this, so a test can tell that no dialog appeared.
  bool shown = false;
  QString title;
  // Only visible buttons are collected, so hidden buttons in Qt's dialogs do not count.
  QStringList buttons;  // the texts of its buttons, in Qt's translation
  QStringList labels;
  Qt::WindowModality modality = Qt::NonModal;
  // True when Qt reports this dialog as the active modal widget.
  bool modalToTheProgram = false;
  // Enabled states are read while the dialog is open. The tests compare them with the states after
  // it closes.
  bool mainWindowEnabled = true;
  bool otherWindowEnabled = true;
};

// Called from the dialog hook while the dialog is shown. Afterwards its widgets may be gone, so
// everything is copied out.
SeenDialog Look(QWidget* dialog, QtBinding& binding, QWidget* other) {
  SeenDialog seen;
  seen.shown = true;
  seen.title = dialog->windowTitle();
  for (const auto* button : dialog->findChildren<QPushButton*>()) {
    if (button->isVisible()) seen.buttons << button->text();
  }
  for (const auto* label : dialog->findChildren<QLabel*>()) {
    if (label->isVisible() && !label->text().isEmpty()) seen.labels << label->text();
  }
  seen.modality = dialog->windowModality();
  seen.modalToTheProgram = QApplication::activeModalWidget() == dialog;
  seen.mainWindowEnabled = binding.WindowWidget()->isEnabled();
  // With no other window, the field stays true.
  seen.otherWindowEnabled = other ? other->isEnabled() : true;
  return seen;
}

TEST_F(QtWindowTest, FolderPickerFillsTheFieldWithTheChosenFolderOrEmptiesIt) {
  TemporaryFolder root;
  // Two 120-character folders plus the root and a last component. The assert below checks that
  // this passes 259 bytes.
  const std::string longPath =
      root.MakeFolder(std::string(120, 'a') + "/" + std::string(120, 'b') + "/长路径");
  ASSERT_GT(longPath.size(), 259u);
  struct Case {
    const char* what;
    std::optional<std::string> choice;    // nothing: cancelled
    std::optional<std::string> expected;  // UTF-8 of the field afterwards; nothing: empty
  };
  const std::string chinese = root.MakeFolder("资料 目录");
  // The existing case label gives the reason for this name. The test only checks that it comes
  // back unchanged.
  const std::string emoji = root.MakeFolder("表情\xF0\x9F\x98\x80");
  const Case cases[] = {
      {"a folder with a Chinese name", chinese, chinese},
      {"cancelled", std::nullopt, std::nullopt},
      {"a folder with a character code page 936 lacks", emoji, emoji},
      {"a path longer than 259 bytes", longPath, longPath},
      {"the root folder", "/", "/"},
  };
  Run([&] {
    // A second window, disabled before the picker opens, stays disabled after it.
    QWidget other;
    other.show();
    other.setEnabled(false);
    auto* button = qobject_cast<QPushButton*>(binding.ControlWidget(Control::按钮2));
    for (const Case& test : cases) {
      SCOPED_TRACE(test.what);
      // A non-empty field lets the cancel case show that the field is emptied.
      binding.WriteControlText(Control::编辑框2, "earlier");
      // The focus starts on the button so the test can check that it returns there after the
      // dialog.
      button->setFocus();
      SeenDialog seen;
      binding.onDialogShown = [&](QWidget* dialog) {
        seen = Look(dialog, binding, &other);
        auto* fileDialog = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(fileDialog, nullptr);
        EXPECT_EQ(fileDialog->fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(fileDialog->testOption(QFileDialog::ShowDirsOnly));
        EXPECT_EQ(fileDialog->labelText(QFileDialog::LookIn), Utf8("选择文件目录"));
        // Rejecting ends the picker without a choice.
        if (!test.choice) return fileDialog->reject();
        fileDialog->setDirectory(QString::fromStdString(*test.choice));
        PressOk(fileDialog);
      };
      button->click();
      EXPECT_TRUE(seen.shown);
      EXPECT_EQ(seen.title, Utf8("选择文件目录"));
      // Qt's own texts, from its Chinese translation.
      EXPECT_EQ(seen.buttons, (QStringList{Utf8("选择(&C)"), Utf8("取消")}));
      EXPECT_TRUE(seen.labels.contains(Utf8("目录："))) << seen.labels.join(u'|').toStdString();
      EXPECT_TRUE(seen.modalToTheProgram);
      // While the picker is open, the main window is disabled, and so is the other window.
      EXPECT_FALSE(seen.mainWindowEnabled);
      EXPECT_FALSE(seen.otherWindowEnabled);
      // Once the picker closes, the main window is enabled again.
      EXPECT_TRUE(binding.WindowWidget()->isEnabled());
      EXPECT_FALSE(other.isEnabled());
      // After a cancel, the field must be empty rather than still hold "earlier".
      EXPECT_EQ(model.GetEditText(Control::编辑框2), test.expected ? TextOf(test.expected->c_str()) : Text());
      EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == button; }))
          << "the focus did not come back";
    }
    // 按钮5 asks with its own prompt and fills its own field.
    binding.onDialogShown = [&](QWidget* dialog) {
      EXPECT_EQ(dialog->windowTitle(), Utf8("选择保存目录"));
      qobject_cast<QFileDialog*>(dialog)->setDirectory(QString::fromStdString(chinese));
      PressOk(qobject_cast<QFileDialog*>(dialog));
    };
    qobject_cast<QPushButton*>(binding.ControlWidget(Control::按钮5))->click();
    EXPECT_EQ(model.GetEditText(Control::编辑框3), TextOf(chinese.c_str()));
  });
}

TEST_F(QtWindowTest, OpenFileDialogTakesTypedNamesAndKeepsItsSettings) {
  TemporaryFolder root;
  const std::string folder = root.MakeFolder("表格");
  root.Put("表格/名单.xlsx", "x");
  struct Case {
    const char* what;
    const char* typed;     // nullptr: cancelled
    const char* expected;  // file under the folder; nullptr: the dialog ends without a choice
    bool refused;          // the dialog stays open after OK and is then cancelled
  };
  const Case cases[] = {
      {"an existing workbook", "名单.xlsx", "名单.xlsx", false},
      {"a typed name without extension gets the default one", "book", "book.E", false},
      {"a typed name of a file that does not exist", "missing.xlsx", "missing.xlsx", false},
      {"a typed name in a folder that does not exist", "nofolder/x.xlsx", nullptr, true},
      {"cancelled", nullptr, nullptr, false},
  };
  Run([&] {
    for (const Case& test : cases) {
      SCOPED_TRACE(test.what);
      // The last field is the last confirmed path. Its file name must be offered again in the name
      // field.
      OpenFileDialogRequest request{texts::kWorkbookFilter, TextOf(folder.c_str()),
                                    texts::kWorkbookDefaultExtension,
                                    TextOf((folder + "/旧名单.xlsx").c_str())};
      SeenDialog seen;
      bool stayedOpen = false;
      binding.onDialogShown = [&](QWidget* dialog) {
        seen = Look(dialog, binding, nullptr);
        auto* fileDialog = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(fileDialog, nullptr);
        EXPECT_EQ(fileDialog->nameFilters(),
                  (QStringList{Utf8("表格和文本名单 (*.xls* *.csv *.txt)"), Utf8("EXCEL文件 (*.xls*)"),
                               Utf8("文本名单 (*.csv *.txt)")}));
        EXPECT_EQ(fileDialog->directory().absolutePath(), QString::fromStdString(folder));
        // The default extension is added to typed names without one, so "book" becomes "book.E".
        EXPECT_EQ(fileDialog->defaultSuffix(), "E");
        EXPECT_EQ(fileDialog->acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_TRUE(fileDialog->testOption(QFileDialog::DontUseNativeDialog));
        auto* name = fileDialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        // Only the file part of the earlier path is shown, under the request's folder.
        EXPECT_EQ(name->text(), Utf8("旧名单.xlsx")) << "the last confirmed path is not offered again";
        if (!test.typed) return fileDialog->reject();
        name->setText(Utf8(test.typed));
        PressOk(fileDialog);
        // OK on a name in a missing folder is refused and the dialog stays visible. The test
        // records that, then cancels.
        if (test.refused) {
          stayedOpen = fileDialog->isVisible();
          fileDialog->reject();
        }
      };
      const bool chosen = binding.ShowOpenFileDialog(request);
      EXPECT_TRUE(seen.shown);
      EXPECT_EQ(seen.buttons, (QStringList{Utf8("打开(&O)"), Utf8("取消")}));
      for (const char* label : {"查找范围：", "文件名称(&N)：", "文件类型："})
        EXPECT_TRUE(seen.labels.contains(Utf8(label))) << label;
      EXPECT_TRUE(seen.modalToTheProgram);
      EXPECT_FALSE(seen.mainWindowEnabled);
      EXPECT_TRUE(binding.WindowWidget()->isEnabled());
      EXPECT_EQ(stayedOpen, test.refused);
      // A name of a file that does not exist is still accepted. Only the missing folder and the
      // cancel give no choice.
      EXPECT_EQ(chosen, test.expected != nullptr);
      // Without a choice, request.fileName keeps the earlier path.
      const std::string expected = test.expected ? folder + "/" + test.expected : folder + "/旧名单.xlsx";
      EXPECT_EQ(request.fileName, TextOf(expected.c_str()));
    }
  });
}

TEST_F(QtWindowTest, MessageBoxOnTheUserInterfaceThreadIsModalToTheProgram) {
  Run([&] {
    SeenDialog seen;
    QString text;
    binding.onDialogShown = [&](QWidget* dialog) {
      seen = Look(dialog, binding, nullptr);
      auto* box = qobject_cast<QMessageBox*>(dialog);
      ASSERT_NE(box, nullptr);
      text = box->text();
      ASSERT_EQ(box->buttons().size(), 1);
      box->button(QMessageBox::Ok)->click();
    };
    // The hook presses OK inside this call, so ShowMessage returns once the box is closed.
    ShowMessage(binding, TextOf("存在复制失败文件"));
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, Utf8("信息："));
    EXPECT_EQ(seen.buttons, QStringList{Utf8("确定")});
    EXPECT_EQ(text, Utf8("存在复制失败文件"));
    EXPECT_TRUE(seen.modalToTheProgram);
    EXPECT_FALSE(seen.mainWindowEnabled);
    EXPECT_TRUE(binding.WindowWidget()->isEnabled());
  });
}

TEST_F(QtWindowTest, MessageBoxFromAWorkerHoldsOnlyTheWorker) {
  for (int i = 0; i < 3; ++i) model.Names().AppendItem();
  std::atomic<bool> returned{false};
  QPointer<QMessageBox> box;
  // The hook only records the box and does not close it. The QPointer becomes null once Qt
  // destroys the box.
  binding.onDialogShown = [&](QWidget* dialog) { box = qobject_cast<QMessageBox*>(dialog); };
  Run([&] {
    std::thread worker([&] {
      ShowMessage(binding, TextOf("复制完成"));
      returned = true;
    });
    if (WaitUntil([&] { return !box.isNull(); })) {
      EXPECT_EQ(box->windowTitle(), Utf8("信息："));
      EXPECT_EQ(box->text(), Utf8("复制完成"));
      // A box asked for from a worker is not modal, and the main window stays usable.
      EXPECT_EQ(box->windowModality(), Qt::NonModal);
      EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
      EXPECT_TRUE(binding.WindowWidget()->isEnabled());
      // The window still works: 清空内容 runs its handler.
      qobject_cast<QPushButton*>(binding.ControlWidget(Control::按钮3))->click();
      EXPECT_EQ(model.Names().Count(), 0);
      QThread::msleep(20);
      // After 20 ms, the worker must still be blocked in ShowMessage until OK is pressed.
      EXPECT_FALSE(returned) << "the worker did not wait for the box";
      box->button(QMessageBox::Ok)->click();
    } else {
      ADD_FAILURE() << "no message box appeared";
    }
    EXPECT_TRUE(WaitUntil([&] { return returned.load(); }));
    worker.join();
  });
}

TEST_F(QtWindowTest, ClosingTheWindowReleasesAWorkerWaitingForItsMessageBox) {
  std::atomic<int> returned{0};
  QPointer<QMessageBox> box;
  binding.onDialogShown = [&](QWidget* dialog) { box = qobject_cast<QMessageBox*>(dialog); };
  std::thread worker;
  Run([&] {
    worker = std::thread([&] {
      // Blocks until the box closes. Closing the main window below is what releases it.
      ShowMessage(binding, "first");
      ++returned;
      // Once the window is gone a box is not shown and nobody waits.
      ShowMessage(binding, "second");
      ++returned;
    });
    EXPECT_TRUE(WaitUntil([&] { return !box.isNull(); }));
    binding.WindowWidget()->close();
  });
  // Both calls must return after the window closed, including the second one, which is never
  // shown.
  EXPECT_TRUE(WaitUntil([&] { return returned == 2; }));
  worker.join();
  // The box was either destroyed or hidden when the window closed.
  EXPECT_TRUE(box.isNull() || !box->isVisible());
}

}  // namespace
}  // namespace morvane
