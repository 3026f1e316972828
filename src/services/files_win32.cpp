// File services on Win32: wide-character calls, paths converted from texts at the boundary.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/files.h"
#include "services/files_testing.h"
#include "services/paths.h"
#include "services/text_encoding.h"

namespace morvane {

namespace {

HANDLE RealCreateFile(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  return CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
}
BOOL RealReadFile(HANDLE file, void* buffer, DWORD size, DWORD* got, OVERLAPPED* at) {
  return ReadFile(file, buffer, size, got, at);
}
BOOL RealWriteFile(HANDLE file, const void* buffer, DWORD size, DWORD* written) {
  return WriteFile(file, buffer, size, written, nullptr);
}
BOOL RealCopyFileEx(const wchar_t* from, const wchar_t* to, LPPROGRESS_ROUTINE progress, void* data) {
  BOOL cancel = FALSE;
  return CopyFileExW(from, to, progress, data, &cancel, COPY_FILE_FAIL_IF_EXISTS);
}
BOOL RealFlushFileBuffers(HANDLE file) { return FlushFileBuffers(file); }
BOOL RealMoveFileEx(const wchar_t* from, const wchar_t* to) {
  return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

BOOL RealGetFileAttributesEx(const wchar_t* path, WIN32_FILE_ATTRIBUTE_DATA* data) {
  return GetFileAttributesExW(path, GetFileExInfoStandard, data);
}

}  // namespace

FileSystemCalls RealFileSystemCalls() {
  return {&RealCreateFile, &RealReadFile,         &RealWriteFile,  &RealCopyFileEx,
          &RealFlushFileBuffers, &RealMoveFileEx, &RealGetFileAttributesEx};
}

FileSystemCalls fileSystemCalls = RealFileSystemCalls();

struct Leftovers::Paths {
  mutable std::mutex mutex;
  std::vector<std::wstring> paths;
};

Leftovers::Leftovers() : paths_(std::make_unique<Paths>()) {}
Leftovers::~Leftovers() = default;

bool Leftovers::Empty() const {
  std::lock_guard lock(paths_->mutex);
  return paths_->paths.empty();
}

namespace {

// The process's current folder, of any length; empty when it cannot be had.
std::u16string CurrentFolder() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return {};
  std::wstring folder(size, L'\0');
  const DWORD length = GetCurrentDirectoryW(size, folder.data());
  if (length == 0 || length >= size) return {};
  return std::u16string(folder.begin(), folder.begin() + length);
}

// The full path in the "\\?\" form, which no length limit applies to; Windows' own reading of a
// path (trailing spaces and dots, "/", "." and "..") is applied first, so every name means what
// it means without the form. Nothing when the path is empty or not valid GB18030: such a
// path names no file.
std::optional<std::wstring> SystemPath(const Text& path) {
  if (path.empty()) return std::nullopt;
  auto wide = Utf16FromText(path);
  if (!wide) return std::nullopt;
  const std::u16string full = WindowsLongPath(*wide, CurrentFolder());
  if (full.empty()) return std::nullopt;
  return std::wstring(full.begin(), full.end());
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  // Closes now, reporting whether the close worked.
  bool Close() {
    const bool ok = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE handle_;
};

// A name for a temporary file in the target's own folder, so the final rename stays on one volume.
std::wstring TemporaryPathBeside(const std::wstring& target) {
  static std::atomic<unsigned> counter{0};
  std::wstring folder(CutSystemPath(std::wstring_view(target), L'\\').folder);
  if (!folder.empty()) folder += L'\\';
  return folder + L"~morvane-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(GetCurrentThreadId()) + L"-" + std::to_wstring(counter.fetch_add(1)) + L".tmp";
}

CopyResult CopyFailure();

// Removes a temporary file that will not replace its target; one whose removal fails as calls
// to an absent share fail is kept in leftovers, if given, to be removed again. One copied from a
// read-only source is read-only too, which DeleteFileW refuses. The last error stays as it was.
void RemoveTemporary(const std::wstring& temporary, Leftovers* leftovers = nullptr) {
  const DWORD error = GetLastError();
  bool removed = DeleteFileW(temporary.c_str());
  if (!removed && GetLastError() == ERROR_ACCESS_DENIED) {
    SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
    removed = DeleteFileW(temporary.c_str());
  }
  if (!removed && leftovers && CopyFailure().outcome == CopyResult::failedTransiently) {
    std::lock_guard lock(leftovers->paths().mutex);
    leftovers->paths().paths.push_back(temporary);
  }
  SetLastError(error);
}

// Puts the temporary file in place of the target, or removes it; the last error stays the
// failure's. A read-only target is refused as Windows refuses it, also where the rename would
// replace it (Wine run by root did).
bool ReplaceWith(const std::wstring& temporary, const std::wstring& target, Leftovers* leftovers = nullptr) {
  WIN32_FILE_ATTRIBUTE_DATA existing{};
  if (GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &existing) &&
      (existing.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
  } else if (fileSystemCalls.moveFileEx(temporary.c_str(), target.c_str())) {
    return true;
  }
  RemoveTemporary(temporary, leftovers);
  return false;
}

// The failures a later try may not meet: a share's own troubles and the sharing and lock
// violations another program (often a virus scanner) causes for a moment. The rest are for good,
// and so is every code not listed. Each code also gives the reason the list shows.
using Reason = FailureReason;
constexpr struct {
  DWORD error;
  bool transient;
  FailureReason reason;
} kFailureClasses[] = {
    {ERROR_NETNAME_DELETED, true, Reason::shareAway},    {ERROR_UNEXP_NET_ERR, true, Reason::shareAway},
    {ERROR_SEM_TIMEOUT, true, Reason::shareAway},        {ERROR_NETWORK_BUSY, true, Reason::shareAway},
    {ERROR_BAD_NET_RESP, true, Reason::shareAway},       {ERROR_BAD_NETPATH, true, Reason::shareAway},
    {ERROR_REM_NOT_LIST, true, Reason::shareAway},       {ERROR_DEV_NOT_EXIST, true, Reason::shareAway},
    {ERROR_VC_DISCONNECTED, true, Reason::shareAway},    {ERROR_NETWORK_UNREACHABLE, true, Reason::shareAway},
    {ERROR_HOST_UNREACHABLE, true, Reason::shareAway},   {ERROR_CONNECTION_ABORTED, true, Reason::shareAway},
    {ERROR_TIMEOUT, true, Reason::shareAway},            {ERROR_IO_DEVICE, true, Reason::shareAway},
    {ERROR_SHARING_VIOLATION, true, Reason::inUse},      {ERROR_LOCK_VIOLATION, true, Reason::inUse},
    {ERROR_FILE_NOT_FOUND, false, Reason::missing},      {ERROR_PATH_NOT_FOUND, false, Reason::missing},
    {ERROR_ACCESS_DENIED, false, Reason::denied},        {ERROR_INVALID_NAME, false, Reason::badName},
    {ERROR_BAD_PATHNAME, false, Reason::badName},        {ERROR_FILENAME_EXCED_RANGE, false, Reason::badName},
    {ERROR_DIRECTORY, false, Reason::folder},            {ERROR_DISK_FULL, false, Reason::full},
    {ERROR_HANDLE_DISK_FULL, false, Reason::full},       {ERROR_WRITE_PROTECT, false, Reason::readOnly},
    {ERROR_FILE_EXISTS, false, Reason::other},
};

// The copy's failure, sorted by the error the failing call left as the last error.
CopyResult CopyFailure() {
  const DWORD error = GetLastError();
  for (const auto& entry : kFailureClasses) {
    if (entry.error == error)
      return {entry.transient ? CopyResult::failedTransiently : CopyResult::failed, entry.reason};
  }
  return {CopyResult::failed, Reason::other};
}

// What the progress routine of one copy knows: the stop flag, and the source's size when opened.
struct CopyWatch {
  const std::atomic<bool>* stop;
  std::optional<LONGLONG> sourceSize;
};

DWORD CALLBACK CopyProgress(LARGE_INTEGER totalSize, LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD,
                            HANDLE, HANDLE, LPVOID data) {
  auto* watch = static_cast<CopyWatch*>(data);
  if (!watch->sourceSize) watch->sourceSize = totalSize.QuadPart;
  return watch->stop && watch->stop->load() ? PROGRESS_CANCEL : PROGRESS_CONTINUE;
}

// A source that shrank during the copy leaves a copy shorter than the file was when opened.
bool CopiedWhole(const std::wstring& copy, const CopyWatch& watch) {
  if (!watch.sourceSize) return true;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(copy.c_str(), GetFileExInfoStandard, &data)) return false;
  const LONGLONG size = (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return size >= *watch.sourceSize;
}

bool IsRegularFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information{};
  return GetFileInformationByHandle(file, &information) &&
         (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// The volume and index of a file or folder, following links as any open does.
bool Identify(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& information) {
  Handle file(fileSystemCalls.createFile(path.c_str(), 0,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  return file.valid() && GetFileInformationByHandle(file.get(), &information);
}

// A source that could not be copied: a folder is refused as a file that may not be read is, and
// the user is told which it was. The failing call's last error is the one sorted otherwise.
CopyResult SourceFailure(const std::wstring& from) {
  const DWORD error = GetLastError();
  WIN32_FILE_ATTRIBUTE_DATA source{};
  const bool folder = error == ERROR_ACCESS_DENIED &&
                      GetFileAttributesExW(from.c_str(), GetFileExInfoStandard, &source) &&
                      (source.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  SetLastError(folder ? ERROR_DIRECTORY : error);
  return CopyFailure();
}

// A temporary file beside its target, open for writing; closed and removed when destroyed unless
// it went in place of the target.
class OpenTemporary {
 public:
  OpenTemporary(std::wstring path, HANDLE handle, Leftovers* leftovers)
      : path_(std::move(path)), handle_(handle), leftovers_(leftovers) {}
  ~OpenTemporary() {
    if (path_.empty()) return;
    const DWORD error = GetLastError();
    if (handle_.valid()) handle_.Close();
    SetLastError(error);
    RemoveTemporary(path_, leftovers_);
  }
  OpenTemporary(const OpenTemporary&) = delete;
  OpenTemporary& operator=(const OpenTemporary&) = delete;

  HANDLE get() const { return handle_.get(); }

  // Closes the file, gives it the attributes and puts it in place of the target; removed when
  // that fails. A read-only copy is made so only once written, as CopyFileExW makes it.
  bool Replace(const std::wstring& target, DWORD attributes) {
    const std::wstring path = std::exchange(path_, std::wstring());
    if (!handle_.Close()) {
      RemoveTemporary(path, leftovers_);
      return false;
    }
    (void)SetFileAttributesW(path.c_str(), attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL);
    return ReplaceWith(path, target, leftovers_);
  }

 private:
  std::wstring path_;
  Handle handle_;
  Leftovers* leftovers_;
};

class Win32File : public ReadOnlyFile {
 public:
  Win32File(HANDLE handle, uint64_t size) : handle_(handle), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, std::span<unsigned char> out) const override {
    std::size_t done = 0;
    while (done < out.size()) {
      OVERLAPPED at{};
      const uint64_t position = offset + done;
      at.Offset = static_cast<DWORD>(position);
      at.OffsetHigh = static_cast<DWORD>(position >> 32);
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
      DWORD got = 0;
      if (!fileSystemCalls.readFile(handle_.get(), out.data() + done, want, &got, &at) || got == 0)
        return false;
      done += got;
    }
    return true;
  }

 private:
  Handle handle_;
  uint64_t size_;
};

}  // namespace

// What the row's tries copied by hand wrote: its temporary file, still open, the target it is
// for and the source as it was then (volume, file index, size and last write). After a try that
// failed in a way that may pass, the row's later tries copy by hand, the one copy that can go on
// from a byte count: CopyFileExW removes what it wrote when it fails.
struct PartialCopy::Kept {
  bool byHand = false;
  std::optional<OpenTemporary> file;
  std::wstring target;
  BY_HANDLE_FILE_INFORMATION source{};
  uint64_t done = 0;

  // The same source file, unchanged, for the same target. A file index a share does not keep
  // (zero) still compares equal; size and time then tell a changed file.
  bool Fits(const BY_HANDLE_FILE_INFORMATION& now, const std::wstring& to) const {
    return file && target == to && source.dwVolumeSerialNumber == now.dwVolumeSerialNumber &&
           source.nFileIndexHigh == now.nFileIndexHigh && source.nFileIndexLow == now.nFileIndexLow &&
           source.nFileSizeHigh == now.nFileSizeHigh && source.nFileSizeLow == now.nFileSizeLow &&
           source.ftLastWriteTime.dwLowDateTime == now.ftLastWriteTime.dwLowDateTime &&
           source.ftLastWriteTime.dwHighDateTime == now.ftLastWriteTime.dwHighDateTime;
  }
  // Removes the file, through leftovers where its share is away; the last error stays.
  void Drop() {
    file.reset();
    done = 0;
  }
};

namespace {

constexpr DWORD kHandCopyChunk = 1u << 20;

// The attributes CopyFileExW gives a copy from its source; those of what the file is (a folder,
// compressed, sparse) are the file system's to set.
constexpr DWORD kCopiedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// One try by reading and writing, from where the row's last try stopped when the source is the
// same file, unchanged: what it wrote is kept for the next try when it fails in a way that may
// pass, and removed when it fails otherwise or is stopped. The copy gets the content, the last
// write time and the attributes; not the named streams and extended attributes CopyFileExW
// also copies, which a retried file has to do without.
CopyResult CopyByHand(const std::wstring& from, const std::wstring& to, const std::atomic<bool>* stop,
                      Leftovers* leftovers, PartialCopy::Kept& kept) {
  const auto fail = [&](const CopyResult& failure) {
    if (failure.outcome != CopyResult::failedTransiently) kept.Drop();
    return failure;
  };
  // Others may go on reading, not writing.
  const Handle source(fileSystemCalls.createFile(from.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                                                 FILE_FLAG_SEQUENTIAL_SCAN));
  if (!source.valid()) return fail(SourceFailure(from));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(source.get(), &info)) return fail(CopyFailure());
  if (!kept.Fits(info, to)) {
    kept.Drop();
    std::wstring temporary = TemporaryPathBeside(to);
    const HANDLE made =
        fileSystemCalls.createFile(temporary.c_str(), GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (made == INVALID_HANDLE_VALUE) return CopyFailure();
    kept.file.emplace(std::move(temporary), made, leftovers);
    kept.target = to;
    kept.source = info;
  }
  const HANDLE copy = kept.file->get();
  // A write cut short by the failure may have left bytes past those counted.
  LARGE_INTEGER start{};
  start.QuadPart = static_cast<LONGLONG>(kept.done);
  if (!SetFilePointerEx(copy, start, nullptr, FILE_BEGIN) || !SetEndOfFile(copy)) return fail(CopyFailure());
  const uint64_t size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  std::unique_ptr<unsigned char[]> buffer;
  if (kept.done < size) {
    buffer.reset(new (std::nothrow) unsigned char[kHandCopyChunk]);
    if (!buffer) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return fail(CopyFailure());
    }
  }
  while (kept.done < size) {
    if (stop && stop->load()) {
      kept.Drop();
      return {};
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(kept.done);
    at.OffsetHigh = static_cast<DWORD>(kept.done >> 32);
    const DWORD want = static_cast<DWORD>(std::min<uint64_t>(size - kept.done, kHandCopyChunk));
    DWORD got = 0;
    if (!fileSystemCalls.readFile(source.get(), buffer.get(), want, &got, &at)) return fail(CopyFailure());
    // A source that got shorter: a cut-off copy is no copy, nor would a retry be.
    if (got == 0) {
      kept.Drop();
      return {};
    }
    DWORD written = 0;
    const BOOL wrote = fileSystemCalls.writeFile(copy, buffer.get(), got, &written);
    if (!wrote || written != got) {
      if (wrote) SetLastError(ERROR_DISK_FULL);
      return fail(CopyFailure());
    }
    kept.done += got;
  }
  // The time as CopyFileExW keeps it; a file system that cannot store it still gets the content.
  (void)SetFileTime(copy, nullptr, nullptr, &info.ftLastWriteTime);
  if (!fileSystemCalls.flushFileBuffers(copy)) return fail(CopyFailure());
  if (stop && stop->load()) {
    kept.Drop();
    return {};
  }
  const bool placed = kept.file->Replace(to, info.dwFileAttributes & kCopiedAttributes);
  const CopyResult result = placed ? CopyResult{CopyResult::copied, Reason::none} : CopyFailure();
  kept.Drop();
  return result;
}

}  // namespace

// Each failure is sorted by the last error its failing call left, kept through the clean-up.
CopyResult CopyFileReplacing(const Text& source, const Text& target, const std::atomic<bool>* stop,
                             FolderListings*, Leftovers* leftovers, PartialCopy* partial) {
  const auto from = SystemPath(source);
  const auto to = SystemPath(target);
  if (!from || !to) return {};
  if (stop && stop->load()) return {};
  if (partial && partial->kept().byHand) return CopyByHand(*from, *to, stop, leftovers, partial->kept());
  const std::wstring temporary = TemporaryPathBeside(*to);
  CopyWatch watch{stop, std::nullopt};
  if (!fileSystemCalls.copyFileEx(from->c_str(), temporary.c_str(), &CopyProgress, &watch)) {
    RemoveTemporary(temporary, leftovers);
    const CopyResult failure = SourceFailure(*from);
    if (partial && failure.outcome == CopyResult::failedTransiently) partial->kept().byHand = true;
    return failure;
  }
  if ((stop && stop->load()) || !CopiedWhole(temporary, watch)) {
    RemoveTemporary(temporary, leftovers);
    return {};
  }
  if (!ReplaceWith(temporary, *to, leftovers)) return CopyFailure();
  return {CopyResult::copied, Reason::none};
}

PartialCopy::PartialCopy() : kept_(std::make_unique<Kept>()) {}
PartialCopy::~PartialCopy() = default;
uint64_t PartialCopy::BytesKept() const { return kept_->file ? kept_->done : 0; }

void Leftovers::RemoveAgain() {
  std::vector<std::wstring> paths;
  {
    std::lock_guard lock(paths_->mutex);
    paths.swap(paths_->paths);
  }
  for (const std::wstring& path : paths) RemoveTemporary(path, this);
}

bool FolderAnswers(const Text& folder) {
  const auto wide = SystemPath(folder);
  if (!wide) return true;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  SetLastError(ERROR_SUCCESS);
  if (fileSystemCalls.getFileAttributesEx(wide->c_str(), &data)) return true;
  return CopyFailure().outcome != CopyResult::failedTransiently;
}

bool FileExists(const Text& path) {
  const auto wide = SystemPath(path);
  if (!wide) return false;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(wide->c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

ByteRun ReadWholeFile(const Text& path) {
  const auto wide = SystemPath(path);
  if (!wide) return {};
  // Others may go on reading, not writing.
  Handle file(fileSystemCalls.createFile(wide->c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL));
  if (!file.valid()) return {};
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0 || size.QuadPart > INT32_MAX) return {};
  ByteRun bytes;
  try {
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
  } catch (const std::bad_alloc&) {
    return {};
  }
  DWORD got = 0;
  if (!fileSystemCalls.readFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr))
    return {};
  bytes.resize(got);
  return bytes;
}

bool WriteWholeFile(const Text& path, std::initializer_list<const ByteRun*> runs) {
  const auto wide = SystemPath(path);
  if (!wide) return false;
  const std::wstring temporary = TemporaryPathBeside(*wide);
  {
    Handle file(
        fileSystemCalls.createFile(temporary.c_str(), GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL));
    if (!file.valid()) return false;
    bool ok = true;
    for (const ByteRun* run : runs) {
      if (!ok || !run || run->empty()) continue;
      DWORD written = 0;
      ok = run->size() <= INT32_MAX &&
           fileSystemCalls.writeFile(file.get(), run->data(), static_cast<DWORD>(run->size()), &written) &&
           written == run->size();
    }
    ok = ok && fileSystemCalls.flushFileBuffers(file.get());
    if (!file.Close() || !ok) {
      DeleteFileW(temporary.c_str());
      return false;
    }
  }
  return ReplaceWith(temporary, *wide);
}

CopyResult AppendToFile(const Text& path, std::span<const unsigned char> bytes) {
  const auto wide = SystemPath(path);
  if (!wide) return {};
  if (bytes.size() > (1u << 30)) return {};
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the end, whatever else writes
  // the file.
  // A link or junction of the log's name is opened itself, and refused, rather than followed to
  // wherever it points.
  Handle file(fileSystemCalls.createFile(wide->c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ, OPEN_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT));
  if (!file.valid()) return CopyFailure();
  LARGE_INTEGER before{};
  if (!IsRegularFile(file.get())) return {};
  if (!GetFileSizeEx(file.get(), &before)) return CopyFailure();
  // One write, so that a line is never split by another writer's; one cut short (a full disk)
  // is taken back, so the next line does not start inside it.
  DWORD written = 0;
  const BOOL wrote =
      fileSystemCalls.writeFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written);
  if (wrote && written == bytes.size()) {
    if (fileSystemCalls.flushFileBuffers(file.get()) && file.Close()) return {CopyResult::copied};
    return CopyFailure();
  }
  const DWORD error = wrote ? ERROR_DISK_FULL : GetLastError();
  file.Close();
  if (written > 0) {
    Handle again(fileSystemCalls.createFile(wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL));
    if (again.valid() && SetFilePointerEx(again.get(), before, nullptr, FILE_BEGIN)) SetEndOfFile(again.get());
  }
  SetLastError(error);
  return CopyFailure();
}

bool SameFile(const Text& a, const Text& b) {
  const auto first = SystemPath(a);
  const auto second = SystemPath(b);
  BY_HANDLE_FILE_INFORMATION one{}, other{};
  return first && second && Identify(*first, one) && Identify(*second, other) &&
         one.dwVolumeSerialNumber == other.dwVolumeSerialNumber && one.nFileIndexHigh == other.nFileIndexHigh &&
         one.nFileIndexLow == other.nFileIndexLow;
}

bool OnNetworkFileSystem(const Text& folder) {
  const auto wide = SystemPath(folder.empty() ? Text(".") : folder);
  if (!wide) return false;
  // A share is "\\?\UNC\server\share" in the long form; "\\.\" names a local device.
  if (wide->starts_with(L"\\\\?\\UNC\\")) return true;
  if (wide->starts_with(L"\\\\.\\")) return false;
  std::wstring root(wide->size() + 2, L'\0');
  if (!GetVolumePathNameW(wide->c_str(), root.data(), static_cast<DWORD>(root.size()))) return false;
  root.resize(root.find(L'\0'));
  // A drive's root in the long form, "\\?\C:\", is asked about as "C:\".
  if (root.starts_with(L"\\\\?\\") && !root.starts_with(L"\\\\?\\UNC\\")) root.erase(0, 4);
  return GetDriveTypeW(root.c_str()) == DRIVE_REMOTE;
}

std::unique_ptr<ReadOnlyFile> OpenReadOnlyFile(const Text& path) {
  const auto wide = SystemPath(path);
  if (!wide) return nullptr;
  const HANDLE handle = fileSystemCalls.createFile(wide->c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER size{};
  if (!IsRegularFile(handle) || !GetFileSizeEx(handle, &size)) {
    CloseHandle(handle);
    return nullptr;
  }
  return std::make_unique<Win32File>(handle, static_cast<uint64_t>(size.QuadPart));
}

}  // namespace morvane
