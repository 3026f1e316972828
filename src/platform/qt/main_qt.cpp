// Entry of the Linux program: the Qt application around ProgramStart.
#include <QApplication>

#include "program/program_start.h"
#include "platform/qt/qt_binding.h"
#include "platform/qt/qt_main_window.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setWindowIcon(morvane::DefaultIcon());
  // Without them the dialogs speak English, which is no reason not to start.
  (void)morvane::LoadQtChineseTexts();
  int status;
  {
    morvane::QtBinding binding;
    status = morvane::ProgramStart(binding);
  }
  morvane::RunExitCallbacks();
  return status;
}
