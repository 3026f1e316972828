// File services on real temporary folders, with faults injected through the system call table:
// one table of cases run on both platforms, each fault made of the platform's own call and error
// code, and the cases of what only one platform has.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "services/files.h"
#include "services/files_testing.h"
#include "services/text_encoding.h"
#include "support/temporary_folder.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FilesTest : public testing::Test {
 protected:
  // The program's path text for a UTF-8 name under the test folder, joined with "\".
  Text PathOf(const std::string& utf8Name) const {
    return *TextFromUtf8Exactly(Utf8(root_) + "\\" + utf8Name);
  }
  fs::path DiskPath(const std::string& utf8Name) const { return folder_.DiskPath(utf8Name); }
  void Put(const std::string& utf8Name, const std::string& content) const { folder_.Put(utf8Name, content); }
  std::string Content(const std::string& utf8Name) const { return folder_.Content(utf8Name); }
  // Every entry name under the test folder, in UTF-8 with "/", so a left-over temporary file shows.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      const auto name = fs::relative(entry.path(), root_).generic_u8string();
      names.emplace_back(name.begin(), name.end());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string Utf8(const fs::path& path) {
    const auto name = path.u8string();
    return std::string(name.begin(), name.end());
  }

  testing_support::TemporaryFolder folder_;
  const fs::path& root_ = folder_.Path();
};

ByteRun Bytes(const std::string& bytes) { return ByteRun(bytes.begin(), bytes.end()); }

// Longer than the first chunk a fault lets through.
constexpr char kSource[] = "the source's bytes";

// The faults both platforms meet. Each is one call of the platform's table failing with the
// platform's code for the error; the calls that pass first go through to the real ones.
enum class FailingCall {
  copyAtStart,  // the copy fails before it writes a byte (POSIX: the source's open)
  copyMidway,   // the copy fails after its first bytes are written
  stopMidCopy,  // the stop flag is set while the copy is in flight
  write,        // a write of WriteWholeFile or AppendToFile
  flush,        // WriteWholeFile's flush before the rename
  rename,       // the finished file put in place of the target
};
enum class SystemError { networkNameDeleted, deviceError, diskFull, accessDenied };
enum class WriteEnd { fails, writesHalfThenFails, takesNothing };

#if defined(_WIN32)
int CodeOf(SystemError error) {
  switch (error) {
    case SystemError::networkNameDeleted:
      return ERROR_NETNAME_DELETED;
    case SystemError::deviceError:
      return ERROR_IO_DEVICE;
    case SystemError::diskFull:
      return ERROR_DISK_FULL;
    case SystemError::accessDenied:
      return ERROR_ACCESS_DENIED;
  }
  return 0;
}
#else
int CodeOf(SystemError error) {
  switch (error) {
    case SystemError::networkNameDeleted:
      return ECONNRESET;
    case SystemError::deviceError:
      return EIO;
    case SystemError::diskFull:
      return ENOSPC;
    case SystemError::accessDenied:
      return EACCES;
  }
  return 0;
}
#endif

// What the replaced calls read: only tests change the table, and one test at a time.
struct Injected {
  int code = 0;
  int passing = 0;  // calls that go through before one fails
  WriteEnd end = WriteEnd::fails;
} injected;
std::atomic<bool> stopRequested{false};

bool NextCallFails() { return injected.passing-- <= 0; }

#if defined(_WIN32)
// The bytes a copy cut off midway has written.
constexpr char kPartialCopy[] = "partial ";

