// Names found ignoring letter case: the folding, and the file services on real folders.
#include "services/name_lookup.h"

#include <gtest/gtest.h>

#include <string>

namespace morvane {
namespace {

TEST(FoldCaseTest, FoldsLettersAndLeavesTheRest) {
  const struct {
    const char* text;
    const char* folded;
  } cases[] = {
      {"", ""},
      {"README.TXT", "readme.txt"},
      {"Äpfel ÖL ÜBER", "äpfel öl über"},
      {"ΟΔΟΣ οδος", "οδοσ οδοσ"},  // the final sigma folds like the others
      {"ОТЧЁТ", "отчёт"},
      {"ＲＥＡＤＭＥ", "ｒｅａｄｍｅ"},  // full-width letters
      {"ẞ", "ß"},                        // simple folding: one character stays one
      {"\u212A", "k"},                   // the Kelvin sign
      {"İ", "İ"},                        // only a Turkish or a full folding changes it
      {"报告_2024.PDF", "报告_2024.pdf"},
      {"報告", "報告"},
      {"a\xFF" "B\xC3", "a\xFF" "b\xC3"},  // not UTF-8: the bytes stay
      {"\xC0\x81Z", "\xC0\x81z"},          // an overlong form is no character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FoldCase(c.text), c.folded) << "text: " << c.text;
  }
}

}  // namespace
}  // namespace morvane

#if !defined(_WIN32)

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "services/text_encoding.h"
#include "services/files.h"
#include "services/files_testing.h"
#include "support/temporary_folder.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

class NameLookupTest : public testing::Test {
 protected:
  void Reset() { folder_.Clear(); }
  fs::path DiskPath(const std::string& utf8Name) const { return folder_.DiskPath(utf8Name); }
  // The program's path text for a UTF-8 name under the test folder, joined with "\".
  Text PathOf(const std::string& utf8Name) const {
    const auto text = TextFromUtf8Exactly(root_.string() + "\\" + utf8Name);
    EXPECT_TRUE(text) << utf8Name;
    return text.value_or("");
  }
  void Put(const std::string& utf8Name, const std::string& content) const { folder_.Put(utf8Name, content); }
  std::string Content(const std::string& utf8Name) const { return folder_.Content(utf8Name); }
  // name=content for every file below folder, and name/ for every folder.
  std::set<std::string> Tree(const std::string& folder) const {
    std::set<std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(DiskPath(folder))) {
      const std::string name = fs::relative(entry.path(), DiskPath(folder)).string();
      tree.insert(entry.is_directory() ? name + "/" : name + "=" + Content(folder + "/" + name));
    }
    return tree;
  }

  testing_support::TemporaryFolder folder_;
  const fs::path& root_ = folder_.Path();
};

