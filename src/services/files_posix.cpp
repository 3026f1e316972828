// File services on POSIX: code-page-936 paths become UTF-8, writes go through a temporary file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <vector>
#include <string>
#include <mutex>

#include "services/text_encoding.h"
#include "services/files.h"
#include "services/files_testing.h"
#include "services/name_lookup_posix.h"
#include "services/paths.h"

namespace morvane {

namespace {

int RealOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t RealRead(int descriptor, void* buffer, std::size_t size) { return ::read(descriptor, buffer, size); }
ssize_t RealWrite(int descriptor, const void* buffer, std::size_t size) {
  return ::write(descriptor, buffer, size);
}
ssize_t RealCopyFileRange(int from, int to, std::size_t size) {
  return ::copy_file_range(from, nullptr, to, nullptr, size, 0);
}
int RealFsync(int descriptor) { return ::fsync(descriptor); }
int RealRename(const char* from, const char* to) { return ::rename(from, to); }
int RealLink(int descriptor, const char* to) {
  // Linking the descriptor itself is the cheaper call but needs a capability most users lack;
  // its name under /proc works for everyone.
  static std::atomic<bool> linkDescriptor{true};
  if (linkDescriptor.load(std::memory_order_relaxed)) {
    if (::linkat(descriptor, "", AT_FDCWD, to, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT) return -1;
  }
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", descriptor);
  const int result = ::linkat(AT_FDCWD, path, AT_FDCWD, to, AT_SYMLINK_FOLLOW);
  if (result == 0) linkDescriptor.store(false, std::memory_order_relaxed);
  return result;
}

int RealStat(const char* path, struct stat* info) { return ::stat(path, info); }
int RealUnlink(const char* path) { return ::unlink(path); }
DIR* RealOpendir(const char* path) { return ::opendir(path); }
struct dirent* RealReaddir(DIR* directory) { return ::readdir(directory); }

}  // namespace

FileSystemCalls RealFileSystemCalls() {
  return {&RealOpen, &RealRead, &RealWrite,  &RealCopyFileRange, &RealFsync, &RealRename,
          &RealLink, &RealStat, &RealUnlink, &RealOpendir,       &RealReaddir};
}

FileSystemCalls fileSystemCalls = RealFileSystemCalls();

struct Leftovers::Paths {
  mutable std::mutex mutex;
  std::vector<std::string> paths;
};

Leftovers::Leftovers() : paths_(std::make_unique<Paths>()) {}
Leftovers::~Leftovers() = default;

bool Leftovers::Empty() const {
  std::lock_guard lock(paths_->mutex);
  return paths_->paths.empty();
}

namespace {

CopyResult CopyFailure();

// Removes a temporary file; one whose removal fails as calls to an absent share fail is kept in
// leftovers, if given, to be removed again. errno stays as it was.
void RemoveTemporary(const std::string& path, Leftovers* leftovers) {
  const int error = errno;
  if (fileSystemCalls.unlink(path.c_str()) != 0 && leftovers &&
      CopyFailure().outcome == CopyResult::failedTransiently) {
    std::lock_guard lock(leftovers->paths().mutex);
    leftovers->paths().paths.push_back(path);
  }
  errno = error;
}

}  // namespace

void Leftovers::RemoveAgain() {
  std::vector<std::string> paths;
  {
    std::lock_guard lock(paths_->mutex);
    paths.swap(paths_->paths);
  }
  for (const std::string& path : paths) RemoveTemporary(path, this);
}

namespace {

constexpr std::size_t kKernelCopyChunk = std::size_t{8} << 20;
constexpr std::size_t kBufferCopyChunk = std::size_t{1} << 20;

class Descriptor {
 public:
  explicit Descriptor(int descriptor = -1) : descriptor_(descriptor) {}
  ~Descriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  Descriptor(Descriptor&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = -1; }
  Descriptor& operator=(Descriptor&&) = delete;