void Inject(FailingCall call) {
  switch (call) {
    case FailingCall::copyAtStart:
      fileSystemCalls.copyFileEx = [](const wchar_t*, const wchar_t*, LPPROGRESS_ROUTINE, void*) -> BOOL {
        SetLastError(injected.code);
        return FALSE;
      };
      break;
    case FailingCall::copyMidway:
      fileSystemCalls.copyFileEx = [](const wchar_t*, const wchar_t* to, LPPROGRESS_ROUTINE, void*) -> BOOL {
        const HANDLE file = CreateFileW(to, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        DWORD written = 0;
        if (file != INVALID_HANDLE_VALUE) {
          WriteFile(file, kPartialCopy, sizeof kPartialCopy - 1, &written, nullptr);
          CloseHandle(file);
        }
        SetLastError(injected.code);
        return FALSE;
      };
      break;
    case FailingCall::stopMidCopy:
      fileSystemCalls.copyFileEx = [](const wchar_t* from, const wchar_t* to, LPPROGRESS_ROUTINE progress,
                                      void* data) {
        stopRequested = true;
        return RealFileSystemCalls().copyFileEx(from, to, progress, data);
      };
      break;
    case FailingCall::write:
      fileSystemCalls.writeFile = [](HANDLE file, const void* data, DWORD size, DWORD* written) -> BOOL {
        if (!NextCallFails()) return RealFileSystemCalls().writeFile(file, data, size, written);
        *written = 0;
        if (injected.end == WriteEnd::takesNothing) return TRUE;
        if (injected.end == WriteEnd::writesHalfThenFails)
          RealFileSystemCalls().writeFile(file, data, size / 2, written);
        SetLastError(injected.code);
        return FALSE;
      };
      break;
    case FailingCall::flush:
      fileSystemCalls.flushFileBuffers = [](HANDLE) -> BOOL {
        SetLastError(injected.code);
        return FALSE;
      };
      break;
    case FailingCall::rename:
      fileSystemCalls.moveFileEx = [](const wchar_t*, const wchar_t*) -> BOOL {
        SetLastError(injected.code);
        return FALSE;
      };
      break;
  }
}
#else
void Inject(FailingCall call) {
  switch (call) {
    case FailingCall::copyAtStart:
      fileSystemCalls.open = [](const char* path, int flags, mode_t mode) {
        if ((flags & O_ACCMODE) != O_RDONLY) return RealFileSystemCalls().open(path, flags, mode);
        errno = injected.code;
        return -1;
      };
      break;
    case FailingCall::copyMidway:
      fileSystemCalls.copyFileRange = [](int from, int to, std::size_t) -> ssize_t {
        if (!NextCallFails()) return RealFileSystemCalls().copyFileRange(from, to, 8);
        errno = injected.code;
        return -1;
      };
      break;
    case FailingCall::stopMidCopy:
      // A small chunk, so that the copy is still in flight when the stop comes.
      fileSystemCalls.copyFileRange = [](int from, int to, std::size_t) {
        stopRequested = true;
        return RealFileSystemCalls().copyFileRange(from, to, 10);
      };
      break;
    case FailingCall::write:
      fileSystemCalls.write = [](int descriptor, const void* data, std::size_t size) -> ssize_t {
        if (!NextCallFails()) return RealFileSystemCalls().write(descriptor, data, size);
        if (injected.end == WriteEnd::takesNothing) return 0;
        errno = injected.code;
        if (injected.end == WriteEnd::fails) return -1;
        const ssize_t written = RealFileSystemCalls().write(descriptor, data, size / 2);
        errno = injected.code;
        return written;
      };
      break;
    case FailingCall::flush:
      fileSystemCalls.fsync = [](int) {
        errno = injected.code;
        return -1;
      };
      break;
    case FailingCall::rename:
      fileSystemCalls.rename = [](const char*, const char*) {
        errno = injected.code;
        return -1;
      };
      break;
  }
}
#endif

// A fault for the length of one call of a file service.
struct Fault {
  FailingCall call;
  int code = 0;
  int passing = 0;
  WriteEnd end = WriteEnd::fails;
};

class ScopedFault {
 public:
  explicit ScopedFault(const std::optional<Fault>& fault) {
    stopRequested = false;
    if (!fault) return;
    injected = {fault->code, fault->passing, fault->end};
    Inject(fault->call);
  }

 private:
  ScopedFileSystemCalls restore_;
};

#if defined(_WIN32)
// Another program's handle on a file that shares nothing, as an open workbook or a backup
// program's lock holds it.
class HeldWithoutSharing {
 public:
  explicit HeldWithoutSharing(const fs::path& path)
      : handle_(CreateFileW(path.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~HeldWithoutSharing() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HeldWithoutSharing(const HeldWithoutSharing&) = delete;
  HeldWithoutSharing& operator=(const HeldWithoutSharing&) = delete;
  bool Held() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};
#endif

TEST_F(FilesTest, ReadWholeFileGivesTheBytesOrTheEmptyRun) {
  Put("empty.txt", "");
  Put("data.bin", std::string("a\0b\xFF", 4));
  fs::create_directories(DiskPath("folder"));
  const struct {
    Text path;
    std::string expected;
  } cases[] = {
      {"", ""},
      {PathOf("missing.txt"), ""},
      {PathOf("empty.txt"), ""},
      {PathOf("folder"), ""},
      {PathOf("data.bin"), std::string("a\0b\xFF", 4)},
      {PathOf("data.bin  .."), std::string("a\0b\xFF", 4)},  // Windows ignores trailing spaces and dots
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ReadWholeFile(c.path), Bytes(c.expected));
  }
}

TEST_F(FilesTest, FileExistsCountsFoldersAndWildcardsInTheLastComponent) {
  Put("dir/a.txt", "x");
  Put("dir/报告[1].pdf", "x");
  fs::create_directories(DiskPath("dir/sub"));
  fs::create_directories(DiskPath("empty"));
  const struct {
    Text path;
    bool expected;
  } cases[] = {
      {"", false},
      {PathOf("missing"), false},
      {PathOf("dir\\a.txt"), true},
      {PathOf("dir/a.txt"), true},
      {PathOf("dir\\sub"), true},
      {PathOf("dir\\a.txt."), true},
      {PathOf("dir\\*"), true},
      {PathOf("dir\\*.txt"), true},
      {PathOf("dir\\?.txt"), true},
      {PathOf("dir\\??.txt"), false},
      {PathOf("dir\\*.doc"), false},
      {PathOf("dir\\报告[1]*"), true},    // "[" is an ordinary character
      {PathOf("dir\\报?[1].pdf"), true},  // "?" is one character, not one byte
      {PathOf("dir\\报告[2]*"), false},
      {PathOf("missing\\*"), false},
      {PathOf("d*\\a.txt"), false},  // only the last component is a pattern
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileExists(c.path), c.expected);
  }
}

TEST_F(FilesTest, WriteWholeFileReplacesTheWholeContent) {
  EXPECT_FALSE(WriteWholeFile("", {}));

  const ByteRun first = Bytes("first"), empty, second = Bytes(std::string("\0two", 4));
  ASSERT_TRUE(WriteWholeFile(PathOf("new.bin"), {&first, &empty, nullptr, &second}));
  EXPECT_EQ(Content("new.bin"), std::string("first\0two", 9));

  Put("long.txt", std::string(1000, 'x'));
#if !defined(_WIN32)
  const auto permissions = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(DiskPath("long.txt"), permissions);
#endif
  ASSERT_TRUE(WriteWholeFile(PathOf("long.txt"), {&first}));
  EXPECT_EQ(Content("long.txt"), "first");
#if !defined(_WIN32)
  EXPECT_EQ(fs::status(DiskPath("long.txt")).permissions(), permissions);
#endif
  EXPECT_EQ(Entries(), (std::vector<std::string>{"long.txt", "new.bin"}));
}

TEST_F(FilesTest, WriteWholeFileFailsWithoutTouchingAnything) {
  const ByteRun bytes = Bytes("new");
  fs::create_directories(DiskPath("folder/inside"));
  EXPECT_FALSE(WriteWholeFile(PathOf("missing\\file.txt"), {&bytes}));
  EXPECT_FALSE(WriteWholeFile(PathOf("folder"), {&bytes}));
  EXPECT_FALSE(WriteWholeFile(Utf8(root_) + "\\bad\xFF", {&bytes}));  // not code page 936
  EXPECT_EQ(Entries(), (std::vector<std::string>{"folder", "folder/inside"}));
}

TEST_F(FilesTest, AFailedWriteLeavesTheOldContentAndNoTemporaryFile) {
  const struct {
    const char* what;
    Fault fault;
  } cases[] = {
      {"second write: disk full", {FailingCall::write, CodeOf(SystemError::diskFull), 1}},
      {"second write cut short: disk full",
       {FailingCall::write, CodeOf(SystemError::diskFull), 1, WriteEnd::writesHalfThenFails}},
      {"write takes nothing", {FailingCall::write, 0, 0, WriteEnd::takesNothing}},
      {"write: network name deleted", {FailingCall::write, CodeOf(SystemError::networkNameDeleted)}},
      {"flush: device error", {FailingCall::flush, CodeOf(SystemError::deviceError)}},
      {"rename: access denied", {FailingCall::rename, CodeOf(SystemError::accessDenied)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Put("target.txt", "old content");
    const ByteRun first = Bytes("new "), second = Bytes("content that is longer");
    {
      ScopedFault fault(c.fault);
      EXPECT_FALSE(WriteWholeFile(PathOf("target.txt"), {&first, &second}));
    }
    EXPECT_EQ(Content("target.txt"), "old content");
    EXPECT_EQ(Entries(), std::vector<std::string>{"target.txt"});
  }
}

// Windows refuses to replace a read-only file; on POSIX, renaming over one would not.
TEST_F(FilesTest, AFileTheUserMayNotWriteIsNotReplaced) {
#if !defined(_WIN32)
  if (::geteuid() == 0) GTEST_SKIP() << "root may write every file";
#endif
  Put("locked.txt", "old");
  fs::permissions(DiskPath("locked.txt"), fs::perms::owner_read);
  const ByteRun bytes = Bytes("new");
  EXPECT_FALSE(WriteWholeFile(PathOf("locked.txt"), {&bytes}));
  Put("source.txt", "new");
  EXPECT_EQ(CopyFileReplacing(PathOf("source.txt"), PathOf("locked.txt")).outcome, CopyResult::failed);
  EXPECT_FALSE(CopyFileReplacing(PathOf("locked.txt"), PathOf("locked.txt")));
  EXPECT_EQ(Content("locked.txt"), "old");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"locked.txt", "source.txt"}));
  fs::permissions(DiskPath("locked.txt"), fs::perms::owner_write, fs::perm_options::add);
}

