// Names found ignoring letter case on POSIX: each folder's entries read once per job, by folded name.
#include <dirent.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "services/name_lookup_posix.h"

namespace morvane {

namespace {

// One folder as a job knows it. Its mutex guards the rest, which is filled on first use.
struct Folder {
  std::mutex mutex;
  bool read = false;
  std::string path;  // as the file system names it; as written when it could not be found
  bool readable = false;
  std::unordered_map<std::string, std::vector<std::string>> entries;  // by folded name
};

struct Split {
  std::string folder;  // empty: the current folder
  std::string name;
};

Split SplitPath(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder == "/" ? "/" + name : folder + "/" + name;
}

bool IsPlainName(const std::string& name) { return !name.empty() && name != "." && name != ".."; }

}  // namespace

struct FolderListings::Folders {
  std::mutex mutex;
  std::unordered_map<std::string, std::unique_ptr<Folder>> byPath;  // by the folder as written

  // The folder, read if this is its first use, with its mutex held.
  std::unique_lock<std::mutex> Open(const std::string& written, Folder*& folder) {
    {
      std::lock_guard lock(mutex);
      auto& slot = byPath[written];
      if (!slot) slot = std::make_unique<Folder>();
      folder = slot.get();
    }
    std::unique_lock lock(folder->mutex);
    if (!folder->read) Read(written, *folder);
    return lock;
  }

  // Holds the folder's mutex and may take its parent's: parents are shorter, so locks are always
  // taken from the longer path to the shorter and never wait on each other in a ring.
  void Read(const std::string& written, Folder& folder) {
    folder.read = true;
    folder.path = written;
    DIR* directory = ::opendir(written.empty() ? "." : written.c_str());
    if (!directory && errno == ENOENT) {
      const Split split = SplitPath(written);
      if (IsPlainName(split.name)) {
        if (const auto found = Find(split.folder, split.name, false)) {
          folder.path = *found;
          directory = ::opendir(found->c_str());
        }
      }
    }
    if (!directory) return;
    folder.readable = true;
    while (const dirent* entry = ::readdir(directory)) {
      const std::string name = entry->d_name;
      if (IsPlainName(name)) folder.entries[FoldCase(name)].push_back(name);
    }
    ::closedir(directory);
  }

  // The path of the folder's entry name; with claim, a name matching no entry is taken as new.
  std::optional<std::string> Find(const std::string& written, const std::string& name, bool claim) {
    Folder* folder = nullptr;
    const auto lock = Open(written, folder);
    if (!IsPlainName(name)) return JoinPath(folder->path, name);
    if (!folder->readable) {
      if (claim) return JoinPath(written, name);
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
};

FolderListings::FolderListings() : folders_(std::make_unique<Folders>()) {}
FolderListings::~FolderListings() = default;

std::optional<std::string> FindExistingPath(const std::string& path, FolderListings& listings) {
  const Split split = SplitPath(path);
  return listings.folders().Find(split.folder, split.name, false);
}

std::optional<std::string> FindTargetPath(const std::string& path, FolderListings& listings) {
  const Split split = SplitPath(path);
  return listings.folders().Find(split.folder, split.name, true);
}

std::string FindFolderPath(const std::string& folder, FolderListings& listings) {
  Folder* found = nullptr;
  const auto lock = listings.folders().Open(folder, found);
  return found->path;
}

}  // namespace morvane
