// The system calls of the Win32 file services that a fault may replace (services/files_testing.h).
#pragma once

#include <windows.h>

namespace morvane {

// Each fails as the Win32 call does: INVALID_HANDLE_VALUE or FALSE, with the last error set.
struct FileSystemCalls {
  HANDLE (*createFile)(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags);
  BOOL (*readFile)(HANDLE file, void* buffer, DWORD size, DWORD* got, OVERLAPPED* at);
  BOOL (*writeFile)(HANDLE file, const void* buffer, DWORD size, DWORD* written);
  // The whole copy to a new file `to`, refused where it exists; progress is told of each chunk
  // and may cancel it.
  BOOL (*copyFileEx)(const wchar_t* from, const wchar_t* to, LPPROGRESS_ROUTINE progress, void* data);
  BOOL (*flushFileBuffers)(HANDLE file);
  // Replaces an existing `to`, written through before it returns.
  BOOL (*moveFileEx)(const wchar_t* from, const wchar_t* to);
  // A look at a folder, asked whether its share answers (FolderAnswers).
  BOOL (*getFileAttributesEx)(const wchar_t* path, WIN32_FILE_ATTRIBUTE_DATA* data);
};

}  // namespace morvane