// The log's lines are GB18030 bytes on both platforms, written as they are.
TEST_F(FilesTest, AppendToFileAddsAtTheEndAndCreatesTheFile) {
  const std::string line = "\xD4\xB4.txt\r\n";  // 源.txt
  const auto bytes = std::span(reinterpret_cast<const unsigned char*>(line.data()), line.size());
  const Text log = PathOf("复制失败文件.txt");
  ASSERT_TRUE(AppendToFile(log, bytes));
  ASSERT_TRUE(AppendToFile(log, bytes));
  EXPECT_EQ(Content("复制失败文件.txt"), line + line);

  // A line goes in whole or not at all: one cut short by a full disk is taken back, so the next
  // line does not start glued to a part of it.
  const struct {
    const char* what;
    Fault fault;
  } faults[] = {
      {"cut short: disk full",
       {FailingCall::write, CodeOf(SystemError::diskFull), 0, WriteEnd::writesHalfThenFails}},
      {"nothing written: disk full", {FailingCall::write, CodeOf(SystemError::diskFull)}},
      {"nothing written: network name deleted",
       {FailingCall::write, CodeOf(SystemError::networkNameDeleted)}},
  };
  for (const auto& c : faults) {
    SCOPED_TRACE(c.what);
    ScopedFault fault(c.fault);
    EXPECT_FALSE(AppendToFile(log, bytes));
    EXPECT_EQ(Content("复制失败文件.txt"), line + line);
  }
  EXPECT_FALSE(AppendToFile(PathOf("missing\\log.txt"), bytes));
  EXPECT_FALSE(AppendToFile("", bytes));
  EXPECT_EQ(Entries(), std::vector<std::string>{"复制失败文件.txt"});
}