// Each row copies src\<listed> to dst\<listed> on a fresh tree; the files it starts with hold their
// own names, so the target's content tells which source was taken.
TEST_F(NameLookupTest, CopyFindsSourceAndTargetAsWindowsWould) {
  const struct {
    const char* what;
    std::vector<std::string> files;  // under the test folder; a name ending in "/" is a folder
    const char* listed;
    bool copied;
    std::set<std::string> target;  // the tree under dst afterwards
  } cases[] = {
      {"exact", {"src/a.txt", "dst/"}, "a.txt", true, {"a.txt=src/a.txt"}},
      {"source under another case: the new file takes the listed name",
       {"src/报告.pdf", "dst/"}, "报告.PDF", true, {"报告.PDF=src/报告.pdf"}},
      {"two candidates, neither exact", {"src/a.txt", "src/A.TXT", "dst/"}, "A.txt", false, {}},
      {"two candidates, one exact", {"src/a.txt", "src/A.TXT", "dst/"}, "A.TXT", true, {"A.TXT=src/A.TXT"}},
      {"subfolders under another case, in source and target",
       {"src/Sub/Deeper/x.txt", "dst/sub/deeper/"}, "SUB\\deeper\\X.TXT", true,
       {"sub/", "sub/deeper/", "sub/deeper/X.TXT=src/Sub/Deeper/x.txt"}},
      {"target under another case is replaced and keeps its name",
       {"src/readme.txt", "dst/README.TXT"}, "readme.txt", true, {"README.TXT=src/readme.txt"}},
      {"target with two candidates is left alone",
       {"src/a.txt", "dst/A.txt", "dst/a.TXT"}, "a.txt", false, {"A.txt=dst/A.txt", "a.TXT=dst/a.TXT"}},
      {"non-ASCII letters", {"src/ΟΔΟΣ.txt", "dst/οδοσ.TXT"}, "Οδοσ.txt", true, {"οδοσ.TXT=src/ΟΔΟΣ.txt"}},
      {"Cyrillic and full-width letters",
       {"src/отчёт_ＡＢ.txt", "dst/"}, "ОТЧЁТ_ａｂ.TXT", true, {"ОТЧЁТ_ａｂ.TXT=src/отчёт_ＡＢ.txt"}},
      {"Chinese has no case: traditional is not simplified", {"src/报告.pdf", "dst/"}, "報告.pdf", false, {}},
      {"trailing spaces and dots still dropped", {"src/A.TXT", "dst/"}, "a.txt. ", true, {"a.txt=src/A.TXT"}},
      {"missing", {"src/a.txt", "dst/"}, "b.txt", false, {}},
      {"a missing subfolder is not made", {"src/Sub/x.txt", "dst/"}, "sub\\x.txt", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    for (const auto& file : c.files) {
      if (file.back() == '/') {
        fs::create_directories(DiskPath(file));
      } else {
        Put(file, file);
      }
    }
    FolderListings listings;
    EXPECT_EQ(CopyFileReplacing(PathOf(std::string("src\\") + c.listed), PathOf(std::string("dst\\") + c.listed),
                                nullptr, &listings),
              c.copied);
    EXPECT_EQ(Tree("dst"), c.target);
  }
}

TEST_F(NameLookupTest, FoldersInTheFieldsAreFoundUnderAnotherCaseToo) {
  Put("Source/a.txt", "a");
  fs::create_directories(DiskPath("Target"));
  EXPECT_TRUE(CopyFileReplacing(PathOf("SOURCE\\A.TXT"), PathOf("target\\A.txt")));
  EXPECT_EQ(Content("Target/A.txt"), "a");
  EXPECT_FALSE(fs::exists(DiskPath("target")));
}

TEST_F(NameLookupTest, TheOtherFileServicesFindNamesLikewise) {
  Put("Folder/Log.TXT", "old\n");
  Put("Folder/Data.bin", "data");
  EXPECT_EQ(ReadWholeFile(PathOf("folder\\data.BIN")), ByteRun({'d', 'a', 't', 'a'}));
  const auto file = OpenReadOnlyFile(PathOf("FOLDER\\DATA.bin"));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Size(), 4u);

  EXPECT_TRUE(FileExists(PathOf("folder\\log.txt")));
  EXPECT_TRUE(FileExists(PathOf("FOLDER")));
  EXPECT_TRUE(FileExists(PathOf("folder\\*.TXT")));
  EXPECT_TRUE(FileExists(PathOf("FOLDER\\d???.BIN")));
  EXPECT_FALSE(FileExists(PathOf("folder\\*.pdf")));
  EXPECT_FALSE(FileExists(PathOf("folder\\other.txt")));

  const ByteRun line{'n', 'e', 'w', '\n'};
  ASSERT_TRUE(AppendToFile(PathOf("folder\\LOG.txt"), line));
  EXPECT_EQ(Content("Folder/Log.TXT"), "old\nnew\n");
  ASSERT_TRUE(WriteWholeFile(PathOf("FOLDER\\data.BIN"), {&line}));
  EXPECT_EQ(Content("Folder/Data.bin"), "new\n");
  ASSERT_TRUE(AppendToFile(PathOf("folder\\新.txt"), line));
  EXPECT_EQ(Content("Folder/新.txt"), "new\n");
  EXPECT_EQ(Tree("Folder"), (std::set<std::string>{"Data.bin=new\n", "Log.TXT=old\nnew\n", "新.txt=new\n"}));
}

