// The system calls of the file services, as a table that tests replace to inject faults. The
// table's calls are the platform's own (services/files_calls_posix.h, files_calls_win32.h); the
// rest has one shape on both.
#pragma once

#if defined(_WIN32)
#include "services/files_calls_win32.h"
#else
#include "services/files_calls_posix.h"
#endif

namespace morvane {

// The table in use; only tests change it, while no file service runs.
extern FileSystemCalls fileSystemCalls;

// The real calls.
FileSystemCalls RealFileSystemCalls();

// Puts the real calls back when the test ends.
class ScopedFileSystemCalls {
 public:
  ScopedFileSystemCalls() : saved_(fileSystemCalls) {}
  ~ScopedFileSystemCalls() { fileSystemCalls = saved_; }
  ScopedFileSystemCalls(const ScopedFileSystemCalls&) = delete;
  ScopedFileSystemCalls& operator=(const ScopedFileSystemCalls&) = delete;

 private:
  FileSystemCalls saved_;
};

}  // namespace morvane