// The copy job tries again only what may pass: each failure is sorted by the error behind it, and
// a failed copy, sorted either way, leaves the old target, makes no new file and leaves no
// temporary file.
TEST_F(FilesTest, ACopyFailureLeavesTheOldTargetAndNoTemporaryFileAndIsSortedTransientOrForGood) {
  Put("src/a.txt", kSource);
  fs::create_directories(DiskPath("src/folder"));
  using enum CopyResult::Outcome;
  const auto faultAt = [](FailingCall call, SystemError error = SystemError::deviceError, int passing = 0) {
    return std::optional<Fault>(Fault{call, CodeOf(error), passing});
  };
  const struct {
    const char* what;
    std::optional<Fault> fault;
    const char* source;
    const char* target;
    CopyResult::Outcome outcome;
    const char* held = nullptr;  // held by another program without sharing (Windows)
    // Replacing a file another program holds fails with a code that Windows and Wine may not
    // share (Wine: access denied, for good); only that it fails cleanly is checked.
    bool eitherFailure = false;
  } cases[] = {
    {"over the old target", {}, "src\\a.txt", "dst\\a.txt", copied},
    {"to a new name", {}, "src\\a.txt", "dst\\new.txt", copied},
    {"missing source", {}, "src\\missing.txt", "dst\\a.txt", failed},
    {"source is a folder", {}, "src\\folder", "dst\\a.txt", failed},
    {"target is a folder", {}, "src\\a.txt", "dst\\folder", failed},
    {"target folder missing", {}, "src\\a.txt", "nowhere\\a.txt", failed},
    {"empty source", {}, "", "dst\\a.txt", failed},
    {"at start: network name deleted", faultAt(FailingCall::copyAtStart, SystemError::networkNameDeleted),
     "src\\a.txt", "dst\\a.txt", failedTransiently},
    {"at start: device error", faultAt(FailingCall::copyAtStart, SystemError::deviceError), "src\\a.txt",
     "dst\\a.txt", failedTransiently},
    {"at start: access denied", faultAt(FailingCall::copyAtStart, SystemError::accessDenied), "src\\a.txt",
     "dst\\a.txt", failed},
    {"midway: network name deleted", faultAt(FailingCall::copyMidway, SystemError::networkNameDeleted, 1),
     "src\\a.txt", "dst\\a.txt", failedTransiently},
    {"midway to a new name: network name deleted",
     faultAt(FailingCall::copyMidway, SystemError::networkNameDeleted, 1), "src\\a.txt", "dst\\new.txt",
     failedTransiently},
    {"midway: disk full", faultAt(FailingCall::copyMidway, SystemError::diskFull, 1), "src\\a.txt",
     "dst\\a.txt", failed},
    {"midway to a new name: disk full", faultAt(FailingCall::copyMidway, SystemError::diskFull, 1),
     "src\\a.txt", "dst\\new.txt", failed},
    {"stopped midway", faultAt(FailingCall::stopMidCopy), "src\\a.txt", "dst\\a.txt", failed},
    {"stopped midway to a new name", faultAt(FailingCall::stopMidCopy), "src\\a.txt", "dst\\new.txt", failed},
    {"rename: access denied", faultAt(FailingCall::rename, SystemError::accessDenied), "src\\a.txt",
     "dst\\a.txt", failed},
    {"rename: network name deleted", faultAt(FailingCall::rename, SystemError::networkNameDeleted),
     "src\\a.txt", "dst\\a.txt", failedTransiently},
#if defined(_WIN32)
    {"source held without sharing", {}, "src\\a.txt", "dst\\a.txt", failedTransiently, "src/a.txt"},
    {"target held without sharing", {}, "src\\a.txt", "dst\\a.txt", failed, "dst/a.txt", true},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Put("dst/a.txt", "old target");
    fs::create_directories(DiskPath("dst/folder"));
    CopyResult result;
    {
#if defined(_WIN32)
      std::optional<HeldWithoutSharing> held;
      if (c.held) {
        ASSERT_TRUE(held.emplace(DiskPath(c.held)).Held());
      }
#endif
      ScopedFault fault(c.fault);
      result = CopyFileReplacing(c.source[0] ? PathOf(c.source) : Text(), PathOf(c.target), &stopRequested);
    }
    if (c.eitherFailure) {
      EXPECT_NE(result.outcome, copied);
    } else {
      EXPECT_EQ(result.outcome, c.outcome);
    }
    const bool toNewName = std::string_view(c.target) == "dst\\new.txt";
    EXPECT_EQ(Content("dst/a.txt"), c.outcome == copied && !toNewName ? kSource : "old target");
    std::vector<std::string> expected{"dst", "dst/a.txt", "dst/folder", "src", "src/a.txt", "src/folder"};
    if (c.outcome == copied && toNewName) expected.insert(expected.begin() + 3, "dst/new.txt");
    EXPECT_EQ(Entries(), expected);
    fs::remove(DiskPath("dst/new.txt"));
  }
}

// A copy dropped past the first half of a large file, once in each way the platform copies, and
// what follows the try that kept bytes. Only tests change the table, one test at a time.
struct DroppedPastHalf {
  static constexpr std::size_t kSize = std::size_t{8} << 20;
  std::atomic<uint64_t> served{0};   // bytes read from the source, by every try
  std::atomic<int> drops{0};         // the drops still to come
  std::atomic<bool> forGood{false};  // the copy's writes fail for good from now on
  std::atomic<bool> stopNow{false};  // the copy's next read sets the stop flag
  std::atomic<bool> named{false};    // POSIX: the target's file system has no unnamed files
} dropped;

#if defined(_WIN32)
// CopyFileExW cannot go on from a failure: it removes what it wrote, so the bytes its try read are
// lost, and the row's later tries copy by hand, which are dropped once too.
constexpr uint64_t kLostWithTheFirstTry = DroppedPastHalf::kSize / 2;

