// Shared by the copy tests: a temporary folder tree, a window on the headless binding, file helpers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/main_window.h"
#include "app/program_globals.h"
#include "app/program_texts.h"
#include "copy/copy_job.h"
#include "services/text_encoding.h"
#include "platform/headless/headless_binding.h"
#include "program/program_start.h"
#include "support/temporary_folder.h"

namespace morvane::testing_support {

namespace fs = std::filesystem;

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Files f0<extension>, f1<extension>, ... up to count in the folder, each holding its own name;
// their names in order.
inline std::vector<Text> WriteNumberedFiles(const fs::path& folder, int count,
                                            const std::string& extension = ".txt") {
  std::vector<Text> names;
  for (int i = 0; i < count; ++i) {
    names.push_back("f" + std::to_string(i) + extension);
    WriteBytes(folder / names.back(), names.back());
  }
  return names;
}

// Every entry below the folder, as paths relative to it.
inline std::set<std::string> Entries(const fs::path& folder) {
  std::set<std::string> entries;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error))
    entries.insert(fs::relative(it->path(), folder).generic_string());
  return entries;
}

// The headless binding with a hook after every control write, run on the user-interface thread
// while the worker waits: the place to act between two rows without any timing.
class HookedBinding : public HeadlessBinding {
 public:
  std::function<void(Control, const Text&)> afterWrite;
  void WriteControlText(Control control, const Text& text) override {
    HeadlessBinding::WriteControlText(control, text);
    if (afterWrite) afterWrite(control, text);
  }
};

// A window whose source and target fields name two fresh folders in different parents, so a name
// that climbs out of one could only land beside the other. RowCount is 0 at start and at the end.
class CopyScene {
 public:
  explicit CopyScene(CopyJobSettings settings = {}) : program(binding, std::move(settings)) {
    fs::create_directories(source);
    fs::create_directories(target);
    binding.Attach(window);
    window.SetEditText(Control::编辑框2, source.string());
    window.SetEditText(Control::编辑框3, target.string());
    RowCount = 0;
  }
  ~CopyScene() {
    window.Close();
    program.Jobs().StopAndWait();
    RowCount = 0;
  }
  CopyScene(const CopyScene&) = delete;
  CopyScene& operator=(const CopyScene&) = delete;

  // What a load leaves: the names appended to the list and RowCount set to their number.
  void Load(const std::vector<Text>& names) {
    for (const Text& name : names) window.Names().SetItemText(window.Names().AppendItem(), name);
    RowCount = static_cast<int32_t>(names.size());
  }

  // Clicks 按钮4 and serves the worker until no job runs or waits.
  void ClickCopyAndWait() {
    window.Click(Control::按钮4);
    ASSERT_TRUE(binding.PumpUntil([&] { return !program.Jobs().Busy(); }, 20000));
  }

  std::vector<Text> Labels() const { return binding.LabelHistory(Control::标签1); }
  // 复制失败文件.txt as the file system spells it.
  fs::path LogPath() const {
    const std::string utf8 = Utf8FromText(texts::kFailureLogSuffix + 1).value();
    return target / fs::path(std::u8string(utf8.begin(), utf8.end()));
  }
  std::string LogName() const { return LogPath().filename().generic_string(); }

  TemporaryFolder root;
  fs::path source = root.Path() / "from" / "source";
  fs::path target = root.Path() / "to" / "target";
  HookedBinding binding;
  Program program;
  MainWindow& window = program.Window();
};

class CopyJobTest : public ::testing::Test, protected CopyScene {};

}  // namespace morvane::testing_support
