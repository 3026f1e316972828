// The copy job on the real window: real folders with Chinese names, the failure log, the progress
// label and the job's notices, which the worker shows in boxes of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/program_globals.h"
#include "app/program_texts.h"
#include "copy/copy_job.h"
#include "services/files.h"
#include "window_fixture.h"

namespace morvane {
namespace {

// A source folder 源 and a target folder 目标 under the temporary folder.
class CopyJobWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    root_ = std::wstring(base) + L"morvane-copy-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(root_.c_str(), nullptr);
    for (const wchar_t* folder : {L"\\\u6E90", L"\\\u76EE\u6807"})
      CreateDirectoryW((root_ + folder).c_str(), nullptr);
    char narrow[MAX_PATH * 2] = {};
    WideCharToMultiByte(936, 0, root_.c_str(), -1, narrow, sizeof narrow, nullptr, nullptr);
    source_ = Text(narrow) + "\\\xD4\xB4";
    target_ = Text(narrow) + "\\\xC4\xBF\xB1\xEA";
  }

  void TearDown() override {
    WindowTest::TearDown();
    RemoveTree(root_);
  }

  // Deletes the files in the folder; how many there were.
  static int EmptyFolder(const std::wstring& path) {
    int files = 0;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do files += DeleteFileW((path + L"\\" + found.cFileName).c_str()) != 0;
      while (FindNextFileW(search, &found));
      FindClose(search);
    }
    return files;
  }

  // 按钮4, then the loop runs until the job has ended; the worker's boxes are closed as they come.
  std::vector<std::wstring> CopyAndWait() {
    std::vector<std::wstring> messages;
    SendMessageW(Handle(Control::按钮4), BM_CLICK, 0, 0);
    EXPECT_TRUE(PumpUntil([&] {
      CloseOtherThreadsBoxes(messages);
      return !program_->Jobs().Busy();
    }));
    return messages;
  }

  void ListNames(const std::vector<Text>& names) {
    for (const Text& name : names) window_->Names().SetItemText(window_->Names().AppendItem(), name);
    RowCount = static_cast<int32_t>(names.size());
  }

  std::wstring root_;
  Text source_;
  Text target_;
};

TEST_F(CopyJobWindowTest, CopiesTheListedFilesAndLogsTheMissingOne) {
  // b.txt is missing from the source folder; c.txt replaces an older copy in the target.
  const ByteRun a{'A'}, c{'C'}, old{'o', 'l', 'd'};
  ASSERT_TRUE(WriteWholeFile(source_ + "\\a.txt", {&a}));
  ASSERT_TRUE(WriteWholeFile(source_ + "\\c.txt", {&c}));
  ASSERT_TRUE(WriteWholeFile(target_ + "\\c.txt", {&old}));
  ListNames({"a.txt", "b.txt", "c.txt"});
  window_->SetEditText(Control::编辑框2, source_);
  window_->SetEditText(Control::编辑框3, target_);

  EXPECT_EQ(CopyAndWait(), std::vector<std::wstring>{Wide(texts::kFailuresNotice)});
  EXPECT_EQ(ReadWholeFile(target_ + "\\a.txt"), a);
  EXPECT_EQ(ReadWholeFile(target_ + "\\c.txt"), c);
  EXPECT_FALSE(FileExists(target_ + "\\b.txt"));
  const ByteRun log = ReadWholeFile(target_ + texts::kFailureLogSuffix);
  EXPECT_EQ(Text(log.begin(), log.end()), "b.txt\r\n");
  EXPECT_EQ(WindowText(Handle(Control::标签1)), L"100%");

  // A second run appends to the log.
  EXPECT_EQ(CopyAndWait(), std::vector<std::wstring>{Wide(texts::kFailuresNotice)});
  const ByteRun twice = ReadWholeFile(target_ + texts::kFailureLogSuffix);
  EXPECT_EQ(Text(twice.begin(), twice.end()), "b.txt\r\nb.txt\r\n");
}