void DropOncePastHalf() {
  dropped.drops = 2;
  // Reads and writes the first half, then fails and removes what it wrote, as CopyFileExW does
  // (Wine's tells no progress midway, so the real one cannot be cut off there).
  fileSystemCalls.copyFileEx = [](const wchar_t* from, const wchar_t* to, LPPROGRESS_ROUTINE, void*) -> BOOL {
    std::string half(DroppedPastHalf::kSize / 2, '\0');
    DWORD done = 0;
    const HANDLE source =
        CreateFileW(from, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (source != INVALID_HANDLE_VALUE && ReadFile(source, half.data(), half.size(), &done, nullptr))
      dropped.served += done;
    CloseHandle(source);
    const HANDLE copy = CreateFileW(to, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    WriteFile(copy, half.data(), done, &done, nullptr);
    CloseHandle(copy);
    DeleteFileW(to);
    --dropped.drops;
    SetLastError(ERROR_NETNAME_DELETED);
    return FALSE;
  };
  fileSystemCalls.readFile = [](HANDLE file, void* buffer, DWORD size, DWORD* got, OVERLAPPED* at) -> BOOL {
    if (dropped.stopNow) stopRequested = true;
    const uint64_t offset = at ? (uint64_t{at->OffsetHigh} << 32) | at->Offset : 0;
    if (dropped.drops > 0 && offset >= DroppedPastHalf::kSize / 2) {
      --dropped.drops;
      SetLastError(ERROR_NETNAME_DELETED);
      return FALSE;
    }
    const BOOL ok = RealFileSystemCalls().readFile(file, buffer, size, got, at);
    if (ok) dropped.served += *got;
    return ok;
  };
  fileSystemCalls.writeFile = [](HANDLE file, const void* data, DWORD size, DWORD* written) -> BOOL {
    if (!dropped.forGood) return RealFileSystemCalls().writeFile(file, data, size, written);
    *written = 0;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  };
}
#else
constexpr uint64_t kLostWithTheFirstTry = 0;

void DropOncePastHalf() {
  dropped.drops = 1;
  fileSystemCalls.open = [](const char* path, int flags, mode_t mode) {
    if (dropped.named && (flags & O_TMPFILE) == O_TMPFILE) {
      errno = EOPNOTSUPP;
      return -1;
    }
    return RealFileSystemCalls().open(path, flags, mode);
  };
  fileSystemCalls.copyFileRange = [](int from, int to, std::size_t size) -> ssize_t {
    if (dropped.stopNow) stopRequested = true;
    if (dropped.forGood || (dropped.drops > 0 && dropped.served >= DroppedPastHalf::kSize / 2)) {
      if (!dropped.forGood) --dropped.drops;
      errno = dropped.forGood ? ENOSPC : EIO;
      return -1;
    }
    const ssize_t copied =
        RealFileSystemCalls().copyFileRange(from, to, std::min<std::size_t>(size, 1u << 20));
    if (copied > 0) dropped.served += static_cast<uint64_t>(copied);
    return copied;
  };
}
#endif

// A copy that failed in mid-file goes on at the next try from the bytes the failed one wrote, in
// the same temporary file, when the source is the same file unchanged: the bytes read in all are
// those the platform loses with a failed first try and the file's size once, against twice the
// size or more where every try starts afresh. A source changed since is copied afresh; a try that
// fails for good or is stopped, or a row given up, removes the kept file. No temporary file
// ever remains.
TEST_F(FilesTest, ARetryGoesOnWhereTheFailedTryStopped) {
  constexpr std::size_t kSize = DroppedPastHalf::kSize;
  enum class Then { goesOn, sourceChanged, failsForGood, stopped, givenUp };
  const struct {
    const char* what;
    Then then;
    bool namedTemporary = false;  // POSIX: the target's file system has no unnamed files
  } cases[] = {
    {"same source", Then::goesOn},
    {"source changed between the tries", Then::sourceChanged},
    {"the next try fails for good: disk full", Then::failsForGood},
    {"the next try is stopped midway", Then::stopped},
    {"the row is given up", Then::givenUp},
#if !defined(_WIN32)
    {"same source, named temporary file", Then::goesOn, true},
    {"named temporary file, the next try fails for good", Then::failsForGood, true},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes(kSize, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
    Put("src/big.bin", bytes);
    fs::create_directories(DiskPath("dst"));
    dropped.served = 0;
    dropped.forGood = false;
    dropped.stopNow = false;
    stopRequested = false;
    dropped.named = c.namedTemporary;
    ScopedFileSystemCalls restore;
    DropOncePastHalf();

    std::optional<PartialCopy> partial(std::in_place);
    CopyResult result;
    bool kept = false;
    for (int tries = 0; tries < 5; ++tries) {
      result = CopyFileReplacing(PathOf("src\\big.bin"), PathOf("dst\\big.bin"), &stopRequested, nullptr,
                                 nullptr, &*partial);
      if (result.outcome != CopyResult::failedTransiently) break;
      EXPECT_FALSE(fs::exists(DiskPath("dst/big.bin")));
      if (kept || partial->BytesKept() == 0) continue;
      kept = true;
      EXPECT_EQ(partial->BytesKept(), kSize / 2);
      if (c.then == Then::sourceChanged) {
        for (std::size_t i = 0; i < bytes.size(); i += 4096) bytes[i] = 'x';
        Put("src/big.bin", bytes);
        fs::last_write_time(DiskPath("src/big.bin"), fs::last_write_time(DiskPath("src/big.bin")) + 5s);
      }
      dropped.forGood = c.then == Then::failsForGood;
      dropped.stopNow = c.then == Then::stopped;
      if (c.then == Then::givenUp) break;
    }
    ASSERT_TRUE(kept);
    std::vector<std::string> expected{"dst", "src", "src/big.bin"};
    if (result.outcome == CopyResult::copied) expected.insert(expected.begin() + 1, "dst/big.bin");
    // A try that ends the row removes the kept file itself; a row given up removes it with the
    // PartialCopy.
    if (c.then != Then::givenUp) {
      EXPECT_EQ(partial->BytesKept(), 0u);
      EXPECT_EQ(Entries(), expected);
    }
    partial.reset();
    EXPECT_EQ(Entries(), expected);
    switch (c.then) {
      case Then::goesOn:
      case Then::sourceChanged:
        EXPECT_EQ(result.outcome, CopyResult::copied);
        EXPECT_TRUE(Content("dst/big.bin") == bytes);
        EXPECT_EQ(fs::last_write_time(DiskPath("dst/big.bin")), fs::last_write_time(DiskPath("src/big.bin")));
        EXPECT_EQ(dropped.served.load(),
                  kLostWithTheFirstTry + kSize + (c.then == Then::sourceChanged ? kSize / 2 : 0));
        if (c.then == Then::goesOn) {
          EXPECT_LT(dropped.served.load(), 2 * kSize);
        }
        break;
      case Then::failsForGood:
        EXPECT_EQ(result.outcome, CopyResult::failed);
        EXPECT_EQ(result.reason, FailureReason::full);
        break;
      case Then::stopped:
        EXPECT_EQ(result.outcome, CopyResult::failed);
        break;
      case Then::givenUp:
        EXPECT_EQ(result.outcome, CopyResult::failedTransiently);
        break;
    }
    fs::remove(DiskPath("dst/big.bin"));
  }
}

// Every code either platform's table names is sorted as the table says, with the reason the list
// shows, and a code it does not name is for good.
TEST_F(FilesTest, EachSystemErrorIsSortedAsItsPlatformsTableSays) {
  Put("src/a.txt", kSource);
  using enum CopyResult::Outcome;
  using Reason = FailureReason;
  const struct {
    int code;
    CopyResult::Outcome outcome;
    FailureReason reason;
  } cases[] = {
#if defined(_WIN32)
    {ERROR_NETNAME_DELETED, failedTransiently, Reason::shareAway},
    {ERROR_SHARING_VIOLATION, failedTransiently, Reason::inUse},
    {ERROR_LOCK_VIOLATION, failedTransiently, Reason::inUse},
    {ERROR_SEM_TIMEOUT, failedTransiently, Reason::shareAway},
    {ERROR_BAD_NETPATH, failedTransiently, Reason::shareAway},
    {ERROR_FILE_NOT_FOUND, failed, Reason::missing},
    {ERROR_ACCESS_DENIED, failed, Reason::denied},
    {ERROR_DISK_FULL, failed, Reason::full},
    {ERROR_WRITE_PROTECT, failed, Reason::readOnly},
    {ERROR_FILENAME_EXCED_RANGE, failed, Reason::badName},
    {ERROR_INVALID_FUNCTION, failed, Reason::other},  // listed nowhere
#else
    {EIO, failedTransiently, Reason::shareAway},
    {ESTALE, failedTransiently, Reason::shareAway},
    {ETIMEDOUT, failedTransiently, Reason::shareAway},
    {EHOSTDOWN, failedTransiently, Reason::shareAway},
    {EBUSY, failedTransiently, Reason::inUse},
    {ENOENT, failed, Reason::missing},
    {EISDIR, failed, Reason::folder},
    {EACCES, failed, Reason::denied},
    {ENAMETOOLONG, failed, Reason::badName},
    {ENOSPC, failed, Reason::full},
    {EROFS, failed, Reason::readOnly},
    {EOVERFLOW, failed, Reason::other},  // listed nowhere
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    ScopedFault fault(Fault{FailingCall::copyAtStart, c.code});
    const CopyResult result = CopyFileReplacing(PathOf("src\\a.txt"), PathOf("a.txt"));
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.reason, c.reason);
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"src", "src/a.txt"}));
  EXPECT_EQ(CopyFileReplacing(PathOf("src\\a.txt"), PathOf("a.txt")).reason, Reason::none);
}

