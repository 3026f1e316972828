// File services on Win32 where Windows has its own rules: long paths, sharing modes, shares and
// links. The cases both platforms share, faults included, are in tests/services/files_test.cpp.
#include "services/files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace morvane {
namespace {

// 复制失败文件.txt and 源 (source) as code-page-936 bytes.
constexpr char kLogName[] = "\xB8\xB4\xD6\xC6\xCA\xA7\xB0\xDC\xCE\xC4\xBC\xFE.txt";
constexpr char kChineseFolder[] = "\xD4\xB4";

ByteRun Bytes(std::string_view text) { return ByteRun(text.begin(), text.end()); }

// A fresh folder under the temporary folder, removed with everything in it afterwards.
class Win32FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    folderWide_ = std::wstring(base) + L"morvane-files-" + std::to_wstring(GetCurrentProcessId());
    RemoveTree(folderWide_);
    ASSERT_TRUE(CreateDirectoryW(folderWide_.c_str(), nullptr));
    char narrow[MAX_PATH * 2];
    WideCharToMultiByte(936, 0, folderWide_.c_str(), -1, narrow, sizeof narrow, nullptr, nullptr);
    folder_ = narrow;
  }
  void TearDown() override { RemoveTree(folderWide_); }

  // Through the long form, so that folders past MAX_PATH go too.
  static void RemoveTree(const std::wstring& path) {
    if (!path.starts_with(L"\\\\?\\")) return RemoveTree(L"\\\\?\\" + path);
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring child = path + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          RemoveTree(child);
        else
          DeleteFileW(child.c_str());
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
  }

  Text Path(const Text& name) const { return folder_ + "\\" + name; }

  // Names in the folder, so a left-over temporary file shows.
  std::vector<std::wstring> Entries() const {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folderWide_ + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
  }

  std::wstring folderWide_;
  Text folder_;
};

TEST_F(Win32FilesTest, WritesAndReadsWholeFilesUnderChineseNames) {
  const Text log = Path(kLogName);
  const ByteRun first = Bytes("a.txt\r\n");
  const ByteRun empty;
  const ByteRun second = Bytes(std::string_view("b\0c", 3));
  ASSERT_TRUE(WriteWholeFile(log, {&first, &empty, &second}));
  EXPECT_EQ(ReadWholeFile(log), Bytes(std::string("a.txt\r\nb\0c", 10)));
  EXPECT_EQ(Entries(), std::vector<std::wstring>{L"\u590D\u5236\u5931\u8D25\u6587\u4EF6.txt"});

  // A shorter write leaves exactly the new bytes.
  const ByteRun shorter = Bytes("x");
  ASSERT_TRUE(WriteWholeFile(log, {&shorter}));
  EXPECT_EQ(ReadWholeFile(log), shorter);
  EXPECT_EQ(Entries().size(), 1u);
}

TEST_F(Win32FilesTest, AcceptsBothSeparators) {
  ASSERT_TRUE(CreateDirectoryW((folderWide_ + L"\\\u6E90").c_str(), nullptr));  // 源
  const Text slashed = folder_ + "/" + kChineseFolder + "/a.txt";
  const ByteRun content = Bytes("ab");
  ASSERT_TRUE(WriteWholeFile(slashed, {&content}));
  EXPECT_TRUE(FileExists(folder_ + "\\" + kChineseFolder + "\\a.txt"));
  EXPECT_EQ(ReadWholeFile(folder_ + "\\" + kChineseFolder + "/a.txt"), content);
}

TEST_F(Win32FilesTest, FailuresGiveEmptyOrFalseAndTouchNothing) {
  const ByteRun content = Bytes("ab");
  const ByteRun empty;
  ASSERT_TRUE(WriteWholeFile(Path("empty.txt"), {&empty}));
  struct Case {
    const char* what;
    Text path;
  };
  const Case unreadable[] = {
      {"empty path", ""},  {"missing file", Path("missing.txt")},    {"empty file", Path("empty.txt")},
      {"folder", folder_}, {"invalid code page 936", Path("a\x81")},
  };
  for (const Case& row : unreadable) {
    SCOPED_TRACE(row.what);
    EXPECT_TRUE(ReadWholeFile(row.path).empty());
    EXPECT_EQ(OpenReadOnlyFile(row.path) != nullptr, std::string(row.what) == "empty file");
  }
  EXPECT_FALSE(WriteWholeFile("", {&content}));
  EXPECT_FALSE(WriteWholeFile(Path("missing\\a.txt"), {&content}));
  EXPECT_FALSE(WriteWholeFile(folder_, {&content}));
  EXPECT_FALSE(AppendToFile("", content));
  EXPECT_FALSE(AppendToFile(folder_, content));
  EXPECT_EQ(Entries(), std::vector<std::wstring>{L"empty.txt"});
}

TEST_F(Win32FilesTest, FileExistsMatchesFoldersAndWildcards) {
  const ByteRun content = Bytes("ab");
  ASSERT_TRUE(WriteWholeFile(Path("a.txt"), {&content}));
  EXPECT_TRUE(FileExists(Path("a.txt")));
  EXPECT_TRUE(FileExists(folder_));
  EXPECT_TRUE(FileExists(Path("*")));
  EXPECT_TRUE(FileExists(Path("?.txt")));
  EXPECT_FALSE(FileExists(Path("b.txt")));
  EXPECT_FALSE(FileExists(""));
  // The Linux tree is drive Z: under Wine; the test program's own sources are there.
  EXPECT_TRUE(FileExists(MORVANE_SOURCE_DIR "/CMakeLists.txt"));
}