// A job reads each folder once: an entry made under another case after that is not seen by the
// job, only by the next one. Two rows naming one new file in different cases write one file.
TEST_F(NameLookupTest, AJobReadsEachFolderOnce) {
  Put("src/a.txt", "a");
  Put("src/b.txt", "b");
  fs::create_directories(DiskPath("dst"));
  FolderListings job;
  ASSERT_FALSE(CopyFileReplacing(PathOf("src\\C.txt"), PathOf("dst\\C.txt"), nullptr, &job));
  Put("src/c.txt", "c");
  EXPECT_FALSE(CopyFileReplacing(PathOf("src\\C.txt"), PathOf("dst\\C.txt"), nullptr, &job));
  FolderListings nextJob;
  EXPECT_TRUE(CopyFileReplacing(PathOf("src\\C.txt"), PathOf("dst\\C.txt"), nullptr, &nextJob));

  EXPECT_TRUE(CopyFileReplacing(PathOf("src\\a.txt"), PathOf("dst\\A.TXT"), nullptr, &job));
  EXPECT_TRUE(CopyFileReplacing(PathOf("src\\b.txt"), PathOf("dst\\a.txt"), nullptr, &job));
  EXPECT_EQ(Tree("dst"), (std::set<std::string>{"A.TXT=b", "C.txt=c"}));
}