// What the system says of a name that is not there as a file is told apart: no such name, a
// folder, and (where names keep their case) several names only the case tells apart.
TEST_F(FilesTest, AMissingNameAFolderAndSeveralCasesGiveTheirOwnReasons) {
  Put("src/folder/inside.txt", kSource);
  const struct {
    const char* what;
    const char* name;
    FailureReason reason;
  } cases[] = {
      {"missing", "src\\missing.txt", FailureReason::missing},
      {"missing folder", "src\\nowhere\\a.txt", FailureReason::missing},
      {"a folder", "src\\folder", FailureReason::folder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CopyResult result = CopyFileReplacing(PathOf(c.name), PathOf("copy.txt"));
    EXPECT_EQ(result.outcome, CopyResult::failed);
    EXPECT_EQ(result.reason, c.reason);
  }
#if !defined(_WIN32)
  Put("src/Twice.txt", kSource);
  Put("src/TWICE.txt", kSource);
  EXPECT_EQ(CopyFileReplacing(PathOf("src\\twice.txt"), PathOf("copy.txt")).reason, FailureReason::severalMatches);
#endif
  EXPECT_FALSE(fs::exists(DiskPath("copy.txt")));
}

TEST_F(FilesTest, PathTextsNameFilesWithoutTrailingSpacesAndDots) {
  const ByteRun bytes = Bytes("pdf");
  // 报告.pdf in code page 936, then with what Windows would drop.
  ASSERT_TRUE(WriteWholeFile(*TextFromUtf8Exactly(Utf8(root_) + "\\报告.pdf . "), {&bytes}));
  EXPECT_EQ(Entries(), std::vector<std::string>{"报告.pdf"});
  EXPECT_EQ(ReadWholeFile(PathOf("报告.pdf")), bytes);

  fs::create_directories(DiskPath("子目录"));
  ASSERT_TRUE(CopyFileReplacing(PathOf("报告.pdf"), PathOf("子目录. \\..\\子目录\\.\\副本.pdf")));
  EXPECT_EQ(Content("子目录/副本.pdf"), "pdf");
  EXPECT_TRUE(FileExists(PathOf("子目录\\副本.pdf ")));

  // A trail byte of 0x5C inside a character is not a separator: 0x81 0x5C is 乗.
  ASSERT_TRUE(WriteWholeFile(Utf8(root_) + "\\\x81\x5C.txt", {&bytes}));
  EXPECT_TRUE(fs::exists(DiskPath("乗.txt")));
}

TEST_F(FilesTest, ReadOnlyFileReadsAtAnyOffset) {
  Put("data.bin", "0123456789");
  fs::create_directories(DiskPath("folder"));
  EXPECT_EQ(OpenReadOnlyFile(PathOf("folder")), nullptr);
  EXPECT_EQ(OpenReadOnlyFile(PathOf("missing")), nullptr);
  EXPECT_EQ(OpenReadOnlyFile(""), nullptr);
  const auto file = OpenReadOnlyFile(PathOf("data.bin"));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Size(), 10u);
  unsigned char out[4];
  ASSERT_TRUE(file->ReadAt(6, out));
  EXPECT_EQ(std::string(out, out + 4), "6789");
  EXPECT_FALSE(file->ReadAt(7, out));
}

// What POSIX alone has: named pipes, links, modes, unnamed files and the kernel's copy.
#if !defined(_WIN32)

