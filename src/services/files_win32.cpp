// File services on Win32: wide-character calls, paths converted from texts at the boundary.
#include <windows.h>

#include <atomic>
#include <climits>
#include <mutex>
#include <optional>
#include <string>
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
// and so is every code not listed.
constexpr struct {
  DWORD error;
  bool transient;
} kFailureClasses[] = {
    {ERROR_NETNAME_DELETED, true},   {ERROR_UNEXP_NET_ERR, true},
    {ERROR_SEM_TIMEOUT, true},       {ERROR_NETWORK_BUSY, true},
    {ERROR_BAD_NET_RESP, true},      {ERROR_BAD_NETPATH, true},
    {ERROR_REM_NOT_LIST, true},      {ERROR_DEV_NOT_EXIST, true},
    {ERROR_VC_DISCONNECTED, true},   {ERROR_NETWORK_UNREACHABLE, true},
    {ERROR_HOST_UNREACHABLE, true},  {ERROR_CONNECTION_ABORTED, true},
    {ERROR_TIMEOUT, true},           {ERROR_IO_DEVICE, true},
    {ERROR_SHARING_VIOLATION, true}, {ERROR_LOCK_VIOLATION, true},
    {ERROR_FILE_NOT_FOUND, false},   {ERROR_PATH_NOT_FOUND, false},
    {ERROR_ACCESS_DENIED, false},    {ERROR_INVALID_NAME, false},
    {ERROR_BAD_PATHNAME, false},     {ERROR_FILENAME_EXCED_RANGE, false},
    {ERROR_DIRECTORY, false},        {ERROR_DISK_FULL, false},
    {ERROR_HANDLE_DISK_FULL, false}, {ERROR_WRITE_PROTECT, false},
    {ERROR_FILE_EXISTS, false},
};

// The copy's failure, sorted by the error the failing call left as the last error.
CopyResult CopyFailure() {
  const DWORD error = GetLastError();
  for (const auto& entry : kFailureClasses) {
    if (entry.error == error) return {entry.transient ? CopyResult::failedTransiently : CopyResult::failed};
  }
  return {CopyResult::failed};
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

// Each failure is sorted by the last error its failing call left, kept through the clean-up.
CopyResult CopyFileReplacing(const Text& source, const Text& target, const std::atomic<bool>* stop,
                             FolderListings*, Leftovers* leftovers, PartialCopy*) {
  const auto from = SystemPath(source);
  const auto to = SystemPath(target);
  if (!from || !to) return {};
  if (stop && stop->load()) return {};
  const std::wstring temporary = TemporaryPathBeside(*to);
  CopyWatch watch{stop, std::nullopt};
  if (!fileSystemCalls.copyFileEx(from->c_str(), temporary.c_str(), &CopyProgress, &watch)) {
    RemoveTemporary(temporary, leftovers);
    return CopyFailure();
  }
  if ((stop && stop->load()) || !CopiedWhole(temporary, watch)) {
    RemoveTemporary(temporary, leftovers);
    return {};
  }
  if (!ReplaceWith(temporary, *to, leftovers)) return CopyFailure();
  return {CopyResult::copied};
}

struct PartialCopy::Kept {};

PartialCopy::PartialCopy() : kept_(std::make_unique<Kept>()) {}
PartialCopy::~PartialCopy() = default;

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