TEST_F(Win32FilesTest, SharingModesRefuseReadsDuringWritesAndWritesDuringReads) {
  const Text path = Path("shared.txt");
  const ByteRun before = Bytes("before");
  const ByteRun after = Bytes("after");
  ASSERT_TRUE(WriteWholeFile(path, {&before}));
  const std::wstring wide = folderWide_ + L"\\shared.txt";
  {
    const HANDLE writer = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(ReadWholeFile(path).empty());
    CloseHandle(writer);
  }
  {
    const HANDLE reader = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(WriteWholeFile(path, {&after}));
    EXPECT_FALSE(CopyFileReplacing(path, path));
    CloseHandle(reader);
  }
  EXPECT_EQ(ReadWholeFile(path), before);
  EXPECT_EQ(Entries().size(), 1u) << "no temporary file may be left behind";
}

// Past MAX_PATH (260) every service works, and names mean what they mean in short paths: trailing
// spaces and dots dropped, "/" as "\\", "." and ".." resolved, relative from the current folder.
TEST_F(Win32FilesTest, PathsPastMaxPathWorkAsShortOnesDo) {
  std::wstring deepWide = L"\\\\?\\" + folderWide_;
  Text deep = folder_;
  for (int i = 0; i < 6; ++i) {
    const std::string part = "d" + std::to_string(i) + std::string(50, 'x');
    deepWide += L"\\" + std::wstring(part.begin(), part.end());
    deep += "\\" + part;
    ASSERT_TRUE(CreateDirectoryW(deepWide.c_str(), nullptr));
  }
  ASSERT_GT(deep.size(), 300u);
  const ByteRun content = Bytes("long way down");
  ASSERT_TRUE(WriteWholeFile(Path("a.txt"), {&content}));

  EXPECT_TRUE(CopyFileReplacing(Path("a.txt"), deep + "\\b.txt"));
  EXPECT_EQ(ReadWholeFile(deep + "\\b.txt"), content);
  EXPECT_TRUE(CopyFileReplacing(deep + "/b.txt. ", deep + "\\.\\c.txt "));
  EXPECT_TRUE(FileExists(deep + "\\c.txt"));
  EXPECT_TRUE(FileExists(deep + "\\*.txt"));
  EXPECT_TRUE(AppendToFile(deep + "\\" + kLogName, content));
  EXPECT_TRUE(AppendToFile(deep + "\\..\\" + deep.substr(deep.rfind('\\') + 1) + "\\" + kLogName, content));
  EXPECT_EQ(ReadWholeFile(deep + "\\" + kLogName), Bytes("long way downlong way down"));
  EXPECT_TRUE(SameFile(deep + "\\b.txt", deep + "\\.\\b.txt.."));
  const auto file = OpenReadOnlyFile(deep + "\\c.txt");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Size(), content.size());

  // Relative to the current folder, as the initial fields are.
  wchar_t saved[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, saved), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(folderWide_.c_str()));
  const Text relative = deep.substr(folder_.size() + 1);
  EXPECT_TRUE(CopyFileReplacing("a.txt", relative + "\\d.txt"));
  EXPECT_EQ(ReadWholeFile(deep + "\\d.txt"), content);
  SetCurrentDirectoryW(saved);

  // Every file is there under its plain name, and no temporary file is left.
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((deepWide + L"\\*").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  do {
    if (found.cFileName[0] != L'.') names.push_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"b.txt", L"c.txt", L"d.txt",
                                              L"\u590D\u5236\u5931\u8D25\u6587\u4EF6.txt"}));
}

// The log is never followed through a link of its name.
TEST_F(Win32FilesTest, AppendRefusesALinkOfTheLogsName) {
  const ByteRun script = Bytes("echo");
  ASSERT_TRUE(WriteWholeFile(Path("script.cmd"), {&script}));
  const std::wstring link = folderWide_ + L"\\log.txt";
  // Wine answers that it made the link, and makes none.
  if (!CreateSymbolicLinkW(link.c_str(), (folderWide_ + L"\\script.cmd").c_str(), 0) ||
      GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "no symbolic links here";
  EXPECT_FALSE(AppendToFile(Path("log.txt"), Bytes("a.txt\r\n")));
  EXPECT_EQ(ReadWholeFile(Path("script.cmd")), script);
}

// Shares get many copies in flight; local folders and local device paths do not.
TEST_F(Win32FilesTest, TellsSharesFromLocalFolders) {
  const struct {
    Text folder;
    bool share;
  } cases[] = {
      {folder_, false},
      {".", false},
      {"", false},
      {"\\\\server\\share", true},
      {"//server/share/sub", true},
      {"\\\\?\\UNC\\server\\share", true},
      {"\\\\?\\" + folder_, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(OnNetworkFileSystem(c.folder), c.share);
  }
}

TEST_F(Win32FilesTest, ReadsAnyRangeOfAnOpenFile) {
  const ByteRun content = Bytes("0123456789");
  ASSERT_TRUE(WriteWholeFile(Path("r.bin"), {&content}));
  const auto file = OpenReadOnlyFile(Path("r.bin"));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Size(), 10u);
  unsigned char middle[3];
  ASSERT_TRUE(file->ReadAt(4, middle));
  EXPECT_EQ(std::string(middle, middle + 3), "456");
  unsigned char pastEnd[3];
  EXPECT_FALSE(file->ReadAt(8, pastEnd));
  // Open for reading, others may read but not write.
  const ByteRun other = Bytes("x");
  EXPECT_FALSE(WriteWholeFile(Path("r.bin"), {&other}));
}

}  // namespace
}  // namespace morvane
