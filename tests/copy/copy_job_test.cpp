// The copy job on real folders: copies, the failure log, the label, the notices, and overlaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "app/program_texts.h"
#include "copy/copy_test_support.h"
#include "load/workbook.h"
#include "services/files.h"
#include "services/numbers.h"
#include "services/paths.h"
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>

#include "services/files_testing.h"
#include "support/flaky_share.h"
#endif

namespace morvane {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
using Texts = std::vector<Text>;
using Clock = std::chrono::steady_clock;

TEST_F(CopyJobTest, CopiesListedFilesLogsTheMissingOneAndCountsUp) {
  WriteBytes(source / "a.txt", "alpha");
  WriteBytes(source / "c.txt", "gamma");
  WriteBytes(target / "c.txt", "an older and much longer c.txt");
  WriteBytes(LogPath(), "old.txt\r\n");
  Load({"a.txt", "b.txt", "c.txt"});

  ClickCopyAndWait();

  EXPECT_EQ(ReadBytes(target / "a.txt"), "alpha");
  EXPECT_EQ(ReadBytes(target / "c.txt"), "gamma");
  EXPECT_FALSE(fs::exists(target / "b.txt"));
  EXPECT_EQ(ReadBytes(LogPath()), "old.txt\r\nb.txt\r\n");
  EXPECT_EQ(Labels(), (Texts{"33.33333333333%", "66.66666666667%", "100%"}));
  EXPECT_EQ(binding.Messages(), Texts{texts::kFailuresNotice});
  EXPECT_EQ(Entries(target), (std::set<std::string>{"a.txt", "c.txt", LogName()}));
}

// A field of spaces and dots names no folder once Windows drops them: "\" + name would then be a
// path from the root. Such a field is empty.
TEST(CopyJobFieldsTest, AnEmptyFieldStopsTheJobBeforeAnythingIsTouched) {
  struct Case {
    const char* what;
    const char* source;  // null: the scene's source folder
    const char* target;  // null: the scene's target folder
    int32_t rows;
  };
  const Case cases[] = {
      {"source empty, no rows", "", nullptr, 0},  {"target empty, no rows", nullptr, "", 0},
      {"both empty, no rows", "", "", 0},         {"source empty, one row", "", nullptr, 1},
      {"target empty, one row", nullptr, "", 1},  {"source a space", " ", nullptr, 1},
      {"target two spaces", nullptr, "  ", 1},    {"target a dot and a space", nullptr, ". ", 1},
      {"target a space and a separator", nullptr, " \\", 1}, {"source a space and a slash", " /", nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CopyScene scene;
    WriteBytes(scene.source / "a.txt", "alpha");
    scene.Load({"a.txt"});
    RowCount = c.rows;
    if (c.source) scene.window.SetEditText(Control::编辑框2, c.source);
    if (c.target) scene.window.SetEditText(Control::编辑框3, c.target);
    const auto before = Entries(scene.root.Path());

    scene.ClickCopyAndWait();

    EXPECT_EQ(scene.binding.Messages(), Texts{texts::kEmptyFolderMessage});
    EXPECT_TRUE(scene.Labels().empty());
    EXPECT_EQ(Entries(scene.root.Path()), before);
  }
}

TEST_F(CopyJobTest, AnOlderLogIsLeftAloneWhenNothingFails) {
  const std::string older = "x.txt\r\nunterminated";
  WriteBytes(LogPath(), older);
  WriteBytes(source / "a.txt", "alpha");
  Load({"a.txt"});

  ClickCopyAndWait();

  EXPECT_EQ(ReadBytes(LogPath()), older);
  EXPECT_TRUE(binding.Messages().empty());
  EXPECT_EQ(Labels(), Texts{"100%"});
}

TEST_F(CopyJobTest, AFailureIsAppendedBehindEveryByteOfTheOldLog) {
  // A NUL byte, bytes of no text, and a last line without CR LF that the name is joined to.
  const std::string older("one\r\nt\0wo\r\n\xFF\xFE\r\nthree", 18);
  WriteBytes(LogPath(), older);
  Load({"missing.txt", "gone.txt"});

  ClickCopyAndWait();

  EXPECT_EQ(ReadBytes(LogPath()), older + "missing.txt\r\ngone.txt\r\n");
  EXPECT_EQ(binding.Messages(), Texts{texts::kFailuresNotice});
}

TEST(CopyJobLogTest, AFailureThatCannotBeLoggedIsReported) {
  struct Case {
    const char* what;
    std::function<void(CopyScene&)> arrange;
  };
  const Case cases[] = {
      {"target folder missing", [](CopyScene& scene) { fs::remove(scene.target); }},
      {"the log's name taken by a folder", [](CopyScene& scene) { fs::create_directory(scene.LogPath()); }},
#ifndef _WIN32
      // The lines would land in whatever the link points to, a script, say, or nowhere yet.
      {"the log a link to a script",
       [](CopyScene& scene) {
         WriteBytes(scene.root.Path() / "script.sh", "#!/bin/sh\n");
         fs::create_symlink(scene.root.Path() / "script.sh", scene.LogPath());
       }},
      {"the log a link to nothing yet",
       [](CopyScene& scene) { fs::create_symlink(scene.root.Path() / "made.sh", scene.LogPath()); }},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CopyScene scene;
    WriteBytes(scene.source / "a.txt", "alpha");
    scene.Load({"a.txt", "b.txt"});
    c.arrange(scene);
    const auto before = Entries(scene.root.Path());

    scene.ClickCopyAndWait();

    EXPECT_EQ(scene.binding.Messages(), Texts{texts::kUnloggedFailuresNotice});
    EXPECT_EQ(scene.Labels(), (Texts{"50%", "100%"}));
    // Only a.txt may have been added, and only where the target folder exists.
    auto after = Entries(scene.root.Path());
    after.erase("to/target/a.txt");
    EXPECT_EQ(after, before);
  }
}

#ifndef _WIN32
// Lists made on Windows name files in whatever case: each is found as Windows finds it, and a
// name matching two files, neither exactly, fails and is logged like a missing one.
TEST_F(CopyJobTest, NamesUnderAnotherCaseAreFoundAsOnWindows) {
  const auto utf8 = [](const char* text) { return fs::u8path(Utf8FromText(text).value()); };
  const Text report = "\xB1\xA8\xB8\xE6";  // 报告
  WriteBytes(source / utf8((report + ".pdf").c_str()), "report");
  WriteBytes(source / "a.txt", "a");
  WriteBytes(source / "A.TXT", "A");
  WriteBytes(source / "readme.txt", "new readme");
  WriteBytes(source / "new.txt", "new");
  WriteBytes(target / "README.txt", "old readme");
  Load({report + ".PDF", "a.Txt", "Readme.TXT", "new.txt", "NEW.TXT"});

  ClickCopyAndWait();

  EXPECT_EQ(ReadBytes(target / utf8((report + ".PDF").c_str())), "report");
  EXPECT_EQ(ReadBytes(target / "README.txt"), "new readme");
  EXPECT_EQ(ReadBytes(target / "new.txt"), "new");
  EXPECT_EQ(ReadBytes(LogPath()), "a.Txt\r\n");
  EXPECT_EQ(binding.Messages(), Texts{texts::kFailuresNotice});
  EXPECT_EQ(Entries(target).size(), 4u);
}
#endif

// A workbook listing names code page 936 lacks (gb18030_names.xlsx, the last one missing from the
// source), copied between folders whose fields hold such characters too: each name is found and
// copied, also inside a folder so named, and the missing one is logged whole in GB18030, where
// code page 936 gave "?".
TEST_F(CopyJobTest, NamesOutsideCodePage936AreCopiedAndLoggedWhole) {
  const WorkbookReadResult read = ReadFirstSheetColumn(Text(MORVANE_FIXTURES_DIR "/gb18030_names.xlsx"));
  ASSERT_TRUE(read.ok);
  Texts names;
  for (int32_t row = 0; row < read.column.lastUsedRow; ++row)
    names.push_back(read.column.texts.Get(static_cast<std::size_t>(row)));
  const fs::path from = root.Path() / fs::u8path("源😀"), to = root.Path() / fs::u8path("目标한");
  const auto field = [](const fs::path& folder) {
    const std::u8string utf8 = folder.u8string();
    return TextFromUtf8(std::string(utf8.begin(), utf8.end()));
  };
  window.SetEditText(Control::编辑框2, field(from));
  window.SetEditText(Control::编辑框3, field(to));
  const char* const present[] = {"한국어.txt", "😀.txt", "𠮷野家.txt", "子目录😀/a.txt"};
  fs::create_directories(from / fs::u8path("子目录😀"));
  fs::create_directories(to / fs::u8path("子目录😀"));
  for (const char* name : present) WriteBytes(from / fs::u8path(name), name);
  Load(names);

  ClickCopyAndWait();

  for (const char* name : present) EXPECT_EQ(ReadBytes(to / fs::u8path(name)), name) << name;
  EXPECT_EQ(ReadBytes(to / LogPath().filename()),
            "\xC8\xB1\xC9\xD9\xB5\xC4\x95\x34\xB2\x35.txt\r\n");  // 缺少的𠮷.txt
  EXPECT_EQ(binding.Messages(), Texts{texts::kFailuresNotice});
}

TEST_F(CopyJobTest, NamesThatClimbOutAreLoggedAndNotCopied) {
  // Each of these would reach root/from/secret.txt and write root/to/secret.txt.
  WriteBytes(root.Path() / "from" / "secret.txt", "secret");
  fs::create_directories(source / "sub");
  fs::create_directories(target / "sub");
  WriteBytes(source / "sub" / "a.txt", "below");
  const Texts names{"..\\secret.txt",   "../secret.txt", "sub\\..\\..\\secret.txt",
                    "... \\secret.txt", "sub\\a.txt",    (root.Path() / "from" / "secret.txt").string()};
  Load(names);

  ClickCopyAndWait();

  EXPECT_FALSE(fs::exists(root.Path() / "to" / "secret.txt"));
  EXPECT_EQ(ReadBytes(target / "sub" / "a.txt"), "below");
  std::string expectedLog;
  for (const Text& name : names)
    if (name != "sub\\a.txt") expectedLog += name + "\r\n";
  EXPECT_EQ(ReadBytes(LogPath()), expectedLog);
  EXPECT_EQ(binding.Messages(), Texts{texts::kFailuresNotice});
}

TEST_F(CopyJobTest, AFieldEmptiedDuringTheJobFailsItsRowsInsteadOfUsingTheRoot) {
  // More rows than the job starts at once, so that some start after the field is emptied.
  Texts names;
  for (int i = 0; i < 200; ++i) {
    names.push_back("f" + std::to_string(i) + ".txt");
    WriteBytes(source / names.back(), names.back());
  }
  Load(names);
  bool emptied = false;
  binding.afterWrite = [&](Control control, const Text&) {
    if (control == Control::标签1 && !emptied) {
      emptied = true;
      binding.WriteControlText(Control::编辑框2, "");
    }
  };

  ClickCopyAndWait();

  // The rows started before the change are copied, every later one is logged, in row order.
  std::size_t copied = 0;
  while (copied < names.size() && fs::exists(target / names[copied])) ++copied;
  ASSERT_GT(copied, 0u);
  ASSERT_LT(copied, names.size());
  std::string expectedLog;
  for (std::size_t i = copied; i < names.size(); ++i) {
    EXPECT_FALSE(fs::exists(target / names[i])) << names[i];
    expectedLog += names[i] + "\r\n";
  }
  EXPECT_EQ(ReadBytes(LogPath()), expectedLog);
  EXPECT_EQ(Labels().back(), "100%");
}

// The job copies the list as it stands when the job starts: every item, whatever RowCount says,
// and nothing a clear or a load changes afterwards.
TEST(CopyJobListTest, TheJobCopiesTheListAsItStoodAtItsStart) {
  struct Case {
    const char* what;
    std::function<void(CopyScene&)> arrange;
    std::function<void(CopyScene&)> atFirstLabel;  // during the job
    std::set<std::string> copied;
    std::size_t labels;
  };
  const Case cases[] = {
      {"nothing loaded", [](CopyScene&) {}, nullptr, {}, 0},
      {"loaded, then cleared",
       [](CopyScene& scene) {
         scene.Load({"a.txt", "b.txt", "c.txt"});
         scene.window.Click(Control::按钮3);
       },
       nullptr, {}, 0},
      {"two loads without a clear",
       [](CopyScene& scene) {
         scene.Load({"a.txt", "b.txt", "c.txt"});
         scene.Load({"d.txt", "e.txt", "f.txt"});
       },
       nullptr, {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"}, 6},
      {"a clear and a load during the job",
       [](CopyScene& scene) { scene.Load({"a.txt", "b.txt", "c.txt"}); },
       [](CopyScene& scene) {
         scene.window.Click(Control::按钮3);
         scene.Load({"d.txt"});
       },
       {"a.txt", "b.txt", "c.txt"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CopyScene scene;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"})
      WriteBytes(scene.source / name, name);
    c.arrange(scene);
    bool acted = false;
    scene.binding.afterWrite = [&](Control control, const Text&) {
      if (control != Control::标签1 || acted || !c.atFirstLabel) return;
      acted = true;
      c.atFirstLabel(scene);
    };

    scene.ClickCopyAndWait();

    EXPECT_EQ(Entries(scene.target), c.copied);
    EXPECT_EQ(scene.Labels().size(), c.labels);
    if (c.labels > 0) {
      EXPECT_EQ(scene.Labels().back(), "100%");
    }
    EXPECT_TRUE(scene.binding.Messages().empty());
  }
}

TEST_F(CopyJobTest, ASecondClickRunsAfterTheFirstJobOnTheListAsItStoodAtTheClick) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteBytes(source / name, name);
  Load({"a.txt", "b.txt"});
  bool clicked = false;
  binding.afterWrite = [&](Control control, const Text&) {
    if (control != Control::标签1 || clicked) return;
    clicked = true;
    // During the first job: a second click, then a clear and a load of another list.
    window.Click(Control::按钮4);
    window.Click(Control::按钮3);
    Load({"c.txt"});
  };

  ClickCopyAndWait();

  // The first job keeps its two rows; the second starts after it, with the two names listed at
  // its click, not the one listed when it starts.
  EXPECT_EQ(Labels(), (Texts{"50%", "100%", "50%", "100%"}));
  EXPECT_EQ(Entries(target), (std::set<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(binding.Messages().empty());
}

TEST_F(CopyJobTest, ANameThatIsTheLogItselfIsLoggedAndNeverCopied) {
  const std::string logName = LogName();
  WriteBytes(source / LogPath().filename(), "not a log");
  fs::create_directories(source / "loop");
  WriteBytes(source / "loop" / LogPath().filename(), "not a log either");
  WriteBytes(source / "a.txt", "alpha");
  WriteBytes(LogPath(), "old.txt\r\n");
  // The log's name as it is, through ".", with the other letter case and with trailing spaces
  // and dots, which Windows drops; and, where links can be made, through a folder that is the
  // target folder itself, which only the file's identity tells.
  const Text log = texts::kFailureLogSuffix + 1;
  Texts names{"a.txt", log, ".\\" + log, log.substr(0, log.size() - 3) + "TXT", log + ". "};
#ifndef _WIN32
  fs::create_directory_symlink(".", target / "loop");
  names.push_back("loop\\" + log);
  names.push_back("LOOP\\loop\\" + log);
#endif
  Load(names);

  ClickCopyAndWait();

  std::string expectedLog = "old.txt\r\n";
  for (std::size_t i = 1; i < names.size(); ++i) expectedLog += names[i] + "\r\n";
  EXPECT_EQ(ReadBytes(LogPath()), expectedLog);
  EXPECT_EQ(ReadBytes(target / "a.txt"), "alpha");
  fs::remove(target / "loop");
  EXPECT_EQ(Entries(target), (std::set<std::string>{"a.txt", logName}));
  EXPECT_EQ(binding.Messages(), Texts{texts::kFailuresNotice});
}

// No file name holds a line break, so such a name always fails; its log line stays one line.
TEST_F(CopyJobTest, ANameWithALineBreakIsLoggedOnOneLine) {
  WriteBytes(source / "a.txt", "alpha");
  const Text report = "\xB1\xA8\xB8\xE6";  // 报告
  Load({report + "\n2024.pdf", "a.txt", "one\r\ntwo\rthree.txt"});

  ClickCopyAndWait();

  EXPECT_EQ(ReadBytes(LogPath()), report + " 2024.pdf\r\none two three.txt\r\n");
  EXPECT_EQ(binding.Messages(), Texts{texts::kFailuresNotice});
}

TEST_F(CopyJobTest, ClosingDuringALargeCopyLeavesNoPartialFileAndReturnsQuickly) {
  // Large enough that the copy is still under way when the test sees it start.
  const std::size_t size = 256u << 20;
  {
    std::ofstream out(source / "big.bin", std::ios::binary);
    const std::string block(1 << 20, 'b');
    for (std::size_t written = 0; written < size; written += block.size())
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  WriteBytes(source / "small.txt", "small");
  WriteBytes(target / "big.bin", "old big");
  Load({"small.txt", "big.bin", "small.txt"});
  const std::set<std::string> settled{"small.txt", "big.bin"};

#ifdef _WIN32
  // The copy of big.bin has begun once its temporary file appears or the old target changes.
  const auto bigCopyStarted = [&] {
    return Labels().size() == 1 && (Entries(target) != settled || fs::file_size(target / "big.bin") != 7);
  };
#else
  // The copy goes to a file without a name, so the file layer tells when big.bin's is under way.
  static std::atomic<bool> kernelCopyOfBig;
  kernelCopyOfBig = false;
  ScopedFileSystemCalls restore;
  fileSystemCalls.copyFileRange = [](int from, int to, std::size_t chunk) {
    if (chunk > 1000) kernelCopyOfBig = true;
    return RealFileSystemCalls().copyFileRange(from, to, chunk);
  };
  const auto bigCopyStarted = [&] { return kernelCopyOfBig.load() && Labels().size() == 1; };
#endif

  window.Click(Control::按钮4);
  ASSERT_TRUE(binding.PumpUntil(bigCopyStarted, 20000));
  const auto start = std::chrono::steady_clock::now();
  window.Close();
  program.Jobs().StopAndWait();
  const auto elapsed = std::chrono::steady_clock::now() - start;

  EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
  EXPECT_EQ(ReadBytes(target / "small.txt"), "small");
  ASSERT_EQ(fs::file_size(target / "big.bin"), 7u);
  EXPECT_EQ(ReadBytes(target / "big.bin"), "old big");
  EXPECT_EQ(Entries(target), settled);
  EXPECT_EQ(Labels(), Texts{"33.33333333333%"});
  EXPECT_TRUE(binding.Messages().empty());
}

TEST_F(CopyJobTest, StopAndWaitServesAWorkerWaitingOnTheOpenWindow) {
  // StopAndWait on the user-interface thread of a window not yet closed: the worker waits for
  // that very thread to answer a control read, so StopAndWait must answer it, not just wait.
  WriteBytes(source / "a.txt", "alpha");
  Load({"a.txt", "a.txt", "a.txt"});
  window.Click(Control::按钮4);
  window.Click(Control::按钮4);                                // queued behind the first, and dropped with it
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // no pumping: the worker blocks
  const auto start = std::chrono::steady_clock::now();
  program.Jobs().StopAndWait();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_FALSE(program.Jobs().Busy());
  EXPECT_TRUE(Labels().empty());
  EXPECT_TRUE(binding.Messages().empty());
  EXPECT_TRUE(Entries(target).empty());
  window.Click(Control::按钮4);  // ignored once stopped
  EXPECT_FALSE(program.Jobs().Busy());
}

// Copies through the real file layer after a delay chosen per name (10 ms for the rest), noting
// the order the copies end in, how many ran at once and whether two copies to one target ever
// overlapped.
class DelayedCopies {
 public:
  DelayedCopies(std::map<Text, int> delays, int copiesInFlight)
      : delays_(std::move(delays)), copiesInFlight_(copiesInFlight) {}

  // For the scene's program; the copies end before this does.
  CopyJobSettings Settings() {
    CopyJobSettings settings;
    settings.copiesInFlight = copiesInFlight_;
    settings.copyFile = [this](const Text& source, const Text& target, const std::atomic<bool>* stop) {
      const Text name(CutPath(target).name);
      const Text key = SameFileKey(name);
      {
        std::lock_guard lock(mutex_);
        mostAtOnce_ = std::max(mostAtOnce_, ++running_);
        if (++copiesOf_[key] > 1) overlapped_ = true;
      }
      // Every copy takes a little while, so that copies overlap even when a loaded machine is
      // slow to wake the thread of the long one.
      const auto delay = delays_.find(name);
      std::this_thread::sleep_for(std::chrono::milliseconds(delay != delays_.end() ? delay->second : 10));
      const bool copied = CopyFileReplacing(source, target, stop);
      std::lock_guard lock(mutex_);
      --running_;
      --copiesOf_[key];
      endOrder_.push_back(name);
      return copied;
    };
    return settings;
  }
  int MostAtOnce() const { return mostAtOnce_; }
  bool Overlapped() const { return overlapped_; }
  const Texts& EndOrder() const { return endOrder_; }

 private:
  const std::map<Text, int> delays_;
  const int copiesInFlight_;
  std::mutex mutex_;
  int running_ = 0;
  int mostAtOnce_ = 0;
  bool overlapped_ = false;
  std::map<Text, int> copiesOf_;
  Texts endOrder_;
};

Texts LabelsFor(std::size_t rows) {
  Texts labels;
  for (std::size_t i = 1; i <= rows; ++i)
    labels.push_back(RealToText(static_cast<double>(i) / static_cast<double>(rows) * 100.0) + "%");
  return labels;
}

// Rows end in whatever order their copies take; the label still climbs row by row and the log
// still lists the failed names in row order, each once.
TEST(CopyJobInFlightTest, CopiesEndingInAnyOrderGiveTheLabelAndTheLogInRowOrder) {
  struct Case {
    const char* what;
    Texts names;
    std::set<Text> missing;      // not in the source folder
    std::map<Text, int> delays;  // milliseconds before the copy of a name
    Text endsBefore, endsAfter;  // a row that ends before an earlier one, to show the overlap
  };
  std::mt19937 random(12);
  Case randomOrder{"random delays", {}, {}, {}, "", ""};
  for (int i = 0; i < 24; ++i) {
    const Text name = "r" + std::to_string(i) + ".txt";
    randomOrder.names.push_back(name);
    if (i % 5 == 2) randomOrder.missing.insert(name);
    randomOrder.delays[name] = static_cast<int>(random() % 25);
  }
  const Case cases[] = {
      randomOrder,
      {"a failure in the middle, the later rows done first",
       {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"},
       {"b.txt"},
       {{"b.txt", 150}},
       "d.txt",
       "b.txt"},
      {"a name listed twice",
       {"a.txt", "b.txt", "a.txt", "c.txt", "a.txt"},
       {},
       {{"a.txt", 40}},
       "b.txt",
       "a.txt"},
      {"names that differ only in letter case",
       {"Same.txt", "b.txt", "SAME.TXT", "c.txt", "same.txt"},
       {},
       {{"Same.txt", 40}, {"SAME.TXT", 40}},
       "b.txt",
       "Same.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DelayedCopies copies(c.delays, 4);
    CopyScene scene(copies.Settings());
    for (const Text& name : c.names)
      if (!c.missing.contains(name)) WriteBytes(scene.source / name, name);
    scene.Load(c.names);

    scene.ClickCopyAndWait();

    EXPECT_EQ(scene.Labels(), LabelsFor(c.names.size()));
    std::string expectedLog;
    for (const Text& name : c.names)
      if (c.missing.contains(name)) expectedLog += name + "\r\n";
    EXPECT_EQ(fs::exists(scene.LogPath()) ? ReadBytes(scene.LogPath()) : "", expectedLog);
    EXPECT_EQ(scene.binding.Messages(), c.missing.empty() ? Texts{} : Texts{texts::kFailuresNotice});
    // Names are found ignoring letter case, as on Windows: the later row's file wins.
    for (const Text& name : c.names) {
      if (c.missing.contains(name)) continue;
      Text last;
      for (const Text& other : c.names)
        if (SameFileKey(other) == SameFileKey(name)) last = other;
      EXPECT_EQ(BytesToText(ReadWholeFile(JoinTexts({scene.target.string(), "\\", name}))), last) << name;
    }
    EXPECT_GT(copies.MostAtOnce(), 1);
    EXPECT_FALSE(copies.Overlapped());
    if (!c.endsBefore.empty()) {
      const Texts& order = copies.EndOrder();
      EXPECT_LT(std::find(order.begin(), order.end(), c.endsBefore) - order.begin(),
                std::find(order.begin(), order.end(), c.endsAfter) - order.begin());
    }
  }
}

#ifndef _WIN32
// Stopped with several copies in flight: each is abandoned, its temporary file gone and its old
// target kept, no later row starts, and the worker is back within a second.
TEST(CopyJobStopTest, StoppingWithSeveralCopiesInFlightLeavesEveryOldTarget) {
  constexpr int kInFlight = 4;
  CopyJobSettings settings;
  settings.copiesInFlight = kInFlight;
  // Copies crawl, a few bytes at a time, so that they are all still under way at the stop.
  static std::atomic<int> begun;
  begun = 0;
  settings.copyFile = [](const Text& source, const Text& target, const std::atomic<bool>* stop) {
    ++begun;
    return CopyFileReplacing(source, target, stop);
  };
  CopyScene scene(settings);
  Texts names;
  for (int i = 0; i < 3 * kInFlight; ++i) {
    names.push_back("f" + std::to_string(i) + ".bin");
    WriteBytes(scene.source / names.back(), std::string(64 << 10, 'n'));
    WriteBytes(scene.target / names.back(), "old");
  }
  const auto before = Entries(scene.target);
  scene.Load(names);
  static std::atomic<int> crawling;
  crawling = 0;
  ScopedFileSystemCalls restore;
  fileSystemCalls.copyFileRange = [](int from, int to, std::size_t) {
    static thread_local int lastTarget = -1;
    if (std::exchange(lastTarget, to) != to) ++crawling;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return RealFileSystemCalls().copyFileRange(from, to, 16);
  };
  const auto inFlight = [] { return crawling.load(); };

  scene.window.Click(Control::按钮4);
  ASSERT_TRUE(scene.binding.PumpUntil([&] { return inFlight() == kInFlight; }, 20000));
  const auto start = std::chrono::steady_clock::now();
  scene.window.Close();
  scene.program.Jobs().StopAndWait();

  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(begun, kInFlight);  // no row started after the stop
  EXPECT_EQ(Entries(scene.target), before);
  for (const Text& name : names) EXPECT_EQ(ReadBytes(scene.target / name), "old") << name;
  EXPECT_TRUE(scene.Labels().empty());
  EXPECT_TRUE(scene.binding.Messages().empty());
}
#endif

// A copy stuck in a call to a share that answers slowly cannot be cut short: a close waits for it
// no longer than it is told to, and says that it still runs, so that the process can end without it.
TEST(CopyJobStopTest, StoppingWaitsNoLongerThanItsBoundForACopyStuckOnASlowShare) {
  static std::atomic<bool> begun;
  begun = false;
  CopyJobSettings settings;
  settings.copyFile = [](const Text&, const Text&, const std::atomic<bool>*) {
    begun = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // deaf to the stop
    return true;
  };
  CopyScene scene(settings);
  WriteBytes(scene.source / "a.txt", "alpha");
  scene.Load({"a.txt", "a.txt"});
  scene.window.Click(Control::按钮4);
  ASSERT_TRUE(scene.binding.PumpUntil([&] { return begun.load(); }, 20000));

  const auto start = Clock::now();
  scene.window.Close();
  EXPECT_FALSE(scene.program.Jobs().StopAndWaitFor(std::chrono::milliseconds(200)));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(700));
  EXPECT_TRUE(scene.program.Jobs().StopAndWaitFor(std::nullopt));  // once the call returns, all is joined
  EXPECT_TRUE(scene.Labels().empty());
  EXPECT_TRUE(scene.binding.Messages().empty());
}

#ifndef _WIN32
// Shares drop requests, go away for a moment and go away for good; a transient failure is tried
// again until the file is copied, byte for byte, and a share gone for good ends the job soon after
// the bound with every row not copied logged once, in list order, and no half-written file.
TEST(CopyJobRetryTest, TransientFailuresAreTriedAgainAndAShareGoneForGoodEndsTheJob) {
  struct Case {
    const char* what;
    int percentFailing;
    int awayAtOpen;
    int awayForMs;              // negative: for good
    const char* alwaysFailing;  // fails every time while the share answers the other files
  };
  const Case cases[] = {
      {"5 % of opens and copies fail", 5, -1, 0, ""},
      {"the share away for a second in mid-job", 0, 60, 1000, ""},
      {"one file held by another program", 0, -1, 0, "f17.bin"},
      {"the share gone for good in mid-job", 0, 60, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CopyJobSettings settings;
    settings.copiesInFlight = 4;
    // A row's own tries end long before the share's absence does: only the job's wait for the
    // share keeps its rows from failing.
    settings.retryWait = std::chrono::milliseconds(10);
    settings.longestRetryWait = std::chrono::milliseconds(100);
    settings.rowRetryBound = std::chrono::milliseconds(200);
    settings.shareAwayBound = std::chrono::milliseconds(c.awayForMs < 0 ? 1000 : 5000);
    CopyScene scene(settings);
    std::mt19937 random(7);
    Texts names;
    std::map<Text, std::string> contents;
    for (int i = 0; i < 200; ++i) {
      names.push_back("f" + std::to_string(i) + ".bin");
      std::string bytes(1 + random() % 20000, '\0');
      for (char& byte : bytes) byte = static_cast<char>(random());
      contents[names.back()] = bytes;
      WriteBytes(scene.source / names.back(), bytes);
      if (i % 3 == 0) WriteBytes(scene.target / names.back(), "old");
    }
    scene.Load(names);
    FlakyShare share(scene.source);
    share.percentFailing = c.percentFailing;
    share.awayAtOpen = c.awayAtOpen;
    share.awayForMs = c.awayForMs;
    if (*c.alwaysFailing) share.alwaysFailing = {c.alwaysFailing};

    const auto start = std::chrono::steady_clock::now();
    scene.ClickCopyAndWait();
    const auto elapsed = std::chrono::steady_clock::now() - start;

    std::string expectedLog;
    std::set<std::string> expectedEntries;
    for (const Text& name : names) {
      const std::string copy = ReadBytes(scene.target / name);
      if (copy == contents[name]) {
        expectedEntries.insert(name);
        continue;
      }
      expectedLog += name + "\r\n";
      if (fs::exists(scene.target / name)) {
        EXPECT_EQ(copy, "old") << name;
        expectedEntries.insert(name);
      }
    }
    if (c.awayForMs < 0) {
      EXPECT_GE(expectedEntries.size(), 50u);
      EXPECT_LT(elapsed, std::chrono::seconds(4));
    } else {
      EXPECT_EQ(expectedLog, *c.alwaysFailing ? std::string(c.alwaysFailing) + "\r\n" : "");
      EXPECT_LT(elapsed, std::chrono::seconds(5));
    }
    EXPECT_EQ(scene.Labels(), LabelsFor(names.size()));
    EXPECT_EQ(fs::exists(scene.LogPath()) ? ReadBytes(scene.LogPath()) : "", expectedLog);
    EXPECT_EQ(scene.binding.Messages(), expectedLog.empty() ? Texts{} : Texts{texts::kFailuresNotice});
    // Nothing else: no temporary file of a failed try.
    if (!expectedLog.empty()) expectedEntries.insert(scene.LogName());
    EXPECT_EQ(Entries(scene.target), expectedEntries);
  }
}

// Files that fail on every try while the share answers (a bad sector, a file another program
// holds) each fail once their own bound is past, however many of them are in flight together:
// the share is asked, answers, and is never taken for gone. Only they are logged, every other
// file is copied, and the job ends long before the share's bound would have passed.
TEST(CopyJobRetryTest, FilesThatAlwaysFailAreLoggedAloneAndSoon) {
  struct Case {
    const char* what;
    int inFlight;
    std::vector<int> failing;  // rows of 200
  };
  const Case cases[] = {
      {"two in a row, two in flight", 2, {40, 41}},
      {"one as the last row", 2, {199}},
      {"nine in a row, eight in flight", 8, {100, 101, 102, 103, 104, 105, 106, 107, 108}},
      {"twenty spread out, four in flight", 4, {3, 13, 23, 33, 43, 53, 63, 73, 83, 93,
                                                 103, 113, 123, 133, 143, 153, 163, 173, 183, 193}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CopyJobSettings settings{.copiesInFlight = c.inFlight,
                                   .retryWait = 10ms,
                                   .longestRetryWait = 100ms,
                                   .rowRetryBound = 300ms,
                                   .shareAwayBound = 2000ms};
    CopyScene scene(settings);
    const Texts names = WriteNumberedFiles(scene.source, 200);
    scene.Load(names);
    FlakyShare share(scene.source);
    std::string expectedLog;
    for (const int row : c.failing) {
      share.alwaysFailing.push_back(names[static_cast<std::size_t>(row)]);
      expectedLog += names[static_cast<std::size_t>(row)] + "\r\n";
    }

    const auto start = Clock::now();
    scene.ClickCopyAndWait();
    const auto elapsed = Clock::now() - start;

    EXPECT_EQ(fs::exists(scene.LogPath()) ? ReadBytes(scene.LogPath()) : "", expectedLog);
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (std::find(c.failing.begin(), c.failing.end(), static_cast<int>(i)) != c.failing.end()) continue;
      EXPECT_EQ(ReadBytes(scene.target / names[i]), names[i]);
    }
    EXPECT_EQ(Entries(scene.target).size(), names.size() - c.failing.size() + 1);
    EXPECT_EQ(scene.Labels(), LabelsFor(names.size()));
    EXPECT_EQ(scene.binding.Messages(), Texts{texts::kFailuresNotice});
    EXPECT_LT(elapsed, std::chrono::milliseconds(1500));
  }
}

// A share judged gone is asked again before each row fails: once it answers again, the rows not
// yet tried are copied; only those tried while it did not answer are logged.
TEST(CopyJobRetryTest, AShareTakenForGoneThatComesBackCopiesTheRest) {
  const CopyJobSettings settings{.copiesInFlight = 4,
                                 .retryWait = 10ms,
                                 .longestRetryWait = 50ms,
                                 .rowRetryBound = 200ms,
                                 .shareAwayBound = 300ms};
  CopyScene scene(settings);
  const Texts names = WriteNumberedFiles(scene.source, 300);
  scene.Load(names);
  FlakyShare share(scene.source);
  share.awayAtOpen = 20;
  share.awayForMs = 600;
  // A share that is away answers a look only after a while, as a real one times out (the
  // share's own fault seam puts the real calls back).
  fileSystemCalls.stat = [](const char* path, struct stat* info) {
    if (std::string_view(path).starts_with(FlakyShare::sourceFolder) && FlakyShare::Away()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      errno = ETIMEDOUT;
      return -1;
    }
    return RealFileSystemCalls().stat(path, info);
  };

  scene.ClickCopyAndWait();

  const std::string log = fs::exists(scene.LogPath()) ? ReadBytes(scene.LogPath()) : "";
  EXPECT_LT(std::count(log.begin(), log.end(), '\n'), 60) << log;
  for (std::size_t i = names.size() - 150; i < names.size(); ++i)
    EXPECT_EQ(ReadBytes(scene.target / names[i]), names[i]);
  EXPECT_EQ(scene.Labels(), LabelsFor(names.size()));
}

// A listing of the source folder dropped by the share is tried again like any copy, not kept as
// an empty folder for the job: names listed in capitals are all found and copied.
TEST(CopyJobRetryTest, ADroppedListingIsReadAgain) {
  const CopyJobSettings settings{.copiesInFlight = 4, .retryWait = 10ms};
  CopyScene scene(settings);
  Texts names;
  for (int i = 0; i < 50; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    WriteBytes(scene.source / name, name);
    names.push_back("F" + std::to_string(i) + ".TXT");
  }
  scene.Load(names);
  static std::atomic<int> dropped;
  dropped = 0;
  ScopedFileSystemCalls restore;
  fileSystemCalls.opendir = [](const char* path) -> DIR* {
    if (dropped++ == 0) {
      errno = EIO;
      return nullptr;
    }
    return RealFileSystemCalls().opendir(path);
  };

  scene.ClickCopyAndWait();

  EXPECT_GT(dropped.load(), 1);
  for (int i = 0; i < 50; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    EXPECT_EQ(ReadBytes(scene.target / ("F" + std::to_string(i) + ".TXT")), name);
  }
  EXPECT_FALSE(fs::exists(scene.LogPath()));
  EXPECT_TRUE(scene.binding.Messages().empty());
}

// A log line that fails while the target share is away is tried again as a copy is, and is in
// the log once the share answers; the user is told of failures, not of unlogged ones.
TEST(CopyJobRetryTest, ALogLineFailingWhileTheTargetShareIsAwayIsWrittenWhenItAnswers) {
  const CopyJobSettings settings{
      .retryWait = 10ms, .longestRetryWait = 50ms, .rowRetryBound = 100ms, .shareAwayBound = 5000ms};
  CopyScene scene(settings);
  WriteBytes(scene.source / "a.txt", "alpha");
  scene.Load({"a.txt", "missing.txt"});
  static std::string targetFolder;
  static std::atomic<int> logOpens;
  targetFolder = scene.target.string();
  logOpens = 0;
  ScopedFileSystemCalls restore;
  // The share is away for the log's first five opens, and its folder does not answer meanwhile.
  fileSystemCalls.open = [](const char* path, int flags, mode_t mode) {
    if ((flags & O_APPEND) != 0 && logOpens++ < 5) {
      errno = ETIMEDOUT;
      return -1;
    }
    return RealFileSystemCalls().open(path, flags, mode);
  };
  fileSystemCalls.stat = [](const char* path, struct stat* info) {
    if (targetFolder == path && logOpens > 0 && logOpens < 5) {
      errno = EIO;
      return -1;
    }
    return RealFileSystemCalls().stat(path, info);
  };

  scene.ClickCopyAndWait();

  EXPECT_GT(logOpens.load(), 5);
  EXPECT_EQ(ReadBytes(scene.LogPath()), "missing.txt\r\n");
  EXPECT_EQ(ReadBytes(scene.target / "a.txt"), "alpha");
  EXPECT_EQ(scene.binding.Messages(), Texts{texts::kFailuresNotice});
}

// A temporary file that could not be removed while the target share was away is removed once
// the share answers again: the job leaves nothing behind, and every file is copied.
TEST(CopyJobRetryTest, TemporaryFilesLeftWhileTheTargetShareWasAwayAreRemoved) {
  const CopyJobSettings settings{
      .copiesInFlight = 4, .retryWait = 10ms, .longestRetryWait = 50ms, .rowRetryBound = 100ms};
  CopyScene scene(settings);
  Texts names;
  for (int i = 0; i < 100; ++i) {
    names.push_back("f" + std::to_string(i) + ".bin");
    WriteBytes(scene.source / names.back(), std::string(4096, static_cast<char>('a' + i % 26)));
  }
  scene.Load(names);
  using ShareClock = std::chrono::steady_clock;
  static std::atomic<int> copies;
  static std::atomic<ShareClock::rep> awayUntil;
  static std::string targetFolder;
  copies = 0;
  awayUntil = 0;
  targetFolder = scene.target.string();
  // The target share goes away at the twentieth copy into it, for 300 ms.
  static const auto away = [] { return ShareClock::now().time_since_epoch().count() < awayUntil; };
  ScopedFileSystemCalls restore;
  fileSystemCalls.open = [](const char* path, int flags, mode_t mode) {
    if ((flags & O_TMPFILE) == O_TMPFILE) {  // a share without unnamed files: named temporary ones
      errno = EOPNOTSUPP;
      return -1;
    }
    return RealFileSystemCalls().open(path, flags, mode);
  };
  fileSystemCalls.copyFileRange = [](int from, int to, std::size_t size) -> ssize_t {
    if (copies++ == 20)
      awayUntil = (ShareClock::now() + std::chrono::milliseconds(300)).time_since_epoch().count();
    if (away()) {
      errno = EIO;
      return -1;
    }
    return RealFileSystemCalls().copyFileRange(from, to, size);
  };
  fileSystemCalls.unlink = [](const char* path) {
    if (away()) {
      errno = EIO;
      return -1;
    }
    return RealFileSystemCalls().unlink(path);
  };
  fileSystemCalls.stat = [](const char* path, struct stat* info) {
    if (away() && std::string_view(path).starts_with(targetFolder)) {
      errno = EIO;
      return -1;
    }
    return RealFileSystemCalls().stat(path, info);
  };

  scene.ClickCopyAndWait();

  EXPECT_GT(copies.load(), 100);
  EXPECT_NE(awayUntil.load(), 0);
  std::set<std::string> expected(names.begin(), names.end());
  EXPECT_EQ(Entries(scene.target), expected);
  EXPECT_TRUE(scene.binding.Messages().empty());
}

// Waiting for a share that is away, the job still stops at once when the window closes.
TEST(CopyJobStopTest, ClosingCutsTheWaitForAShareShort) {
  const CopyJobSettings settings{.copiesInFlight = 2};
  CopyScene scene(settings);
  const Texts names = WriteNumberedFiles(scene.source, 20);
  scene.Load(names);
  FlakyShare share(scene.source);
  share.awayAtOpen = 0;
  share.awayForMs = -1;

  scene.window.Click(Control::按钮4);
  // The share has been away long enough that both copies wait with the job.
  ASSERT_TRUE(scene.binding.PumpUntil([&] { return FlakyShare::opens >= 6; }, 20000));
  const auto start = std::chrono::steady_clock::now();
  scene.window.Close();
  scene.program.Jobs().StopAndWait();

  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_TRUE(Entries(scene.target).empty());
  EXPECT_TRUE(scene.Labels().empty());
  EXPECT_TRUE(scene.binding.Messages().empty());
}
#endif

#ifdef _WIN32
// Two neighbouring files another program holds open without sharing fail with a sharing
// violation on every try while the folder answers: only those two are logged, soon, and every
// other file is copied.
TEST(CopyJobRetryTest, TwoFilesHeldOpenWithoutSharingAreLoggedAlone) {
  const CopyJobSettings settings{.copiesInFlight = 2,
                                 .retryWait = 10ms,
                                 .longestRetryWait = 100ms,
                                 .rowRetryBound = 300ms,
                                 .shareAwayBound = 2000ms};
  CopyScene scene(settings);
  const Texts names = WriteNumberedFiles(scene.source, 100);
  scene.Load(names);
  std::vector<HANDLE> held;
  for (const char* name : {"f40.txt", "f41.txt"}) {
    held.push_back(CreateFileW((scene.source / name).wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(held.back(), INVALID_HANDLE_VALUE);
  }

  const auto start = Clock::now();
  scene.ClickCopyAndWait();
  const auto elapsed = Clock::now() - start;
  for (HANDLE handle : held) CloseHandle(handle);

  EXPECT_EQ(ReadBytes(scene.LogPath()), "f40.txt\r\nf41.txt\r\n");
  for (const Text& name : names) {
    if (name != "f40.txt" && name != "f41.txt") {
      EXPECT_EQ(ReadBytes(scene.target / name), name);
    }
  }
  EXPECT_EQ(Entries(scene.target).size(), names.size() - 2 + 1);
  EXPECT_EQ(scene.binding.Messages(), Texts{texts::kFailuresNotice});
  EXPECT_LT(elapsed, std::chrono::milliseconds(1500));
}
#endif

// Ⅰ and ⅰ are one name to Windows and to the name lookup: the two rows never copy at once onto
// the one file, and the later row's file wins even when the earlier copy is the longer.
TEST(CopyJobInFlightTest, NamesOfOneFileUnderEveryFoldingAreCopiedOneAfterTheOther) {
  const auto utf8 = [](const Text& text) { return fs::u8path(Utf8FromText(text).value()); };
  const Text capital = "\xA2\xF1.bin", small = "\xA2\xA1.bin";  // Ⅰ.bin, ⅰ.bin
  DelayedCopies copies({{capital, 100}}, 4);
  CopyScene scene(copies.Settings());
  const fs::path& source = scene.source;
  const fs::path& target = scene.target;
  WriteBytes(source / utf8(capital), std::string(1 << 20, 'I'));
  WriteBytes(source / utf8(small), "small");
  scene.Load({capital, "a.txt", small});
  WriteBytes(source / "a.txt", "alpha");

  scene.ClickCopyAndWait();

  EXPECT_FALSE(copies.Overlapped());
  const Texts& order = copies.EndOrder();
  EXPECT_LT(std::find(order.begin(), order.end(), capital), std::find(order.begin(), order.end(), small));
#ifndef _WIN32
  EXPECT_EQ(Entries(target), (std::set<std::string>{"a.txt", utf8(capital).string()}));
#endif
  // Compared by size, so that a failure does not print the large file.
  EXPECT_EQ(ReadWholeFile(JoinTexts({target.string(), "\\", small})).size(), 5u);
}

}  // namespace
}  // namespace morvane