  bool Valid() const { return descriptor_ >= 0; }
  int Get() const { return descriptor_; }
  // Closing can report a delayed write error, so writers look at it.
  bool Close() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor >= 0 && ::close(descriptor) == 0;
  }

 private:
  int descriptor_;
};

// The file system's name for a path text: UTF-8 with "/" between components, each read as
// Windows reads it. Nothing when the
// text is not valid GB18030.
std::optional<std::string> SystemPath(const Text& path) {
  const auto utf8 = Utf8FromText(path);
  if (!utf8) return std::nullopt;
  std::string result;
  result.reserve(utf8->size());
  std::size_t start = 0;
  while (true) {
    // In UTF-8, unlike GB18030, a "\" byte is always the character.
    const std::size_t end = utf8->find_first_of("\\/", start);
    result.append(WithoutTrailingSpacesAndDots(std::string_view(*utf8).substr(start, end - start)));
    if (end == std::string::npos) break;
    result += '/';
    start = end + 1;
  }
  return result;
}

// The folder of a system path; a name alone is in the current folder.
std::string SystemFolderOf(std::string_view path) {
  const std::string_view folder = CutSystemPath(path, '/').folder;
  return folder.empty() ? std::string(".") : std::string(folder);
}

bool WriteAll(int descriptor, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = fileSystemCalls.write(descriptor, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

uint64_t RandomNumber() {
  thread_local uint64_t state = [] {
    std::random_device device;
    return (uint64_t{device()} << 32) ^ device() ^ static_cast<uint64_t>(::getpid());
  }();
  // splitmix64
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

constexpr int kNameAttempts = 16;

// A fresh name for a temporary file in folder; taken names are tried again.
std::string TemporaryName(const std::string& folder) {
  char name[40];
  std::snprintf(name, sizeof name, ".morvane-%016llx.tmp", static_cast<unsigned long long>(RandomNumber()));
  return folder == "/" ? "/" + std::string(name) : folder + "/" + name;
}

// A new file beside the one it will replace; removed when destroyed unless it replaced it.
class TemporaryFile {
 public:
  // Nothing when no new file could be made in the folder.
  static std::optional<TemporaryFile> Create(const std::string& folder, mode_t mode,
                                             Leftovers* leftovers = nullptr) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      std::string path = TemporaryName(folder);
      const int descriptor =
          fileSystemCalls.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (descriptor >= 0) return TemporaryFile(std::move(path), descriptor, leftovers);
      if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
  }

  TemporaryFile(TemporaryFile&& other) noexcept
      : path_(std::move(other.path_)),
        descriptor_(std::move(other.descriptor_)),
        leftovers_(other.leftovers_),
        placed_(other.placed_) {
    other.placed_ = true;
  }
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  ~TemporaryFile() {
    if (placed_) return;
    descriptor_.Close();
    RemoveTemporary(path_, leftovers_);
  }

  int Get() const { return descriptor_.Get(); }

  // Closes the file and renames it over target.
  bool Replace(const std::string& target) {
    if (!descriptor_.Close()) return false;
    if (fileSystemCalls.rename(path_.c_str(), target.c_str()) != 0) return false;
    placed_ = true;
    return true;
  }

 private:
  TemporaryFile(std::string path, int descriptor, Leftovers* leftovers)
      : path_(std::move(path)), descriptor_(descriptor), leftovers_(leftovers) {}

  std::string path_;
  Descriptor descriptor_;
  Leftovers* leftovers_;
  bool placed_ = false;
};

// A file without a name in a folder (O_TMPFILE). Linked in under the target's name when complete,
// it changes the folder once where a named temporary file and its rename change it twice, and it
// vanishes by itself if the process dies first.
class UnnamedFile {
 public:
  // Nothing where the file system has no unnamed files, or where /proc, through which one is
  // named, is missing.
  static std::optional<UnnamedFile> Create(const std::string& folder, mode_t mode) {
    static const bool procMounted = ::access("/proc/self/fd", X_OK) == 0;
    if (!procMounted) return std::nullopt;
    Descriptor descriptor(fileSystemCalls.open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (!descriptor.Valid()) return std::nullopt;
    return UnnamedFile(std::move(descriptor));
  }

  int Get() const { return descriptor_.Get(); }

  // Gives the file the target's name; fails with EEXIST where the name is taken.
  bool Place(const std::string& target) {
    return fileSystemCalls.link(descriptor_.Get(), target.c_str()) == 0 && descriptor_.Close();
  }

  // Puts the file in place of the existing target: named first beside it, then renamed over it.
  bool Replace(const std::string& folder, const std::string& target, Leftovers* leftovers) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      const std::string temporary = TemporaryName(folder);
      if (fileSystemCalls.link(descriptor_.Get(), temporary.c_str()) != 0) {
        if (errno == EEXIST) continue;
        return false;
      }
      if (descriptor_.Close() && fileSystemCalls.rename(temporary.c_str(), target.c_str()) == 0) return true;
      RemoveTemporary(temporary, leftovers);
      return false;
    }
    return false;
  }

 private:
  explicit UnnamedFile(Descriptor descriptor) : descriptor_(std::move(descriptor)) {}
  Descriptor descriptor_;
};

// Windows refuses to replace a file the user may not write; renaming over it would not.
bool MayReplace(const std::string& target) { return ::access(target.c_str(), W_OK) == 0 || errno == ENOENT; }

// The process's file-creation mask, read without changing it; nothing where /proc lacks it.
std::optional<mode_t> CreationMask() {
  static const std::optional<mode_t> mask = []() -> std::optional<mode_t> {
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (!status) return std::nullopt;
    std::optional<mode_t> found;
    char line[256];
    unsigned int value = 0;
    while (std::fgets(line, sizeof line, status)) {
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        found = static_cast<mode_t>(value);
        break;
      }
    }
    std::fclose(status);
    return found;
  }();
  return mask;
}

// The failures a later try may not meet: a share's own troubles and another program's hold on a
// file. The rest are for good, and so is every code not listed and a failure with no code (0).
constexpr struct {
  int error;
  bool transient;
} kFailureClasses[] = {
    {EIO, true},        {ETIMEDOUT, true},    {ENETDOWN, true},  {ENETUNREACH, true},   {ENETRESET, true},
    {ECONNRESET, true}, {ECONNABORTED, true}, {EHOSTDOWN, true}, {EHOSTUNREACH, true},  {ESTALE, true},
    {ENOTCONN, true},   {EAGAIN, true},       {EBUSY, true},     {ENOENT, false},       {ENOTDIR, false},
    {EISDIR, false},    {EACCES, false},      {EPERM, false},    {ENAMETOOLONG, false}, {EINVAL, false},
    {EILSEQ, false},    {ELOOP, false},       {ENOSPC, false},   {EDQUOT, false},       {EFBIG, false},
    {EROFS, false},     {EEXIST, false},      {EXDEV, false},
};

// The copy's failure, sorted by the error the failing call left in errno.
CopyResult CopyFailure() {
  const int error = errno;
  for (const auto& entry : kFailureClasses) {
    if (entry.error == error) return {entry.transient ? CopyResult::failedTransiently : CopyResult::failed};
  }
  return {CopyResult::failed};
}

bool Stopped(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

// Copies from the descriptors' current offsets until done reaches size, in the kernel where the
// file systems allow it; done tells how far it got, also when it fails.
bool CopyContent(int from, int to, uint64_t size, const std::atomic<bool>* stop, uint64_t& done) {
  bool kernelCopy = true;
  std::unique_ptr<unsigned char[]> buffer;
  while (done < size) {
    if (Stopped(stop)) return false;
    const uint64_t left = size - done;
    if (kernelCopy) {
      const ssize_t copied = fileSystemCalls.copyFileRange(
          from, to, static_cast<std::size_t>(std::min<uint64_t>(left, kKernelCopyChunk)));
      if (copied > 0) {
        done += static_cast<uint64_t>(copied);
        continue;
      }
      // Some file systems end a kernel copy early; read() tells whether the source got shorter.
      if (copied == 0) {
        kernelCopy = false;
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) return false;
      // Not on these file systems: the offsets stand where the kernel left them.
      kernelCopy = false;
    }
    if (!buffer) buffer.reset(new (std::nothrow) unsigned char[kBufferCopyChunk]);
    if (!buffer) return false;
    const ssize_t got = fileSystemCalls.read(
        from, buffer.get(), static_cast<std::size_t>(std::min<uint64_t>(left, kBufferCopyChunk)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) {
      errno = 0;  // a source that got shorter: a cut-off copy is no copy, nor would a retry be
      return false;
    }
    if (!WriteAll(to, buffer.get(), static_cast<std::size_t>(got))) return false;
    done += static_cast<uint64_t>(got);
  }
  return true;
}

// "*" matches any run of characters and "?" one character; everything else matches itself.
bool MatchesPattern(std::string_view pattern, std::string_view name) {
  const auto characterLength = [&](std::size_t at) {
    std::size_t length = 1;
    while (at + length < name.size() && (static_cast<unsigned char>(name[at + length]) & 0xC0) == 0x80)
      ++length;
    return length;
  };
  std::size_t p = 0, n = 0;
  std::size_t starPattern = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starPattern = ++p;
      starName = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += characterLength(n);
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++p;
      ++n;
    } else if (starPattern != std::string_view::npos) {
      p = starPattern;
      starName += characterLength(starName);
      n = starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

class PosixFile : public ReadOnlyFile {
 public:
  PosixFile(Descriptor descriptor, uint64_t size) : descriptor_(std::move(descriptor)), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, std::span<unsigned char> out) const override {
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t got =
          ::pread(descriptor_.Get(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  Descriptor descriptor_;
  uint64_t size_;
};

Descriptor OpenRegularFile(const Text& path, struct stat& info, FolderListings* listings = nullptr) {
  if (path.empty()) return Descriptor();
  const auto systemPath = SystemPath(path);
  if (!systemPath) return Descriptor();
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  int opened = fileSystemCalls.open(systemPath->c_str(), kFlags, 0);
  if (opened < 0 && errno == ENOENT) {
    FolderListings ownListings;
    FolderListings& known = listings ? *listings : ownListings;
    // A path found in the job's listings that is gone was renamed meanwhile: found afresh once.
    for (int attempt = 0; attempt < 2 && opened < 0 && errno == ENOENT; ++attempt) {
      if (attempt > 0) ForgetListings(known);
      const auto found = FindExistingPath(*systemPath, known);
      if (!found) break;
      opened = fileSystemCalls.open(found->c_str(), kFlags, 0);
    }
  }
  Descriptor descriptor(opened);
  if (!descriptor.Valid() || ::fstat(descriptor.Get(), &info) != 0) return Descriptor();
  if (!S_ISREG(info.st_mode)) {
    errno = EISDIR;
    return Descriptor();
  }
  return descriptor;
}

// Copies the open source into the file `to`, from done on (the bytes an earlier try wrote there),
// and gives it the source's mode and times; done tells how far it got.
bool CopyInto(int from, const struct stat& info, int to, const std::atomic<bool>* stop, uint64_t& done) {
  if (done > 0 && (::lseek(from, static_cast<off_t>(done), SEEK_SET) < 0 ||
                   ::lseek(to, static_cast<off_t>(done), SEEK_SET) < 0 || ::ftruncate(to, static_cast<off_t>(done)) != 0))
    return false;
  if (!CopyContent(from, to, static_cast<uint64_t>(info.st_size), stop, done)) return false;
  // Mode and times are kept as the Windows copy keeps them; a file system that cannot store them
  // still gets the content. The creation mask usually takes nothing from the mode, saving a call.
  const mode_t mode = info.st_mode & 0777;
  const auto mask = CreationMask();
  if (!mask || (mode & *mask) != 0) (void)::fchmod(to, mode);
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  (void)::futimens(to, times);
  return true;
}

}  // namespace

namespace {

// Copies the open source to the target path, found as the lookup finds it. Fails with errno
// ENOENT when the target's folder is not there; errno is what the failing call left. With
// partial, a try goes on from what the last one kept, and keeps what it wrote when it fails in
// a way that may pass.
bool CopyToTarget(int from, const struct stat& info, const std::string& targetPath, const std::atomic<bool>* stop,
                  Leftovers* leftovers, PartialCopy* partial);

}  // namespace

// What a failed try wrote: its temporary file, still open, and the source as it was then.
struct PartialCopy::Kept {
  std::optional<UnnamedFile> unnamed;
  std::optional<TemporaryFile> named;
  std::string folder;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};
  uint64_t done = 0;

  // The same source file, unchanged, and the same folder for the copy.
  bool Fits(const struct stat& info, const std::string& targetFolder) const {
    return done > 0 && (unnamed || named) && folder == targetFolder && device == info.st_dev &&
           inode == info.st_ino && size == info.st_size && modified.tv_sec == info.st_mtim.tv_sec &&
           modified.tv_nsec == info.st_mtim.tv_nsec;
  }
  void Keep(const struct stat& info, const std::string& targetFolder, uint64_t written) {
    folder = targetFolder;
    device = info.st_dev;
    inode = info.st_ino;
    size = info.st_size;
    modified = info.st_mtim;
    done = written;
  }
};

PartialCopy::PartialCopy() : kept_(std::make_unique<Kept>()) {}
PartialCopy::~PartialCopy() = default;

namespace {

bool CopyToTarget(int from, const struct stat& info, const std::string& targetPath, const std::atomic<bool>* stop,
                  Leftovers* leftovers, PartialCopy* partial) {
  const mode_t mode = info.st_mode & 0777;
  const std::string folder = SystemFolderOf(targetPath);
  PartialCopy::Kept* kept = partial ? &partial->kept() : nullptr;
  std::optional<UnnamedFile> unnamed;
  std::optional<TemporaryFile> named;
  uint64_t done = 0;
  if (kept && kept->Fits(info, folder)) {
    if (kept->unnamed) unnamed.emplace(std::move(*kept->unnamed));
    if (kept->named) named.emplace(std::move(*kept->named));
    done = kept->done;
  }
  if (kept) {
    kept->unnamed.reset();
    kept->named.reset();  // a file kept for another source goes now
    kept->done = 0;
  }
  // What this try wrote stays for the next one where the failure may pass.
  const auto keep = [&](auto& file, auto& slot) {
    const int error = errno;
    if (kept && done > 0 && CopyFailure().outcome == CopyResult::failedTransiently) {
      slot.emplace(std::move(*file));
      kept->Keep(info, folder, done);
    }
    errno = error;
    return false;
  };
  // The copy gets the target's name only when complete. Most targets are new, so linking it in
  // is tried first: it fails where the name is taken, which spares looking beforehand.
  if (!named && !unnamed) {
    if (auto made = UnnamedFile::Create(folder, mode)) unnamed.emplace(std::move(*made));
  }
  if (unnamed) {
    if (!CopyInto(from, info, unnamed->Get(), stop, done)) return kept ? keep(unnamed, kept->unnamed) : false;
    if (unnamed->Place(targetPath)) return true;
    return errno == EEXIST && MayReplace(targetPath) && unnamed->Replace(folder, targetPath, leftovers);
  }
  if (!MayReplace(targetPath)) return false;
  if (!named) {
    if (auto made = TemporaryFile::Create(folder, mode, leftovers)) named.emplace(std::move(*made));
  }
  if (!named) return false;
  if (!CopyInto(from, info, named->Get(), stop, done)) return kept ? keep(named, kept->named) : false;
  return named->Replace(targetPath);
}

}  // namespace

// Each failure is sorted by the errno its failing call left, read before anything is cleaned up.
CopyResult CopyFileReplacing(const Text& source, const Text& target, const std::atomic<bool>* stop,
                             FolderListings* listings, Leftovers* leftovers, PartialCopy* partial) {
  if (target.empty()) return {};
  const auto writtenTarget = SystemPath(target);
  if (!writtenTarget) return {};
  std::optional<FolderListings> ownListings;
  if (!listings) listings = &ownListings.emplace();
  struct stat info {};
  errno = 0;
  const Descriptor from = OpenRegularFile(source, info, listings);
  if (!from.Valid()) return CopyFailure();
  // A target there as written is that file: its folder need not be read.
  struct stat existing {};
  if (::lstat(writtenTarget->c_str(), &existing) == 0)
    return CopyToTarget(from.Get(), info, *writtenTarget, stop, leftovers, partial) ? CopyResult{CopyResult::copied}
                                                                                   : CopyFailure();
  for (int attempt = 0; attempt < 2; ++attempt) {
    // A folder found in the job's listings that is gone was renamed meanwhile: found afresh once.
    if (attempt > 0) ForgetListings(*listings);
    errno = 0;
    const auto targetPath = FindTargetPath(*writtenTarget, *listings);
    if (!targetPath) return CopyFailure();
    if (CopyToTarget(from.Get(), info, *targetPath, stop, leftovers, partial)) return {CopyResult::copied};
    const int error = errno;
    const bool folderGone = error == ENOENT && *targetPath != *writtenTarget;
    ReleaseTargetPath(*targetPath, *listings);
    if (!folderGone || ::lseek(from.Get(), 0, SEEK_SET) != 0) {
      errno = error;
      return CopyFailure();
    }
  }
  return CopyFailure();
}

bool FolderAnswers(const Text& folder) {
  const auto systemPath = SystemPath(folder);
  if (!systemPath) return true;
  struct stat info {};
  errno = 0;
  if (fileSystemCalls.stat(systemPath->empty() ? "." : systemPath->c_str(), &info) == 0) return true;
  return CopyFailure().outcome != CopyResult::failedTransiently;
}

bool FileExists(const Text& path) {
  if (path.empty()) return false;
  const auto systemPath = SystemPath(path);
  if (!systemPath || systemPath->empty()) return false;
  const std::string pattern(CutSystemPath(std::string_view(*systemPath), '/').name);
  if (pattern.find_first_of("*?") == std::string::npos) {
    struct stat info {};
    if (::lstat(systemPath->c_str(), &info) == 0) return true;
    if (errno != ENOENT) return false;
    FolderListings listings;
    const auto found = FindExistingPath(*systemPath, listings);
    return found && ::lstat(found->c_str(), &info) == 0;
  }
  DIR* folder = ::opendir(SystemFolderOf(*systemPath).c_str());
  if (!folder && errno == ENOENT) {
    FolderListings listings;
    folder = ::opendir(FindFolderPath(SystemFolderOf(*systemPath), listings).c_str());
  }
  if (!folder) return false;
  // Windows matches patterns ignoring letter case too.
  const std::string foldedPattern = FoldCase(pattern);
  bool found = false;
  while (const dirent* entry = ::readdir(folder)) {
    if (MatchesPattern(foldedPattern, FoldCase(entry->d_name))) {
      found = true;
      break;
    }
  }
  ::closedir(folder);
  return found;
}

ByteRun ReadWholeFile(const Text& path) {
  struct stat info {};
  const Descriptor descriptor = OpenRegularFile(path, info);
  // A byte run counts in 32 bits.
  if (!descriptor.Valid() || info.st_size <= 0 || info.st_size > std::numeric_limits<int32_t>::max())
    return {};
  ByteRun bytes;
  try {
    bytes.resize(static_cast<std::size_t>(info.st_size));
  } catch (const std::bad_alloc&) {
    return {};
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = fileSystemCalls.read(descriptor.Get(), bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {};
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

bool WriteWholeFile(const Text& path, std::initializer_list<const ByteRun*> runs) {
  if (path.empty()) return false;
  auto systemPath = SystemPath(path);
  if (!systemPath) return false;
  struct stat existing {};
  bool exists = ::stat(systemPath->c_str(), &existing) == 0;
  if (!exists && errno == ENOENT) {
    FolderListings listings;
    systemPath = FindTargetPath(*systemPath, listings);
    if (!systemPath) return false;
    exists = ::stat(systemPath->c_str(), &existing) == 0;
  }
  if (!MayReplace(*systemPath)) return false;
  auto temporary = TemporaryFile::Create(SystemFolderOf(*systemPath), 0666);
  if (!temporary) return false;
  if (exists) (void)::fchmod(temporary->Get(), existing.st_mode & 0777);
  for (const ByteRun* run : runs) {
    if (run && !run->empty() && !WriteAll(temporary->Get(), run->data(), run->size())) return false;
  }
  if (fileSystemCalls.fsync(temporary->Get()) != 0) return false;
  return temporary->Replace(*systemPath);
}

CopyResult AppendToFile(const Text& path, std::span<const unsigned char> bytes) {
  if (path.empty()) return {};
  const auto systemPath = SystemPath(path);
  if (!systemPath) return {};
  // A link of the log's name would have the lines written wherever it points (a script, say).
  constexpr int kFlags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
  // Only a file not there as named is looked for under another case, and otherwise made.
  errno = 0;
  int opened = fileSystemCalls.open(systemPath->c_str(), kFlags, 0);
  if (opened < 0 && errno == ENOENT) {
    FolderListings listings;
    if (const auto found = FindTargetPath(*systemPath, listings))
      opened = fileSystemCalls.open(found->c_str(), kFlags | O_CREAT, 0666);
  }
  Descriptor descriptor(opened);
  struct stat before {};
  if (!descriptor.Valid() || ::fstat(descriptor.Get(), &before) != 0) return CopyFailure();
  if (!S_ISREG(before.st_mode)) return {};
  // One write, so that a line is never split by another writer's; one cut short (a full disk)
  // is taken back, so the next line does not start inside it.
  ssize_t written;
  do {
    written = fileSystemCalls.write(descriptor.Get(), bytes.data(), bytes.size());
  } while (written < 0 && errno == EINTR);
  if (written != static_cast<ssize_t>(bytes.size())) {
    const int error = written < 0 ? errno : ENOSPC;
    if (written > 0) (void)::ftruncate(descriptor.Get(), before.st_size);
    errno = error;
    return CopyFailure();
  }
  return descriptor.Close() ? CopyResult{CopyResult::copied} : CopyFailure();
}

bool SameFile(const Text& a, const Text& b) {
  const auto identify = [](const Text& path, struct stat& info) {
    const auto systemPath = SystemPath(path);
    if (!systemPath) return false;
    if (::stat(systemPath->c_str(), &info) == 0) return true;
    if (errno != ENOENT) return false;
    FolderListings listings;
    const auto found = FindExistingPath(*systemPath, listings);
    return found && ::stat(found->c_str(), &info) == 0;
  };
  struct stat first {}, second {};
  return !a.empty() && !b.empty() && identify(a, first) && identify(b, second) && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

bool OnNetworkFileSystem(const Text& folder) {
  const auto systemPath = SystemPath(folder.empty() ? Text(".") : folder);
  struct statfs info {};
  if (!systemPath || ::statfs(systemPath->empty() ? "/" : systemPath->c_str(), &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE: sshfs, rclone and the like
    case 0x01021997:  // 9P
    case 0x00C36400:  // Ceph
    case 0x5346414F:  // AFS
    case 0x47504653:  // GPFS
    case 0x0BD00BD0:  // Lustre
      return true;
    default:
      return false;
  }
}

std::unique_ptr<ReadOnlyFile> OpenReadOnlyFile(const Text& path) {
  struct stat info {};
  Descriptor descriptor = OpenRegularFile(path, info);
  if (!descriptor.Valid()) return nullptr;
  return std::make_unique<PosixFile>(std::move(descriptor), static_cast<uint64_t>(info.st_size));
}

}  // namespace morvane