// The loop the log closes: ten names, three missing; 清空内容, the log opened through the dialog
// once the three are in place, and a second copy copies exactly those three, adding no log line.
TEST_F(CopyJobWindowTest, TheFailureLogOpensAsAListAndCopiesTheFailuresAgain) {
  const std::vector<Text> names = {"a.txt", "\xC8\xB1\xCA\xA7.txt", "b.doc", "c", "00123",
                                   "d.pdf", "e f.txt", "2024-01-01", "g.xls", "h.txt"};  // 缺失.txt
  const std::vector<Text> missing = {names[1], names[4], names[7]};
  const ByteRun present{'p'}, late{'l', 'a', 't', 'e'};
  for (const Text& name : names) {
    if (std::find(missing.begin(), missing.end(), name) == missing.end()) {
      ASSERT_TRUE(WriteWholeFile(source_ + "\\" + name, {&present}));
    }
  }
  ListNames(names);
  window_->SetEditText(Control::编辑框2, source_);
  window_->SetEditText(Control::编辑框3, target_);
  EXPECT_EQ(CopyAndWait(), std::vector<std::wstring>{Wide(texts::kFailuresNotice)});
  const ByteRun log = ReadWholeFile(target_ + texts::kFailureLogSuffix);
  ASSERT_EQ(Text(log.begin(), log.end()), "\xC8\xB1\xCA\xA7.txt\r\n00123\r\n2024-01-01\r\n");

  SendMessageW(Handle(Control::按钮3), BM_CLICK, 0, 0);
  for (const Text& name : missing) ASSERT_TRUE(WriteWholeFile(source_ + "\\" + name, {&late}));
  DialogDriver driver([&](HWND dialog) {
    SetWindowTextW(GetDlgItem(dialog, 0x47C), Wide(target_ + texts::kFailureLogSuffix).c_str());
    PressButton(dialog, IDOK);
  });
  SendMessageW(Handle(Control::按钮1), BM_CLICK, 0, 0);
  EXPECT_TRUE(driver.Acted());
  EXPECT_EQ(window_->Names().Items(), missing);
  EXPECT_EQ(RowCount.load(), 3);

  EXPECT_TRUE(CopyAndWait().empty());
  for (const Text& name : missing) EXPECT_EQ(ReadWholeFile(target_ + "\\" + name), late) << name;
  EXPECT_EQ(ReadWholeFile(target_ + texts::kFailureLogSuffix), log);
}

