// morvane.exe started as a user starts it: its window, and Esc from every focusable control ending
// the program with status 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morvane_version.h"
#include "window_fixture.h"

namespace morvane {
namespace {

// Control ids are this base plus the control's enum value, so a control whose value is 3 has id
// 103 in the running program.
constexpr int kFirstControlId = 100;  // control ids follow the definition order

// One started copy of the program: the handles CreateProcessW fills, which WaitForExit closes, and
// its main window once found.
struct Program {
  PROCESS_INFORMATION process{};
  HWND window = nullptr;
};

// What LookForMainWindow matches on, and where it leaves the first match; found stays null when
// nothing matches.
struct Search {
  DWORD processId;
  HWND found = nullptr;
};

// Returning FALSE stops EnumWindows at the first visible MorvaneWindow owned by the process;
// hidden windows and those of other processes let the walk go on.
BOOL CALLBACK LookForMainWindow(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->processId && ClassName(window) == L"MorvaneWindow" && IsWindowVisible(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

bool Start(Program& program) {
  // The path is quoted so a path with spaces stays one argument; CreateProcessW may write into the
  // command line, hence the string's own buffer through data().
  std::wstring commandLine = L"\"" + Wide(MORVANE_EXE_PATH) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &program.process))
    return false;
  // The window appears some time after the process starts, so the windows are searched again every
  // 50 ms, at most 300 times, about 15 s in all.
  for (int tries = 0; tries < 300 && !program.window; ++tries) {
    Search search{program.process.dwProcessId};
    EnumWindows(&LookForMainWindow, reinterpret_cast<LPARAM>(&search));
    program.window = search.found;
    if (!program.window) Sleep(50);
  }
  return program.window != nullptr;
}

DWORD WaitForExit(Program& program) {
  DWORD status = STILL_ACTIVE;
  // A program still running after 15 s is killed, and status stays STILL_ACTIVE, which is not 0,
  // so the caller's check fails instead of hanging.
  if (WaitForSingleObject(program.process.hProcess, 15000) == WAIT_OBJECT_0)
    GetExitCodeProcess(program.process.hProcess, &status);
  else
    TerminateProcess(program.process.hProcess, 99);
  CloseHandle(program.process.hThread);
  CloseHandle(program.process.hProcess);
  return status;
}

TEST(ProgramTest, EscFromEveryFocusableControlEndsTheProgramWithStatusZero) {
  // Each control gets a fresh process, since the Esc ends the one before it.
  for (const Control control : TabOrder()) {
    SCOPED_TRACE(DefinitionOf(control).name);
    Program program;
    ASSERT_TRUE(Start(program));
    const HWND target = GetDlgItem(program.window, kFirstControlId + static_cast<int>(control));
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(WindowText(program.window), L"Morvane");
    // Posted, not sent, so the key goes through the program's own queue and loop; lParam 1 is a
    // repeat count of one.
    PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 1);
    EXPECT_EQ(WaitForExit(program), 0u);
  }
}

TEST(ProgramTest, CloseButtonEndsTheProgramWithStatusZero) {
  Program program;
  ASSERT_TRUE(Start(program));
  RECT outer;
  GetWindowRect(program.window, &outer);
  // The outer rectangle includes frame and caption, so these are sizes of the whole window, not
  // its client area.
  EXPECT_EQ(outer.right - outer.left, 262);
  EXPECT_EQ(outer.bottom - outer.top, 293);
  // WM_SYSCOMMAND with SC_CLOSE is what the caption's close button sends.
  PostMessageW(program.window, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(WaitForExit(program), 0u);
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

// What Explorer shows of morvane.exe: its version information and its icon at every size.
TEST(ProgramFileTest, HasItsVersionInformationAndIconSizes) {
  const std::wstring program = Wide(MORVANE_EXE_PATH);
  DWORD unused = 0;
  const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &unused);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> information(size);
  ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, information.data()));
  auto value = [&](const wchar_t* name) {
    const std::wstring path = std::wstring(L"\\StringFileInfo\\080404B0\\") + name;
    wchar_t* text = nullptr;
    UINT length = 0;
    // A missing value gives an empty string, so the check fails on that name instead of reading a
    // null pointer.
    if (!VerQueryValueW(information.data(), path.c_str(), reinterpret_cast<void**>(&text), &length))
      return std::wstring();
    return std::wstring(text);
  };
  EXPECT_EQ(value(L"ProductName"), L"Morvane");
  EXPECT_EQ(value(L"FileDescription"),
            L"\u8868\u683C\u540D\u5355\u590D\u5236\u5DE5\u5177");  // 表格名单复制工具
  EXPECT_EQ(value(L"CompanyName"), L"Morvane \u5F00\u53D1\u8005");               // Morvane 开发者
  EXPECT_EQ(value(L"LegalCopyright"), L"\u00A9 2026 Morvane \u5F00\u53D1\u8005");  // © 2026 Morvane 开发者
  EXPECT_EQ(value(L"FileVersion"), Wide(MORVANE_VERSION_TEXT));
  EXPECT_EQ(value(L"ProductVersion"), Wide(MORVANE_VERSION_TEXT));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root path yields the fixed block, whose dwFileVersionMS holds the major number in its high
  // word and the minor in its low word.
  ASSERT_TRUE(VerQueryValueW(information.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), MORVANE_VERSION_MAJOR);
  EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), MORVANE_VERSION_MINOR);

  // Loaded only as data and image resource, so the program's code does not run, yet its resources
  // can be found.
  const HMODULE module =
      LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  for (const int side : {16, 20, 24, 32, 40, 48, 64, 96, 128, 256}) {
    SCOPED_TRACE(side);
    const HRSRC group = FindResourceW(module, L"DEFAULT_ICON", RT_GROUP_ICON);
    ASSERT_NE(group, nullptr);
    auto* directory = static_cast<BYTE*>(LockResource(LoadResource(module, group)));
    // The group's directory picks the entry closest to this side; its id names the icon resource
    // read next.
    const int id = LookupIconIdFromDirectoryEx(directory, TRUE, side, side, LR_DEFAULTCOLOR);
    const HRSRC icon = FindResourceW(module, MAKEINTRESOURCEW(id), RT_ICON);
    ASSERT_NE(icon, nullptr);
    const auto* image = static_cast<const BYTE*>(LockResource(LoadResource(module, icon)));
    // The 256 px entry holds a PNG image, whose second to fourth bytes spell PNG; smaller entries
    // start with a BITMAPINFOHEADER whose width is the side.
    if (side == 256) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(image) + 1, 3), "PNG") << "256 px stored as PNG";
    } else {
      const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(image);
      EXPECT_EQ(header->biWidth, side);
    }
  }
  FreeLibrary(module);
}

}  // namespace
}  // namespace morvane
