// Entry of morvane.exe: OLE for the user-interface thread, then the program on the Win32 binding.
// clang-format off
#include "platform/win32/win32_binding.h"
// clang-format on

#include <ole2.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "program/program_start.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // The folder browser and spreadsheet automation need OLE on this thread; a failure shows later as
  // a browser or a load that does nothing.
  const HRESULT ole = OleInitialize(nullptr);
  // The files given ("打开方式", a file dropped on the program's icon), as full paths now: start-up
  // makes the program's folder the current one.
  std::vector<morvane::DroppedPath> given;
  int count = 0;
  if (LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    std::wstring current(needed, L'\0');
    const DWORD written = GetCurrentDirectoryW(needed, current.data());
    current.resize(written < needed ? written : 0);
    for (int i = 1; i < count; ++i) {
      if (auto path = morvane::DroppedPathFromShell(arguments[i], current)) given.push_back(std::move(*path));
    }
    LocalFree(arguments);
  }
  int status = 0;
  {
    morvane::Win32Binding binding(instance);
    status = morvane::ProgramStart(binding, given);
  }
  morvane::RunExitCallbacks();
  if (SUCCEEDED(ole)) OleUninitialize();
  return status;
}
