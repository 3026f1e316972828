// A copy through the real window from a share that misbehaves, through the file layer's fault seam.
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>

#include "app/program_globals.h"
#include "qt_test_support.h"
#include "support/flaky_share.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using qt_test::QtWindowTest;
using qt_test::TemporaryFolder;
using qt_test::WaitUntil;
using testing_support::FlakyShare;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Requests dropped now and then, or the share away for a while in mid-job: every file is still
// copied byte for byte, nothing is logged, the label ends at 100% and no notice shows.
// A row's own tries end long before the share comes back: only the job's wait for the share
// keeps its rows from failing.
CopyJobSettings QuickRetries() {
  CopyJobSettings settings;
  settings.retryWait = std::chrono::milliseconds(10);
  settings.longestRetryWait = std::chrono::milliseconds(100);
  settings.rowRetryBound = std::chrono::milliseconds(200);
  settings.shareAwayBound = std::chrono::milliseconds(5000);
  return settings;
}

class QtFlakyShareTest : public QtWindowTest {
 protected:
  QtFlakyShareTest() : QtWindowTest(QuickRetries()) {}
};

TEST_F(QtFlakyShareTest, CopyFromAFlakyShareCopiesEveryFile) {
  struct Case {
    const char* what;
    int percentFailing;  // of source opens and byte copies, failing with EIO
    int awayAtOpen;      // none when negative
    int awayForMs;
  };
  const Case cases[] = {
      {"5 % of opens and copies fail", 5, -1, 0},
      {"the share away for a second in mid-job", 0, 60, 1000},
  };
  QStringList notices;
  binding.onDialogShown = [&](QWidget* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    notices << (box ? box->text() : dialog->windowTitle());
    dialog->close();
  };
  Run([&] {
    auto* copy = qobject_cast<QPushButton*>(binding.ControlWidget(Control::按钮4));
    auto* clear = qobject_cast<QPushButton*>(binding.ControlWidget(Control::按钮3));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      notices.clear();
      TemporaryFolder root;
      const fs::path source = root.Path() / "source", target = root.Path() / "target";
      fs::create_directories(source);
      fs::create_directories(target);
      clear->click();
      std::mt19937 random(7);
      std::map<std::string, std::string> contents;
      for (int i = 0; i < 200; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        std::string bytes(1 + random() % 20000, '\0');
        for (char& byte : bytes) byte = static_cast<char>(random());
        std::ofstream(source / name, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (i % 3 == 0) std::ofstream(target / name) << "old";
        model.Names().SetItemText(model.Names().AppendItem(), name);
        contents[name] = std::move(bytes);
      }
      RowCount = static_cast<int32_t>(contents.size());  // what a load of the list leaves
      model.SetEditText(Control::编辑框2, source.string());
      model.SetEditText(Control::编辑框3, target.string());
      FlakyShare share(source);
      share.percentFailing = c.percentFailing;
      share.awayAtOpen = c.awayAtOpen;
      share.awayForMs = c.awayForMs;

      copy->click();
      ASSERT_TRUE(WaitUntil([&] { return !program.Jobs().Busy(); }, 20000));

      EXPECT_GT(FlakyShare::calls.load(), contents.size()) << "the fault seam was not in use";
      if (c.awayAtOpen >= 0) {
        EXPECT_NE(FlakyShare::awaySince.load(), 0) << "the share never went away";
      }
      std::set<std::string> entries;
      for (const auto& entry : fs::directory_iterator(target))
        entries.insert(entry.path().filename().string());
      std::set<std::string> expected;
      for (const auto& [name, bytes] : contents) {
        expected.insert(name);
        EXPECT_TRUE(ReadBytes(target / name) == bytes) << name;  // not printing 20 KB of bytes
      }
      // Nothing logged and no temporary file of a failed try.
      EXPECT_EQ(entries, expected);
      EXPECT_EQ(binding.ReadControlText(Control::标签1), "100%");
      EXPECT_TRUE(notices.isEmpty()) << notices.join(u'|').toStdString();
    }
  });
}

