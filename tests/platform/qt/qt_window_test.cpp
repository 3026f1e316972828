// The Qt main window: controls against the definition, frame, keys, labels and the program's end.
#include <QAbstractItemView>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "app/program_texts.h"
#include "platform/qt/qt_main_window.h"
#include "program/program_start.h"
#include "qt_test_support.h"

namespace morvane {
namespace {

using qt_test::PressKey;
using qt_test::QtWindowTest;
using qt_test::Utf8;
using qt_test::WaitUntil;

// Walks every entry of kControlDefinitions. A kind for which HasWindow is false must have no
// widget at all. Every other control must sit exactly at its defined rectangle, be visible and
// enabled, and pass the checks for its kind.
TEST_F(QtWindowTest, EveryControlStandsAtItsPlaceWithItsText) {
  Run([&] {
    for (const ControlDefinition& definition : kControlDefinitions) {
      SCOPED_TRACE(definition.name);
      QWidget* widget = binding.ControlWidget(definition.control);
      if (!HasWindow(definition.kind)) {
        EXPECT_EQ(widget, nullptr);
        continue;
      }
      ASSERT_NE(widget, nullptr);
      // The geometry is in the window's own coordinates and must match left, top, width and height
      // exactly, with no layout adjusting it.
      EXPECT_EQ(widget->geometry(),
                QRect(definition.left, definition.top, definition.width, definition.height));
      EXPECT_TRUE(widget->isVisible());
      EXPECT_TRUE(widget->isEnabled());
      switch (definition.kind) {
        case ControlKind::EditBox: {
          auto* edit = qobject_cast<QLineEdit*>(widget);
          ASSERT_NE(edit, nullptr);
          EXPECT_EQ(binding.ReadControlText(definition.control), definition.initialText);
          // After the initial text is written, the cursor must stand at position 0, the start of
          // the text.
          EXPECT_EQ(edit->cursorPosition(), 0);
          EXPECT_FALSE(edit->isReadOnly());
          break;
        }
        case ControlKind::PushButton: {
          auto* button = qobject_cast<QPushButton*>(widget);
          ASSERT_NE(button, nullptr);
          EXPECT_EQ(binding.ReadControlText(definition.control), definition.initialText);
          // Neither flag may be set: a default or auto-default button is the one Qt clicks on
          // Enter, and EnterNeitherClicksNorMovesTheFocus below expects no button to be clicked.
          EXPECT_FALSE(button->autoDefault());
          EXPECT_FALSE(button->isDefault());
          break;
        }
        case ControlKind::Label:
          ASSERT_NE(dynamic_cast<LabelWidget*>(widget), nullptr);
          EXPECT_EQ(binding.ReadControlText(definition.control), definition.initialText);
          // With NoFocus a label never takes the focus, so Tab and Shift+Tab pass over it.
          EXPECT_EQ(widget->focusPolicy(), Qt::NoFocus);
          break;
        case ControlKind::ListView: {
          auto* view = qobject_cast<QTreeView*>(widget);
          ASSERT_NE(view, nullptr);
          EXPECT_EQ(view->model()->columnCount(), 1);
          EXPECT_EQ(view->model()->rowCount(), 0);
          EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal).toString(), Utf8("文件名(含后序)"));
          // The single column starts 150 pixels wide.
          EXPECT_EQ(view->header()->sectionSize(0), 150);
          EXPECT_EQ(view->selectionMode(), QAbstractItemView::SingleSelection);
          EXPECT_EQ(view->editTriggers(), QAbstractItemView::NoEditTriggers);
          EXPECT_FALSE(view->isSortingEnabled());
          // With uniform heights the view sizes every row from one row, which keeps lists of
          // 100,000 names quick to show and scroll.
          EXPECT_TRUE(view->uniformRowHeights());
          break;
        }
        default:
          // Reached only when HasWindow holds for a kind this switch does not handle.
          FAIL() << "a control kind without a window has a widget";
      }
    }
    // Reading through the model gives the same: the real contents, not grey hints.
    EXPECT_EQ(model.GetEditText(Control::编辑框1), "");
    EXPECT_EQ(model.GetEditText(Control::编辑框2), texts::kSourceFolderInitial);
    EXPECT_EQ(model.GetEditText(Control::编辑框3), texts::kTargetFolderInitial);
  });
}

