// Entry of the Linux program: the Qt application around ProgramStart.
#include <QApplication>
#include <vector>

#include "program/program_start.h"
#include "platform/qt/qt_binding.h"
#include "platform/qt/qt_main_window.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setWindowIcon(morvane::DefaultIcon());
  // Without them the dialogs speak English, which is no reason not to start.
  (void)morvane::LoadQtChineseTexts();
  // The files given (a file manager's "open with", the desktop entry's %f), as full paths now:
  // start-up makes the program's folder the current one.
  std::vector<morvane::DroppedPath> given;
  const QStringList arguments = QApplication::arguments();
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    if (auto path = morvane::DroppedPathOf(arguments[i])) given.push_back(std::move(*path));
  }
  int status;
  {
    morvane::QtBinding binding;
    status = morvane::ProgramStart(binding, given);
  }
  morvane::RunExitCallbacks();
  return status;
}
