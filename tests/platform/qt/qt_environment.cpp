// The QApplication every Qt test runs in, on the offscreen platform unless told otherwise, with
// Qt's Chinese texts loaded as the program loads them.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "platform/qt/qt_binding.h"

namespace {

class QtEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    application_ = std::make_unique<QApplication>(argc_, argv_);
    if (!morvane::LoadQtChineseTexts())
      ADD_FAILURE() << "Qt's Chinese translations are missing (Debian: qt6-translations-l10n)";
  }
  void TearDown() override { application_.reset(); }

 private:
  int argc_ = 1;
  char name_[9] = "qt_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