// The size is fixed and the window is centred on the primary screen. The centring uses 262 by 293,
// not the 256 by 268 size; on a 1920 by 1080 screen at the origin the expected position is ((1920
// - 262) / 2, (1080 - 293) / 2) = (829, 393).
TEST_F(QtWindowTest, WindowIsFixedCentredAndHasNoMaximiseButton) {
  Run([&] {
    QWidget* window = binding.WindowWidget();
    EXPECT_EQ(window->windowTitle(), "Morvane");
    EXPECT_EQ(window->size(), QSize(256, 268));
    // Equal minimum and maximum sizes are what make the window impossible to resize.
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "the window can be resized";
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window->parentWidget(), nullptr);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(window->pos(),
              QPoint(screen.x() + (screen.width() - 262) / 2, screen.y() + (screen.height() - 293) / 2));
    EXPECT_FALSE(window->windowIcon().isNull());
    // The window's background colour must be the button colour.
    EXPECT_EQ(window->palette().color(QPalette::Window), window->palette().color(QPalette::Button));
    EXPECT_EQ(window->font(), QApplication::font());
  });
}

// The first focus must be on 编辑框1, and Tab step k must land on order[k % n]. With n = 5 the Tab
// steps reach order[1], [2], [3], [4] and then [0]. Shift+Tab step k lands on order[(n - k) % n],
// which gives [4], [3], [2], [1] and then [0], so both walks wrap back to the start.
TEST_F(QtWindowTest, TabAndShiftTabWalkTheTabOrderAndWrap) {
  Run([&] {
    const auto order = TabOrder();
    ASSERT_TRUE(WaitUntil([&] {
      return QApplication::focusWidget() == binding.ControlWidget(Control::编辑框1);
    })) << "the first focus is not in 编辑框1";
    for (std::size_t step = 1; step <= order.size(); ++step) {
      SCOPED_TRACE(testing::Message() << "Tab number " << step);
      PressKey(Qt::Key_Tab);
      EXPECT_EQ(QApplication::focusWidget(), binding.ControlWidget(order[step % order.size()]));
    }
    for (std::size_t step = 1; step <= order.size(); ++step) {
      SCOPED_TRACE(testing::Message() << "Shift+Tab number " << step);
      PressKey(Qt::Key_Backtab, Qt::ShiftModifier);
      EXPECT_EQ(QApplication::focusWidget(),
                binding.ControlWidget(order[(order.size() - step) % order.size()]));
    }
  });
}

// Each control in the Tab order gets the focus in turn. Return and then keypad Enter are pressed,
// and afterwards no button may have been clicked and the focus must not have moved.
TEST_F(QtWindowTest, EnterNeitherClicksNorMovesTheFocus) {
  Run([&] {
    for (Control control : TabOrder()) {
      SCOPED_TRACE(DefinitionOf(control).name);
      QWidget* widget = binding.ControlWidget(control);
      widget->setFocus();
      ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == widget; }));
      int clicks = 0;
      // Clicks are counted only on push buttons; for the other controls only the focus is checked.
      if (auto* button = qobject_cast<QPushButton*>(widget))
        QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
      PressKey(Qt::Key_Return);
      PressKey(Qt::Key_Enter, Qt::KeypadModifier);
      EXPECT_EQ(clicks, 0);
      EXPECT_EQ(QApplication::focusWidget(), widget);
      if (auto* button = qobject_cast<QPushButton*>(widget)) button->disconnect();
    }
    // Enter must not have closed the window either.
    ASSERT_NE(binding.WindowWidget(), nullptr) << "Enter closed the window";
  });
}