// Files that fail on every try while the folders answer (a bad sector, a file another program
// holds), with the job's own bounds: only they are logged, every other file is copied, and the
// notice shows seconds after the click, not once the share's bound has passed.
TEST_F(QtWindowTest, UnreadableFilesAloneAreLoggedAndTheNoticeComesSoon) {
  using Clock = std::chrono::steady_clock;
  constexpr int kRows = 1000;
  struct Case {
    const char* what;
    std::vector<int> unreadable;  // rows of kRows
  };
  const Case cases[] = {
      {"two unreadable files in a row", {400, 401}},
      {"one unreadable file as the last row", {kRows - 1}},
      {"nine unreadable files in a row", {500, 501, 502, 503, 504, 505, 506, 507, 508}},
  };
  std::vector<std::pair<QString, Clock::time_point>> notices;
  binding.onDialogShown = [&](QWidget* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    notices.emplace_back(box ? box->text() : dialog->windowTitle(), Clock::now());
    dialog->close();
  };
  Run(
      [&] {
        auto* copy = qobject_cast<QPushButton*>(binding.ControlWidget(Control::按钮4));
        auto* clear = qobject_cast<QPushButton*>(binding.ControlWidget(Control::按钮3));
        for (const Case& c : cases) {
          SCOPED_TRACE(c.what);
          notices.clear();
          TemporaryFolder root;
          const fs::path source = root.MakeFolder("source"), target = root.MakeFolder("target");
          clear->click();
          std::vector<std::string> names;
          for (int i = 0; i < kRows; ++i) {
            names.push_back("报告_" + std::to_string(i) + ".txt");
            root.Put("source/" + names.back(), names.back());
            model.Names().SetItemText(model.Names().AppendItem(), TextFromUtf8(names.back()));
          }
          RowCount = kRows;
          model.SetEditText(Control::编辑框2, TextFromUtf8(source.string()));
          model.SetEditText(Control::编辑框3, TextFromUtf8(target.string()));
          FlakyShare share(source);
          std::string expectedLog;
          for (const int row : c.unreadable) {
            FlakyShare::alwaysFailing.push_back(names[row]);
            expectedLog += names[row] + "\r\n";
          }

          const Clock::time_point click = Clock::now();
          copy->click();
          ASSERT_TRUE(WaitUntil([&] { return !program.Jobs().Busy(); }, 60000));

          ASSERT_EQ(notices.size(), 1u);
          EXPECT_EQ(notices[0].first, qt_test::Utf8("存在复制失败文件，请到复制文件保存目录查看"));
          const std::chrono::duration<double> toNotice = notices[0].second - click;
          std::printf("%s among %d: the notice %.2f s after the click\n", c.what, kRows, toNotice.count());
          EXPECT_LT(toNotice.count(), 15.0);
          const fs::path log = target / fs::u8path("复制失败文件.txt");
          EXPECT_EQ(ReadBytes(log), TextFromUtf8(expectedLog));
          std::set<fs::path> expected{log};
          for (int i = 0; i < kRows; ++i) {
            if (std::find(c.unreadable.begin(), c.unreadable.end(), i) != c.unreadable.end()) continue;
            const fs::path copied = target / fs::u8path(names[i]);
            EXPECT_EQ(ReadBytes(copied), names[i]);
            expected.insert(copied);
          }
          std::set<fs::path> entries;
          for (const auto& entry : fs::directory_iterator(target)) entries.insert(entry.path());
          EXPECT_TRUE(entries == expected) << "entries: " << entries.size();  // not printing 1,000 paths
          EXPECT_EQ(binding.ReadControlText(Control::标签1), "100%");
        }
      },
      120000);
}

// The loop the log closes, through the real window: ten names, three missing; 清空内容, the log
// opened through the open-file dialog once the three are in place, and a second copy copies
// exactly those three, adding no line to the log.
TEST_F(QtWindowTest, TheFailureLogOpensAsAListAndCopiesTheFailuresAgain) {
  TemporaryFolder root;
  const fs::path source = root.MakeFolder("source"), target = root.MakeFolder("target");
  const std::vector<std::string> names = {"a.txt", "缺失.txt", "b.doc", "c",       "00123",
                                          "d.pdf", "e f.txt",  "2024-01-01", "g.xls", "h.txt"};
  const std::vector<std::string> missing = {"缺失.txt", "00123", "2024-01-01"};
  for (const std::string& name : names) {
    if (std::find(missing.begin(), missing.end(), name) == missing.end()) root.Put("source/" + name, "present");
  }
  const fs::path log = target / fs::u8path("复制失败文件.txt");
  QStringList notices;
  binding.onDialogShown = [&](QWidget* dialog) {
    if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
      files->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(log.string()));
      static_cast<QDialog*>(files)->accept();
      return;
    }
    auto* box = qobject_cast<QMessageBox*>(dialog);
    notices << (box ? box->text() : dialog->windowTitle());
    dialog->close();
  };
  Run([&] {
    for (const std::string& name : names) model.Names().SetItemText(model.Names().AppendItem(), TextFromUtf8(name));
    RowCount = static_cast<int32_t>(names.size());
    model.SetEditText(Control::编辑框2, TextFromUtf8(source.string()));
    model.SetEditText(Control::编辑框3, TextFromUtf8(target.string()));
    qobject_cast<QPushButton*>(binding.ControlWidget(Control::按钮4))->click();
    ASSERT_TRUE(WaitUntil([&] { return !program.Jobs().Busy(); }, 20000));
    const std::string logged = ReadBytes(log);
    ASSERT_EQ(logged, TextFromUtf8("缺失.txt\r\n00123\r\n2024-01-01\r\n"));
    ASSERT_EQ(notices.size(), 1);

    qobject_cast<QPushButton*>(binding.ControlWidget(Control::按钮3))->click();
    for (const std::string& name : missing) root.Put("source/" + name, "late");
    qobject_cast<QPushButton*>(binding.ControlWidget(Control::按钮1))->click();
    EXPECT_EQ(model.Names().Items(), (std::vector<Text>{TextFromUtf8("缺失.txt"), "00123", "2024-01-01"}));

    qobject_cast<QPushButton*>(binding.ControlWidget(Control::按钮4))->click();
    ASSERT_TRUE(WaitUntil([&] { return !program.Jobs().Busy(); }, 20000));
    for (const std::string& name : missing) EXPECT_EQ(ReadBytes(target / fs::u8path(name)), "late") << name;
    EXPECT_EQ(ReadBytes(log), logged);
    EXPECT_EQ(notices.size(), 1) << notices.join(u'|').toStdString();
  });
}

}  // namespace
}  // namespace morvane