// Files another program holds open without sharing fail with a sharing violation on every try
// while the folders answer. With the job's own bounds only they are logged, every other file is
// copied, and the notice shows seconds after the click, not once the share's bound has passed.
TEST_F(CopyJobWindowTest, FilesHeldOpenWithoutSharingAloneAreLoggedAndTheNoticeComesSoon) {
  using Clock = std::chrono::steady_clock;
  constexpr int kRows = 1000;
  struct Case {
    const char* what;
    std::vector<int> held;  // rows of kRows
  };
  const Case cases[] = {
      {"two files held open in a row", {400, 401}},
      {"one held open as the last row", {kRows - 1}},
      {"nine held open in a row", {500, 501, 502, 503, 504, 505, 506, 507, 508}},
  };
  std::vector<Text> names;
  for (int i = 0; i < kRows; ++i) {
    names.push_back("\xB1\xA8\xB8\xE6_" + std::to_string(i) + ".txt");  // 报告_
    const ByteRun bytes(names.back().begin(), names.back().end());
    ASSERT_TRUE(WriteWholeFile(source_ + "\\" + names.back(), {&bytes}));
  }
  window_->SetEditText(Control::编辑框2, source_);
  window_->SetEditText(Control::编辑框3, target_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SendMessageW(Handle(Control::按钮3), BM_CLICK, 0, 0);
    EmptyFolder(Wide(target_));
    ListNames(names);
    std::vector<std::unique_ptr<void, decltype(&CloseHandle)>> held;
    Text expectedLog;
    for (const int row : c.held) {
      held.emplace_back(CreateFileW(Wide(source_ + "\\" + names[row]).c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
                        &CloseHandle);
      ASSERT_NE(held.back().get(), INVALID_HANDLE_VALUE);
      expectedLog += names[row] + "\r\n";
    }

    std::vector<std::wstring> messages;
    Clock::time_point noticed;
    const Clock::time_point click = Clock::now();
    SendMessageW(Handle(Control::按钮4), BM_CLICK, 0, 0);
    const bool ended = PumpUntil(
        [&] {
          const bool before = messages.empty();
          CloseOtherThreadsBoxes(messages);
          if (before && !messages.empty()) noticed = Clock::now();
          return !program_->Jobs().Busy();
        },
        60000);
    held.clear();
    ASSERT_TRUE(ended);

    ASSERT_EQ(messages, std::vector<std::wstring>{Wide(texts::kFailuresNotice)});
    const std::chrono::duration<double> toNotice = noticed - click;
    std::printf("%s among %d: the notice %.2f s after the click\n", c.what, kRows, toNotice.count());
    EXPECT_LT(toNotice.count(), 15.0);
    const ByteRun log = ReadWholeFile(target_ + texts::kFailureLogSuffix);
    EXPECT_EQ(Text(log.begin(), log.end()), expectedLog);
    for (int i = 0; i < kRows; ++i) {
      if (std::find(c.held.begin(), c.held.end(), i) == c.held.end()) {
        EXPECT_EQ(ReadWholeFile(target_ + "\\" + names[i]), ByteRun(names[i].begin(), names[i].end())) << i;
      }
    }
    EXPECT_EQ(WindowText(Handle(Control::标签1)), L"100%");
    // Nothing else: no temporary file of a failed try.
    EXPECT_EQ(EmptyFolder(Wide(target_)), kRows - static_cast<int>(c.held.size()) + 1);
  }
}

TEST_F(CopyJobWindowTest, EmptyFolderFieldIsRefusedWithAMessage) {
  ListNames({"a.txt"});
  window_->SetEditText(Control::编辑框2, "");
  EXPECT_EQ(CopyAndWait(), std::vector<std::wstring>{Wide(texts::kEmptyFolderMessage)});
  EXPECT_EQ(WindowText(Handle(Control::标签1)), L"0");
}

TEST_F(CopyJobWindowTest, WindowStaysUsableWhileTheWorkerShowsItsNotice) {
  ListNames({"missing.txt"});
  window_->SetEditText(Control::编辑框2, source_);
  window_->SetEditText(Control::编辑框3, target_);
  SendMessageW(Handle(Control::按钮4), BM_CLICK, 0, 0);
  std::vector<std::wstring> messages;
  bool enabledWithBoxOpen = false;
  EXPECT_TRUE(PumpUntil([&] {
    std::vector<std::wstring> seen;
    EnumWindows(
        [](HWND window, LPARAM data) {
          DWORD process = 0;
          const DWORD thread = GetWindowThreadProcessId(window, &process);
          if (process == GetCurrentProcessId() && thread != GetCurrentThreadId() && IsWindowVisible(window) &&
              ClassName(window) == L"#32770")
            reinterpret_cast<std::vector<std::wstring>*>(data)->push_back(BoxText(window));
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&seen));
    if (!seen.empty()) enabledWithBoxOpen = IsWindowEnabled(Main()) != 0;
    return !seen.empty();
  }));
  EXPECT_TRUE(enabledWithBoxOpen);
  // Closing the window while the notice is open: the box goes with it and the job ends.
  SendMessageW(Main(), WM_CLOSE, 0, 0);
  binding_->RunMessageLoop();
  program_->Jobs().StopAndWait();
  EXPECT_FALSE(program_->Jobs().Busy());
}

}  // namespace
}  // namespace morvane