// A named pipe given as a workbook or a log must not hang the program: opening one for reading
// waited for a writer forever.
TEST_F(FilesTest, ANamedPipeIsRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo(DiskPath("pipe").c_str(), 0600), 0);
  EXPECT_TRUE(ReadWholeFile(PathOf("pipe")).empty());
  EXPECT_EQ(OpenReadOnlyFile(PathOf("pipe")), nullptr);
  const unsigned char line[] = {'a', '\r', '\n'};
  EXPECT_FALSE(AppendToFile(PathOf("pipe"), line));
}

// The log is appended to only as a regular file of its own name: a link there (to a script, to
// nothing yet, to a folder) is refused rather than followed, and nothing is written or made.
TEST_F(FilesTest, AppendToFileWritesOnlyARegularFileNeverThroughALink) {
  const std::string line = "a.txt\r\n";
  const auto bytes = std::span(reinterpret_cast<const unsigned char*>(line.data()), line.size());
  Put("script.sh", "#!/bin/sh\n");
  fs::create_directories(DiskPath("folder"));
  const struct {
    const char* what;
    const char* link;
    const char* to;
  } cases[] = {
      {"a link to a file", "log.txt", "script.sh"},
      {"a link to nothing yet", "log.txt", "made.sh"},
      {"a link to a folder", "log.txt", "folder"},
      {"a link under another letter case", "LOG.TXT", "script.sh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_symlink(DiskPath(c.to), DiskPath(c.link));
    EXPECT_FALSE(AppendToFile(PathOf("log.txt"), bytes));
    EXPECT_EQ(Content("script.sh"), "#!/bin/sh\n");
    EXPECT_FALSE(fs::exists(DiskPath("made.sh")));
    EXPECT_TRUE(fs::is_empty(DiskPath("folder")));
    fs::remove(DiskPath(c.link));
  }
}

TEST_F(FilesTest, SameFileComparesWhatThePathsReachNotHowTheyAreSpelt) {
  Put("dir/a.txt", "a");
  Put("dir/b.txt", "b");
  fs::create_directory_symlink(".", DiskPath("dir/loop"));
  fs::create_hard_link(DiskPath("dir/a.txt"), DiskPath("dir/hard.txt"));
  const struct {
    Text a, b;
    bool same;
  } cases[] = {
      {PathOf("dir\\a.txt"), PathOf("dir\\a.txt"), true},
      {PathOf("dir\\a.txt"), PathOf("dir\\loop\\a.txt"), true},
      {PathOf("dir\\loop"), PathOf("dir"), true},
      {PathOf("dir\\LOOP\\loop\\."), PathOf("DIR"), true},  // found ignoring letter case
      {PathOf("dir\\a.txt"), PathOf("dir\\hard.txt"), true},
      {PathOf("dir\\a.txt"), PathOf("dir\\b.txt"), false},
      {PathOf("dir\\a.txt"), PathOf("dir\\missing.txt"), false},
      {PathOf("dir\\missing.txt"), PathOf("dir\\missing.txt"), false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " | " + c.b);
    EXPECT_EQ(SameFile(c.a, c.b), c.same);
  }
}

TEST_F(FilesTest, CopyReplacesTheTargetAndKeepsTimeAndMode) {
  const struct timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
  Put("dst/a.txt", std::string(5000, 'o'));
  // 0666 is more than the usual creation mask lets a new file have.
  for (const mode_t mode : {0640u, 0666u, 0400u}) {
    for (const char* target : {"dst/a.txt", "dst/new.txt"}) {
      SCOPED_TRACE(testing::Message() << target << " mode " << std::oct << mode);
      fs::remove(DiskPath("src/a.txt"));
      Put("src/a.txt", "source bytes");
      ASSERT_EQ(::chmod(DiskPath("src/a.txt").c_str(), mode), 0);
      ASSERT_EQ(::utimensat(AT_FDCWD, DiskPath("src/a.txt").c_str(), times, 0), 0);
      ASSERT_TRUE(CopyFileReplacing(PathOf("src\\a.txt"), PathOf(target)));
      EXPECT_EQ(Content(target), "source bytes");
      struct stat info {};
      ASSERT_EQ(::stat(DiskPath(target).c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, mode);
      EXPECT_EQ(info.st_mtim.tv_sec, 1200000000);
      EXPECT_EQ(info.st_mtim.tv_nsec, 987654321);
      ASSERT_EQ(::chmod(DiskPath(target).c_str(), 0644), 0);  // so that the next round may replace it
    }
  }
  Put("src/empty.txt", "");
  ASSERT_TRUE(CopyFileReplacing(PathOf("src\\empty.txt"), PathOf("dst\\a.txt")));
  EXPECT_EQ(Content("dst/a.txt"), "");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"dst", "dst/a.txt", "dst/new.txt", "src", "src/a.txt",
                                                 "src/empty.txt"}));
}

std::string shrinkingSource;

