// What the Qt window's tests share: the running window, waiting with the loop turning, keys.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "app/main_window.h"
#include "services/text_encoding.h"
#include "platform/qt/qt_binding.h"
#include "program/program_start.h"
#include "support/temporary_folder.h"

namespace morvane::qt_test {

// Turns the event loop until done() holds; false after the timeout.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMilliseconds = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMilliseconds) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

// A key press and release sent to the widget that has the focus, through the application's filters.
inline void PressKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* target = QApplication::focusWidget();
  ASSERT_NE(target, nullptr) << "no widget has the focus";
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(target, &press);
  if (QWidget* now = QApplication::focusWidget()) {
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(now, &release);
  }
}

inline QString Utf8(const char* text) { return QString::fromUtf8(text); }
inline Text TextOf(const char* utf8) { return TextFromUtf8(utf8); }

// Runs body on the user-interface thread once the window is shown and active; a window still open
// after it is closed. A body that hangs fails the test instead of the run.
inline void WhenWindowIsActive(QtBinding& binding, const std::function<void()>& body,
                               int timeoutMilliseconds = 30000) {
  auto* guard = new QTimer;
  guard->setSingleShot(true);
  QObject::connect(guard, &QTimer::timeout, [&binding] {
    ADD_FAILURE() << "the window was still open at the time limit";
    if (QWidget* window = binding.WindowWidget()) window->close();
  });
  guard->start(timeoutMilliseconds);
  QTimer::singleShot(0, [&binding, body, guard] {
    QWidget* window = binding.WindowWidget();
    if (!window) return;
    EXPECT_TRUE(WaitUntil([&] { return window->isActiveWindow(); })) << "the window never became active";
    body();
    if (QWidget* still = binding.WindowWidget()) still->close();
    delete guard;
  });
}

using testing_support::TemporaryFolder;

// The program and its Qt window for one test; Run() runs the message loop until the window closes.
class QtWindowTest : public testing::Test {
 protected:
  explicit QtWindowTest(CopyJobSettings copySettings = {}) : program(binding, std::move(copySettings)) {}

  void Run(const std::function<void()>& body, int timeoutMilliseconds = 30000) {
    ASSERT_TRUE(binding.CreateWindow(model));
    WhenWindowIsActive(binding, body, timeoutMilliseconds);
    binding.RunMessageLoop();
  }

  QtBinding binding;
  Program program;
  MainWindow& model = program.Window();
};

}  // namespace morvane::qt_test
