// The system calls of the POSIX file services that a fault may replace (services/files_testing.h).
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace morvane {

// Each fails as the system call does: -1 with errno set.
struct FileSystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int descriptor, void* buffer, std::size_t size);
  ssize_t (*write)(int descriptor, const void* buffer, std::size_t size);
  // Kernel copy between the descriptors' current offsets.
  ssize_t (*copyFileRange)(int from, int to, std::size_t size);
  int (*fsync)(int descriptor);
  int (*rename)(const char* from, const char* to);
  // Gives an unnamed file (O_TMPFILE) the name `to`; fails with EEXIST when the name is taken.
  int (*link)(int descriptor, const char* to);
  // A look at a folder, asked whether its share answers (FolderAnswers).
  int (*stat)(const char* path, struct stat* info);
  // Removes a temporary file that will not replace its target.
  int (*unlink)(const char* path);
  // The name lookup's reading of a folder; readdir leaves errno as it found it at the end.
  DIR* (*opendir)(const char* path);
  struct dirent* (*readdir)(DIR* directory);
};

}  // namespace morvane