// A copy goes to an unnamed file that gets the target's name only when complete, or, where the
// file system has no unnamed files, to a named temporary file. Cut off, a copy over an existing
// file leaves the old target and a copy to a new name no file; neither leaves a temporary file.
TEST_F(FilesTest, ACopyCutOffLeavesTheOldTargetOrNoFileAndNoTemporaryFile) {
  Put("src/a.txt", std::string(100, 's'));
  const struct {
    const char* fault;
    void (*inject)(FileSystemCalls&);
    bool overExisting;  // the fault can strike a copy over an existing file
    bool toNewName;     // … and a copy to a new name
    bool unnamedOnly;   // … only where the copy goes to an unnamed file
  } cases[] = {
      {"stopped after the first chunk",
       [](FileSystemCalls& calls) {
         // A small chunk, so that the copy is still in flight when the stop comes.
         calls.copyFileRange = [](int from, int to, std::size_t) {
           stopRequested = true;
           return RealFileSystemCalls().copyFileRange(from, to, 10);
         };
       },
       true, true, false},
      {"kernel copy fails",
       [](FileSystemCalls& calls) {
         calls.copyFileRange = [](int, int, std::size_t) -> ssize_t {
           errno = EIO;
           return -1;
         };
       },
       true, true, false},
      {"buffered copy fails",
       [](FileSystemCalls& calls) {
         calls.copyFileRange = [](int, int, std::size_t) -> ssize_t {
           errno = EXDEV;
           return -1;
         };
         calls.write = [](int, const void*, std::size_t) -> ssize_t {
           errno = ENOSPC;
           return -1;
         };
       },
       true, true, false},
      {"the source gets shorter",
       [](FileSystemCalls& calls) {
         calls.copyFileRange = [](int from, int to, std::size_t size) {
           (void)::truncate(shrinkingSource.c_str(), 40);
           return RealFileSystemCalls().copyFileRange(from, to, size);
         };
       },
       true, true, false},
      {"rename fails",
       [](FileSystemCalls& calls) {
         calls.rename = [](const char*, const char*) {
           errno = EIO;
           return -1;
         };
       },
       true, false, false},
      {"linking the copy in fails",
       [](FileSystemCalls& calls) {
         calls.link = [](int, const char*) {
           errno = EIO;
           return -1;
         };
       },
       true, true, true},
      {"every temporary name is taken",
       [](FileSystemCalls& calls) {
         calls.link = [](int descriptor, const char* to) {
           if (std::string_view(to).find(".morvane-") == std::string_view::npos)
             return RealFileSystemCalls().link(descriptor, to);
           errno = EEXIST;
           return -1;
         };
       },
       true, false, true},
  };
  for (const bool unnamedFiles : {true, false}) {
    const auto copyWith = [&](void (*inject)(FileSystemCalls&), const char* target) {
      stopRequested = false;
      Put("src/a.txt", std::string(100, 's'));
      ScopedFileSystemCalls restore;
      inject(fileSystemCalls);
      if (!unnamedFiles) {
        fileSystemCalls.open = [](const char* path, int flags, mode_t mode) {
          if ((flags & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;
            return -1;
          }
          return RealFileSystemCalls().open(path, flags, mode);
        };
      }
      return CopyFileReplacing(PathOf("src\\a.txt"), PathOf(target), &stopRequested);
    };
    for (const auto& c : cases) {
      if (c.unnamedOnly && !unnamedFiles) continue;
      SCOPED_TRACE(testing::Message() << c.fault << (unnamedFiles ? "" : ", no unnamed files"));
      shrinkingSource = DiskPath("src/a.txt").string();
      Put("dst/a.txt", "old target");
      if (c.overExisting) {
        EXPECT_FALSE(copyWith(c.inject, "dst\\a.txt"));
        EXPECT_EQ(Content("dst/a.txt"), "old target");
      }
      if (c.toNewName) {
        EXPECT_FALSE(copyWith(c.inject, "dst\\new.txt"));
      }
      EXPECT_EQ(Entries(), (std::vector<std::string>{"dst", "dst/a.txt", "src", "src/a.txt"}));
    }
    SCOPED_TRACE(unnamedFiles ? "no fault" : "no fault, no unnamed files");
    EXPECT_TRUE(copyWith([](FileSystemCalls&) {}, "dst\\a.txt"));
    EXPECT_TRUE(copyWith([](FileSystemCalls&) {}, "dst\\new.txt"));
    EXPECT_EQ(Content("dst/a.txt"), std::string(100, 's'));
    EXPECT_EQ(Content("dst/new.txt"), std::string(100, 's'));
    fs::remove(DiskPath("dst/new.txt"));
  }

  Put("dst/a.txt", "old target");
  stopRequested = true;
  EXPECT_FALSE(CopyFileReplacing(PathOf("src\\a.txt"), PathOf("dst\\a.txt"), &stopRequested));
  EXPECT_EQ(Content("dst/a.txt"), "old target");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"dst", "dst/a.txt", "src", "src/a.txt"}));
}

// A source written to while it is copied is copied at its size when opened, both ways of copying.
TEST_F(FilesTest, AGrowingSourceIsCopiedAtItsSizeWhenOpened) {
  for (const bool kernelCopy : {true, false}) {
    SCOPED_TRACE(kernelCopy ? "kernel copy" : "read and write");
    Put("src/a.txt", std::string(100, 's'));
    shrinkingSource = DiskPath("src/a.txt").string();
    ScopedFileSystemCalls restore;
    if (kernelCopy) {
      fileSystemCalls.copyFileRange = [](int from, int to, std::size_t size) {
        std::ofstream(shrinkingSource, std::ios::app) << "grown";
        return RealFileSystemCalls().copyFileRange(from, to, size);
      };
    } else {
      fileSystemCalls.copyFileRange = [](int, int, std::size_t) -> ssize_t {
        errno = EXDEV;
        std::ofstream(shrinkingSource, std::ios::app) << "grown";
        return -1;
      };
    }
    EXPECT_TRUE(CopyFileReplacing(PathOf("src\\a.txt"), PathOf("dst.txt")));
    EXPECT_EQ(Content("dst.txt"), std::string(100, 's'));
  }
}

TEST_F(FilesTest, CopyFallsBackToReadAndWriteAcrossFileSystems) {
  const std::string content(3 << 20, 'z');
  Put("src/big.bin", content);
  ScopedFileSystemCalls restore;
  fileSystemCalls.copyFileRange = [](int, int, std::size_t) -> ssize_t {
    errno = EXDEV;
    return -1;
  };
  ASSERT_TRUE(CopyFileReplacing(PathOf("src\\big.bin"), PathOf("copy.bin")));
  EXPECT_EQ(Content("copy.bin"), content);
}

#endif

}  // namespace
}  // namespace morvane
