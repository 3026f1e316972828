// Names found ignoring letter case on POSIX: each folder's entries read once per job, by folded name.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "services/files_testing.h"
#include "services/name_lookup_posix.h"
#include "services/paths.h"

namespace morvane {

namespace {

// One folder that is there, as a job knows it. Its mutex guards the rest, filled on first use.
struct Folder {
  explicit Folder(std::string found) : path(std::move(found)) {}

  const std::string path;  // as the file system names it
  std::mutex mutex;
  bool read = false;      // its entries are known, or that it cannot be read
  bool readable = false;
  bool gone = false;  // it was there when found, and no longer is under that name
  std::unordered_map<std::string, std::vector<std::string>> entries;  // by folded name
};

struct Split {
  std::string folder;  // empty: the current folder
  std::string name;
};

Split SplitPath(std::string_view path) {
  const auto cut = CutSystemPath(path, '/');
  return {std::string(cut.folder), std::string(cut.name)};
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder == "/" ? "/" + name : folder + "/" + name;
}

bool IsPlainName(const std::string& name) { return !name.empty() && name != "." && name != ".."; }

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.empty() ? "." : path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

// The folders are keyed by the path found, so that every spelling of one folder shares one
// listing; spellings are kept only for folders that are there, so a missing one costs nothing.
struct FolderListings::Folders {
  std::mutex mutex;  // guards the two maps; a folder's own mutex may be taken while it is held
  std::unordered_map<std::string, std::shared_ptr<Folder>> byFound;
  std::unordered_map<std::string, std::shared_ptr<Folder>> byWritten;

  // The folder, read if this is its first use, with its mutex held; null when it is not there, or
  // with failure set to the error of a listing that failed (a share that dropped the request),
  // which is not remembered: the next use reads the folder again.
  std::shared_ptr<Folder> Open(const std::string& written, std::unique_lock<std::mutex>& lock, int& failure) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      std::shared_ptr<Folder> folder;
      {
        std::lock_guard mapsLock(mutex);
        if (const auto known = byWritten.find(written); known != byWritten.end()) folder = known->second;
      }
      if (!folder) {
        const auto found = Locate(written, failure);
        if (!found) return nullptr;
        std::lock_guard mapsLock(mutex);
        auto& slot = byFound[*found];
        if (!slot) slot = std::make_shared<Folder>(*found);
        byWritten[written] = slot;
        folder = slot;
      }
      lock = std::unique_lock(folder->mutex);
      if (!folder->read) failure = Read(*folder);
      if (failure != 0) {
        lock.unlock();
        return nullptr;
      }
      if (!folder->gone) return folder;
      // Renamed (to another case, say) since it was found: found afresh once, as a new job would.
      lock.unlock();
      Forget();
    }
    return nullptr;
  }

  // Where a folder written so is: as written, or found in its parent ignoring case. Takes the
  // parent's mutex: parents are shorter, so locks are always taken from the longer path to the
  // shorter and never wait on each other in a ring.
  std::optional<std::string> Locate(const std::string& written, int& failure) {
    if (IsFolder(written)) return written;
    const Split split = SplitPath(written);
    if (!IsPlainName(split.name)) return std::nullopt;
    return Find(split.folder, split.name, false, failure);
  }

  // Reads the folder's entries; 0, or the error of a listing that may pass when tried again,
  // with nothing remembered. A folder that is not there or may not be read is an answer, kept.
  static int Read(Folder& folder) {
    DIR* directory = fileSystemCalls.opendir(folder.path.empty() ? "." : folder.path.c_str());
    if (!directory) {
      const int error = errno;
      if (error == ENOENT || error == ENOTDIR) {
        folder.gone = true;
      } else if (error != EACCES && error != EPERM) {
        return error != 0 ? error : EIO;
      }
      folder.read = true;
      return 0;
    }
    std::unordered_map<std::string, std::vector<std::string>> entries;
    errno = 0;
    while (const dirent* entry = fileSystemCalls.readdir(directory)) {
      const std::string name = entry->d_name;
      if (IsPlainName(name)) entries[FoldCase(name)].push_back(name);
      errno = 0;
    }
    const int error = errno;
    ::closedir(directory);
    if (error != 0) return error;
    folder.entries = std::move(entries);
    folder.readable = true;
    folder.read = true;
    return 0;
  }