// A folder listing that failed on the way (a share that dropped the request while the folder was
// read) is no answer: the copy fails as one that may pass, and nothing of it is kept, so the next
// try reads the folder again and finds the names. A folder that may not be read is an answer.
TEST_F(NameLookupTest, AFailedListingIsNotKept) {
  struct Case {
    const char* what;
    bool failOpen;  // else a readdir fails after the first entry
    int error;
    CopyResult::Outcome first;
  };
  const Case cases[] = {
      {"opendir dropped", true, EIO, CopyResult::failedTransiently},
      {"opendir timed out", true, ETIMEDOUT, CopyResult::failedTransiently},
      {"readdir dropped", false, EIO, CopyResult::failedTransiently},
      {"opendir denied", true, EACCES, CopyResult::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    Put("src/a.txt", "a");
    Put("src/b.txt", "b");
    fs::create_directories(DiskPath("dst"));
    static std::atomic<int> toFail;
    static std::atomic<int> error;
    toFail = 1;
    error = c.error;
    ScopedFileSystemCalls restore;
    if (c.failOpen) {
      fileSystemCalls.opendir = [](const char* path) -> DIR* {
        if (toFail-- > 0) {
          errno = error;
          return nullptr;
        }
        return RealFileSystemCalls().opendir(path);
      };
    } else {
      fileSystemCalls.readdir = [](DIR* directory) -> dirent* {
        dirent* entry = RealFileSystemCalls().readdir(directory);
        if (entry && toFail-- > 0) {
          errno = error;
          return nullptr;
        }
        return entry;
      };
    }
    FolderListings job;
    EXPECT_EQ(CopyFileReplacing(PathOf("src\\A.TXT"), PathOf("dst\\A.TXT"), nullptr, &job).outcome, c.first);
    EXPECT_EQ(static_cast<bool>(CopyFileReplacing(PathOf("src\\B.TXT"), PathOf("dst\\B.TXT"), nullptr, &job)),
              c.first == CopyResult::failedTransiently);
  }
}

// What one job learns of a folder holds for every spelling of it, follows it when it is renamed
// to another case, and forgets a new name whose copy failed.
TEST_F(NameLookupTest, AJobKnowsAFolderByWhatItIsNotByHowItIsWritten) {
  const struct {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> rows;  // each copies src\<row> to dst\<row>
    std::function<void()> afterFirstRow;
    bool failFirstCopy;
    std::set<std::string> target;
  } cases[] = {
      {"one folder, two spellings, with a row between",
       {"src/Sub/a.txt", "src/Sub/x.txt", "dst/sub/"},
       {"SUB\\x.txt", "Sub\\a.txt", "SUB\\A.TXT"},
       nullptr,
       false,
       {"sub/", "sub/x.txt=src/Sub/x.txt", "sub/a.txt=src/Sub/a.txt"}},
      {"the source folder renamed to another case",
       {"src/Dir/a.txt", "src/Dir/b.txt", "dst/dir/"},
       {"dir\\a.txt", "dir\\b.txt"},
       [this] { fs::rename(DiskPath("src/Dir"), DiskPath("src/DIR")); },
       false,
       {"dir/", "dir/a.txt=src/Dir/a.txt", "dir/b.txt=src/Dir/b.txt"}},
      {"the target folder renamed to another case",
       {"src/Out/a.txt", "src/Out/b.txt", "dst/Out/"},
       {"out\\a.txt", "out\\b.txt"},
       [this] { fs::rename(DiskPath("dst/Out"), DiskPath("dst/OUT")); },
       false,
       {"OUT/", "OUT/a.txt=src/Out/a.txt", "OUT/b.txt=src/Out/b.txt"}},
      {"a failed copy leaves its name to the next row",
       {"src/a.txt", "dst/"},
       {"a.txt", "A.TXT"},
       nullptr,
       true,
       {"A.TXT=src/a.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    for (const auto& file : c.files) {
      if (file.back() == '/') {
        fs::create_directories(DiskPath(file));
      } else {
        Put(file, file);
      }
    }
    FolderListings job;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      const std::string& row = c.rows[i];
      const bool fail = i == 0 && c.failFirstCopy;
      ScopedFileSystemCalls restore;
      if (fail) {
        fileSystemCalls.copyFileRange = [](int, int, std::size_t) -> ssize_t {
          errno = EIO;
          return -1;
        };
      }
      EXPECT_EQ(CopyFileReplacing(PathOf("src\\" + row), PathOf("dst\\" + row), nullptr, &job), !fail) << row;
      if (i == 0 && c.afterFirstRow) c.afterFirstRow();
    }
    EXPECT_EQ(Tree("dst"), c.target);
  }
}

// Threads of one job share its listings// Threads of one job share its listings: every name is found, and each new file is made once
// however its rows' cases differ.
TEST_F(NameLookupTest, ThreadsOfOneJobShareItsListings) {
  constexpr int kFiles = 100;
  constexpr int kThreads = 4;
  for (int i = 0; i < kFiles; ++i) Put("Src/Sub/file_" + std::to_string(i) + ".txt", std::to_string(i));
  fs::create_directories(DiskPath("dst/sub"));
  FolderListings job;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = t; i < kFiles * 2; i += kThreads) {
        const std::string name = (i % 2 ? "FILE_" : "File_") + std::to_string(i / 2) + (i % 3 ? ".TXT" : ".txt");
        if (!CopyFileReplacing(PathOf("src\\SUB\\" + name), PathOf("DST\\Sub\\" + name), nullptr, &job))
          ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  std::set<std::string> folded;
  for (const auto& entry : fs::directory_iterator(DiskPath("dst/sub")))
    folded.insert(FoldCase(entry.path().filename().string()));
  EXPECT_EQ(folded.size(), static_cast<std::size_t>(kFiles));
  EXPECT_EQ(std::distance(fs::directory_iterator(DiskPath("dst/sub")), fs::directory_iterator()), kFiles);
}

}  // namespace
}  // namespace morvane

#endif
