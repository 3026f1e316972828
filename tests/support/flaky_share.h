// A source share that misbehaves, through the file layer's fault seam (POSIX only): each open of
// a source file, each copy of its bytes and each look at the source folder fails with EIO by
// chance, and every one of them while the share is away. The share goes away at a given source
// open, for a while or for good. Files named in alwaysFailing fail every open while it answers
// (a bad sector, a file another program holds).
#pragma once

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "services/files_testing.h"

namespace morvane::testing_support {

struct FlakyShare {
  using Clock = std::chrono::steady_clock;

  static inline std::string sourceFolder;
  static inline std::atomic<int> percentFailing{0};
  static inline std::atomic<int> awayAtOpen{-1};    // none when negative
  static inline std::atomic<int64_t> awayForMs{0};  // for good when negative
  static inline std::atomic<int> opens{0};
  static inline std::atomic<uint64_t> calls{0};
  static inline std::atomic<Clock::rep> awaySince{0};  // 0: not gone away yet
  static inline std::vector<std::string> alwaysFailing;  // set before the job; file names

  explicit FlakyShare(const std::filesystem::path& source) {
    sourceFolder = source.string();
    percentFailing = 0;
    awayAtOpen = -1;
    awayForMs = 0;
    opens = 0;
    calls = 0;
    awaySince = 0;
    alwaysFailing.clear();
    fileSystemCalls.open = [](const char* path, int flags, mode_t mode) {
      if ((flags & O_ACCMODE) == O_RDONLY && std::string_view(path).starts_with(sourceFolder)) {
        if (opens++ == awayAtOpen) awaySince = Clock::now().time_since_epoch().count();
        if (Fails() || AlwaysFails(path)) {
          errno = EIO;
          return -1;
        }
      }
      return RealFileSystemCalls().open(path, flags, mode);
    };
    fileSystemCalls.stat = [](const char* path, struct stat* info) {
      if (std::string_view(path).starts_with(sourceFolder) && Fails()) {
        errno = EIO;
        return -1;
      }
      return RealFileSystemCalls().stat(path, info);
    };
    fileSystemCalls.copyFileRange = [](int from, int to, std::size_t size) -> ssize_t {
      if (Fails()) {
        errno = EIO;
        return -1;
      }
      return RealFileSystemCalls().copyFileRange(from, to, size);
    };
  }

  static bool Away() {
    const Clock::rep since = awaySince;
    if (since == 0) return false;
    const auto away = Clock::now() - Clock::time_point(Clock::duration(since));
    return awayForMs < 0 || away < std::chrono::milliseconds(awayForMs.load());
  }
  static bool AlwaysFails(std::string_view path) {
    for (const std::string& name : alwaysFailing) {
      if (path.ends_with("/" + name)) return true;
    }
    return false;
  }
  static bool Fails() {
    // splitmix64 of the call's number: the same faults in every run.
    uint64_t z = ++calls * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return Away() || static_cast<int>((z ^ (z >> 31)) % 100) < percentFailing;
  }

  ScopedFileSystemCalls restore;
};

}  // namespace morvane::testing_support