  // Drops everything learnt: what the job found no longer holds.
  void Forget() {
    std::lock_guard mapsLock(mutex);
    byFound.clear();
    byWritten.clear();
  }

  // The path of the folder's entry name; with claim, a name matching no entry is taken as new.
  // Nothing, with failure set, when a listing failed on the way.
  std::optional<std::string> Find(const std::string& written, const std::string& name, bool claim, int& failure) {
    std::unique_lock<std::mutex> lock;
    const std::shared_ptr<Folder> folder = Open(written, lock, failure);
    if (failure != 0) return std::nullopt;
    if (!folder) {
      // Left as written, for the open or the write to fail on.
      if (claim || !IsPlainName(name)) return JoinPath(written, name);
      return std::nullopt;
    }
    if (!IsPlainName(name)) return JoinPath(folder->path, name);
    if (!folder->readable) {
      if (claim) return JoinPath(folder->path, name);
      return std::nullopt;
    }
    std::string key = FoldCase(name);
    const auto matches = folder->entries.find(key);
    if (matches == folder->entries.end()) {
      if (!claim) return std::nullopt;
      // Two rows naming one new file in different cases write one file, as on Windows.
      folder->entries[std::move(key)].push_back(name);
      return JoinPath(folder->path, name);
    }
    for (const auto& match : matches->second) {
      if (match == name) return JoinPath(folder->path, name);
    }
    if (matches->second.size() == 1) return JoinPath(folder->path, matches->second.front());
    return std::nullopt;
  }

  // A name taken as new whose file was not made no longer steers later rows.
  void Release(const std::string& path) {
    const Split split = SplitPath(path);
    std::shared_ptr<Folder> folder;
    {
      std::lock_guard mapsLock(mutex);
      const auto known = byFound.find(split.folder);
      if (known == byFound.end()) return;
      folder = known->second;
    }
    struct stat info {};
    std::lock_guard lock(folder->mutex);
    if (::lstat(path.c_str(), &info) == 0 || errno != ENOENT) return;
    const auto matches = folder->entries.find(FoldCase(split.name));
    if (matches == folder->entries.end()) return;
    std::erase(matches->second, split.name);
    if (matches->second.empty()) folder->entries.erase(matches);
  }
};

FolderListings::FolderListings() : folders_(std::make_unique<Folders>()) {}
FolderListings::~FolderListings() = default;

namespace {

// errno is the failed listing's, for the caller to sort, or ENOENT for a name not found.
std::optional<std::string> FindPath(const std::string& path, FolderListings& listings, bool claim) {
  const Split split = SplitPath(path);
  int failure = 0;
  auto found = listings.folders().Find(split.folder, split.name, claim, failure);
  if (!found) errno = failure != 0 ? failure : ENOENT;
  return found;
}

}  // namespace

std::optional<std::string> FindExistingPath(const std::string& path, FolderListings& listings) {
  return FindPath(path, listings, false);
}

std::optional<std::string> FindTargetPath(const std::string& path, FolderListings& listings) {
  return FindPath(path, listings, true);
}

void ReleaseTargetPath(const std::string& path, FolderListings& listings) { listings.folders().Release(path); }

void ForgetListings(FolderListings& listings) { listings.folders().Forget(); }

std::string FindFolderPath(const std::string& folder, FolderListings& listings) {
  std::unique_lock<std::mutex> lock;
  int failure = 0;
  const auto found = listings.folders().Open(folder, lock, failure);
  return found ? found->path : folder;
}

}  // namespace morvane