// Runs the whole program once per focusable control, each time with a fresh QtBinding.
// ProgramStart turns the loop and returns the exit code, which must be zero. Afterwards the
// binding must report no window.
TEST(QtProgramTest, EscFromEveryFocusableControlEndsTheProgramWithZero) {
  for (Control control : TabOrder()) {
    SCOPED_TRACE(DefinitionOf(control).name);
    QtBinding binding;
    bool pressed = false;
    // The zero-delay timer set here fires only once ProgramStart turns the loop. If there is no
    // window by then, the body never runs and pressed stays false.
    qt_test::WhenWindowIsActive(binding, [&] {
      QWidget* widget = binding.ControlWidget(control);
      widget->setFocus();
      ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == widget; }));
      // Set before the key press, so a true value shows that the body reached the Esc key.
      pressed = true;
      PressKey(Qt::Key_Escape);
    });
    EXPECT_EQ(ProgramStart(binding), 0);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(binding.WindowWidget(), nullptr);
  }
}

// Checks that the executable path matches /proc/self/exe resolved and converted from UTF-8. Each
// case first resets the current folder to the starting one, so that a failed SetCurrentFolder
// shows up as an unchanged folder. Only an existing folder counts as made, whether its parts are
// split by / or by \.
TEST(QtProgramTest, ProgramPathAndCurrentFolderGoThroughCodePage936) {
  QtBinding binding;
  EXPECT_EQ(binding.ExecutablePath(),
            TextFromUtf8(std::filesystem::canonical("/proc/self/exe").string()));
  qt_test::TemporaryFolder root;
  const std::string chinese = root.MakeFolder("程序 目录");
  const std::filesystem::path before = std::filesystem::current_path();
  struct Case {
    const char* what;
    Text folder;
    bool made;
  };
  std::string backslashed = chinese;
  // Every '/' becomes '\', so "/a/程序 目录" turns into "\a\程序 目录", and it must still reach the same
  // folder.
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  const Case cases[] = {
      {"a Chinese folder", qt_test::TextOf(chinese.c_str()), true},
      {"the same with \\ between folders", qt_test::TextOf(backslashed.c_str()), true},
      {"a missing folder", qt_test::TextOf((chinese + "/missing").c_str()), false},
      {"the empty text", "", false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    std::filesystem::current_path(before);
    EXPECT_EQ(binding.SetCurrentFolder(test.folder), test.made);
    EXPECT_EQ(std::filesystem::current_path(), test.made ? std::filesystem::path(chinese) : before);
  }
  // Restores the starting folder so that tests run after this one are not affected.
  std::filesystem::current_path(before);
}

// Maps each Qt key and modifier set to the KeyDown it must give. Meta counts as none of the three
// modifiers, and the keypad flag is dropped. Backtab always gives Tab with Shift, whether or not
// Shift is among the modifiers. Keys outside the table, Space for example, become Key::Other but
// keep their modifiers.
TEST(QtKeysTest, KeyEventsTranslateToTheWindowsKeys) {
  const KeyModifiers none, shift{true, false, false}, control{false, true, false}, alt{false, false, true};
  const struct {
    const char* what;
    int key;
    Qt::KeyboardModifiers modifiers;
    KeyDown expected;
  } cases[] = {
      {"Esc", Qt::Key_Escape, Qt::NoModifier, {Key::Escape, none}},
      {"Ctrl+Esc", Qt::Key_Escape, Qt::ControlModifier, {Key::Escape, control}},
      {"Alt+Esc", Qt::Key_Escape, Qt::AltModifier, {Key::Escape, alt}},
      {"Ctrl+Alt+Shift+Esc",
       Qt::Key_Escape,
       Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier,
       {Key::Escape, {true, true, true}}},
      {"Meta is none of the three", Qt::Key_Escape, Qt::MetaModifier, {Key::Escape, none}},
      {"Tab", Qt::Key_Tab, Qt::NoModifier, {Key::Tab, none}},
      {"Shift+Tab as Qt sends it", Qt::Key_Backtab, Qt::ShiftModifier, {Key::Tab, shift}},
      {"Backtab without the Shift flag", Qt::Key_Backtab, Qt::NoModifier, {Key::Tab, shift}},
      {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, {Key::Tab, control}},
      {"Ctrl+Shift+Tab",
       Qt::Key_Backtab,
       Qt::ControlModifier | Qt::ShiftModifier,
       {Key::Tab, {true, true, false}}},
      {"Enter", Qt::Key_Return, Qt::NoModifier, {Key::Enter, none}},
      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, {Key::Enter, none}},
      {"F1", Qt::Key_F1, Qt::NoModifier, {Key::F1, none}},
      {"Space", Qt::Key_Space, Qt::NoModifier, {Key::Other, none}},
      {"a letter with Shift", Qt::Key_A, Qt::ShiftModifier, {Key::Other, shift}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(KeyDownFromQt(row.key, row.modifiers), row.expected);
  }
}

// Ctrl+Esc must leave the window open. The program still ends with zero, because
// WhenWindowIsActive closes the window after the body has run.
TEST(QtProgramTest, EscWithCtrlIsNotAClose) {
  QtBinding binding;
  bool stillOpen = false;
  qt_test::WhenWindowIsActive(binding, [&] {
    PressKey(Qt::Key_Escape, Qt::ControlModifier);
    // The events are processed before the check, so a close queued by the key press would have
    // taken effect and made stillOpen false.
    QApplication::processEvents();
    stillOpen = binding.WindowWidget() && binding.WindowWidget()->isVisible();
  });
  EXPECT_EQ(ProgramStart(binding), 0);
  EXPECT_TRUE(stillOpen);
}

// The label as drawn, and the same text drawn by hand without any prefix handling.
QImage DrawnLabel(QWidget* label) { return label->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Draws the text in black, left-aligned, vertically centred, on one line, over the Button colour.
// No mnemonic flag is passed, so an '&' is drawn as an ordinary character.
QImage LiteralText(QWidget* label, const QString& text) {
  QImage image(label->size(), QImage::Format_RGB32);
  image.fill(label->palette().color(QPalette::Button));
  QPainter painter(&image);
  painter.setFont(label->font());
  painter.setPen(Qt::black);
  painter.drawText(QRect(QPoint(0, 0), label->size()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   text);
  return image;
}

// Counts the pixels whose grey value is below 128, that is, the text drawn in dark on a light
// ground.
int DarkPixels(const QImage& image) {
  int dark = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 128;
  return dark;
}

TEST_F(QtWindowTest, LabelDrawsAnAmpersandAsItself) {
  Run([&] {
    QWidget* label = binding.ControlWidget(Control::标签4);
    binding.WriteControlText(Control::标签4, "a&b");
    EXPECT_EQ(binding.ReadControlText(Control::标签4), "a&b");
    // Pixel-exact equality means the label draws "a&b" exactly as the literal rendering does: same
    // font, colours and alignment, with the '&' kept.
    EXPECT_EQ(DrawnLabel(label), LiteralText(label, "a&b"));
    // Taken as a prefix, a lone "&" would draw nothing at all.
    binding.WriteControlText(Control::标签4, "&");
    EXPECT_GT(DarkPixels(DrawnLabel(label)), 0);
    // A caption longer than the label is cut at its right edge, not wrapped or shrunk.
    QWidget* progress = binding.ControlWidget(Control::标签1);
    model.SetLabelCaption(Control::标签1, "33.33333333333%");
    // The caption is wider than 标签1. It must match the literal drawing clipped to the label's
    // size, with no wrapping or smaller font.
    EXPECT_EQ(DrawnLabel(progress), LiteralText(progress, "33.33333333333%"));
  });
}

// A worker thread writes and reads the controls through the model 200 times. Each read must return
// what was just written, so mismatches stays 0, and the widgets end with the worker's last values.
TEST_F(QtWindowTest, WorkerControlOperationsAreOrderedAndWaitedFor) {
  std::atomic<bool> done{false};
  int mismatches = 0;
  const Text chinese = qt_test::TextOf("D:\\资料\\名单");
  Run([&] {
    std::thread worker([&] {
      for (int i = 0; i < 200; ++i) {
        const Text path = "folder" + std::to_string(i);
        model.SetEditText(Control::编辑框2, path);
        model.SetLabelCaption(Control::标签1, std::to_string(i));
        if (model.GetEditText(Control::编辑框2) != path) ++mismatches;
      }
      model.SetEditText(Control::编辑框3, chinese);
      if (model.GetEditText(Control::编辑框3) != chinese) ++mismatches;
      done = true;
    });
    // The loop keeps turning while the worker runs, and join waits until done. This way the
    // user-interface thread is never blocked while the worker's calls are outstanding.
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(qobject_cast<QLineEdit*>(binding.ControlWidget(Control::编辑框2))->text(), "folder199");
    EXPECT_EQ(qobject_cast<QLineEdit*>(binding.ControlWidget(Control::编辑框3))->text(),
              Utf8("D:\\资料\\名单"));
    EXPECT_EQ(binding.ReadControlText(Control::标签1), "199");
    // What code page 936 lacks reads in GB18030's four-byte forms, the rest unchanged.
    qobject_cast<QLineEdit*>(binding.ControlWidget(Control::编辑框1))
        ->setText(Utf8("资料\xF0\x9F\x98\x80한.txt"));
    // The emoji and 한 cannot be written in code page 936, so each becomes one four-byte sequence,
    // eight bytes in all. 资料 and ".txt" keep their code-page-936 bytes.
    EXPECT_EQ(model.GetEditText(Control::编辑框1),
              qt_test::TextOf("资料") + "\x94\x39\xFC\x36\x83\x36\x84\x33.txt");
  });
  EXPECT_EQ(mismatches, 0);
}

// The worker keeps calling the model while Esc ends the loop, and it goes on calling after Run has
// returned.
TEST_F(QtWindowTest, WorkerControlOperationsAreHarmlessOnceTheWindowIsClosed) {
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  Text lastRead = "unread";
  std::thread worker;
  Run([&] {
    worker = std::thread([&] {
      while (!stop) {
        model.SetLabelCaption(Control::标签1, "50%");
        lastRead = model.GetEditText(Control::编辑框2);
        ++calls;
      }
    });
    ASSERT_TRUE(WaitUntil([&] { return calls > 10; }));
    PressKey(Qt::Key_Escape);
  });
  // The loop has ended with the worker still calling: its calls return at once and do nothing.
  const int before = calls;
  QThread::msleep(50);
  EXPECT_GT(calls, before);
  stop = true;
  worker.join();
  // Once the window is closed, a read returns the empty text and a write changes nothing that can
  // be read back.
  EXPECT_EQ(lastRead, "");
  EXPECT_EQ(binding.ReadControlText(Control::标签1), "");
}

// 按钮4 is given the focus, and then a second top-level widget takes the activation. When the main
// window is activated again, the focus must come back to 按钮4 rather than to the first control in
// the Tab order.
TEST_F(QtWindowTest, FocusReturnsToTheLastControlWhenTheWindowIsActivatedAgain) {
  Run([&] {
    QWidget* button = binding.ControlWidget(Control::按钮4);
    button->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == button; }));
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return other.isActiveWindow(); }));
    binding.WindowWidget()->activateWindow();
    EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == button; }));
  });
}

}  // namespace
}  // namespace morvane
