// Entry of window_tests: OLE on the test thread, as morvane.exe has it; the fixture's helpers.
#include <ole2.h>

#include "services/wide_text_win32.h"
#include "window_fixture.h"

namespace morvane {
namespace {

// Tick is a plain timer callback with no user data, so it finds the driver of its own thread
// through this. A thread holds one driver at a time.
thread_local DialogDriver* currentDriver = nullptr;

struct FindDialog {
  // Skipping the box acted on last keeps a box that is still closing from taking the next act.
  HWND acted;  // the box acted on last, which may not have gone yet
  HWND found = nullptr;
};

// Returning FALSE stops the enumeration at the first visible dialog box that is not the skipped
// one.
BOOL CALLBACK LookForDialog(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<FindDialog*>(data);
  if (window != search->acted && ClassName(window) == L"#32770" && IsWindowVisible(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

DialogDriver::DialogDriver(std::function<void(HWND)> act)
    : DialogDriver(std::vector<std::function<void(HWND)>>{std::move(act)}) {}

DialogDriver::DialogDriver(std::vector<std::function<void(HWND)>> acts) : acts_(std::move(acts)) {
  currentDriver = this;
  // A timer with no window belongs to the thread, so any message loop on it dispatches WM_TIMER,
  // including a dialog's modal loop. It fires every 100 ms.
  timer_ = SetTimer(nullptr, 0, 100, &DialogDriver::Tick);
}

DialogDriver::~DialogDriver() {
  // The timer may already be gone if Tick killed it after the last act.
  if (timer_) KillTimer(nullptr, timer_);
  currentDriver = nullptr;
}

// Each tick acts on at most one new box.
void CALLBACK DialogDriver::Tick(HWND, UINT, UINT_PTR, DWORD) {
  DialogDriver* driver = currentDriver;
  if (!driver || driver->Acted()) return;
  FindDialog search{driver->last_};
  EnumThreadWindows(GetCurrentThreadId(), &LookForDialog, reinterpret_cast<LPARAM>(&search));
  if (!search.found) return;
  driver->last_ = search.found;
  // The index moves on, and the timer is killed after the last act, before the act runs. A tick
  // that comes while the act pumps messages then takes the next act or finds none left, and never
  // repeats this one.
  const std::size_t act = driver->next_++;
  if (driver->Acted()) {
    KillTimer(nullptr, driver->timer_);
    driver->timer_ = 0;
  }
  driver->acts_[act](search.found);
}

std::wstring Wide(const Text& text) { return WideFromText(text); }

// The buffer has room for the terminator, then is cut to the count actually copied. For "50%",
// length 3 gives a buffer of 4, resized to 3.
std::wstring WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
  return text;
}

std::wstring ClassName(HWND window) {
  wchar_t name[256] = {};
  // Class names longer than 255 characters are cut.
  GetClassNameW(window, name, 256);
  return name;
}

// Static children with no text are skipped. When several have text, the last one enumerated wins.
std::wstring BoxText(HWND box) {
  std::wstring text;
  EnumChildWindows(
      box,
      [](HWND child, LPARAM found) {
        // The class name is compared without regard to case.
        if (_wcsicmp(ClassName(child).c_str(), L"Static") == 0 && GetWindowTextLengthW(child) > 0)
          *reinterpret_cast<std::wstring*>(found) = WindowText(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&text));
  return text;
}

std::wstring FixturePath(const char* relative) {
  // Forward slashes are turned into backslashes so the path matches what the dialogs give back.
  std::wstring path = Wide(Text(MORVANE_FIXTURES_DIR) + "/" + relative);
  for (wchar_t& character : path)
    if (character == L'/') character = L'\\';
  return path;
}

void PressButton(HWND dialog, int button) {
  // Posting rather than sending means a box on another thread is pressed without waiting for that
  // thread. The button's handle goes in lParam, as a real click reports it.
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
}

void CloseOtherThreadsBoxes(std::vector<std::wstring>& messages) {
  // Goes over every top-level window, keeping only visible dialog boxes of this process that
  // belong to other threads.
  EnumWindows(
      [](HWND window, LPARAM data) {
        DWORD process = 0;
        const DWORD thread = GetWindowThreadProcessId(window, &process);
        // A box pressed already may still show while its thread, on a busy machine, has not
        // taken the press yet: marked, it is counted once.
        if (process == GetCurrentProcessId() && thread != GetCurrentThreadId() && IsWindowVisible(window) &&
            ClassName(window) == L"#32770" && !GetPropW(window, L"MorvaneTestPressed")) {
          reinterpret_cast<std::vector<std::wstring>*>(data)->push_back(BoxText(window));
          // The mark stays on the box until it closes, so later rounds skip it.
          SetPropW(window, L"MorvaneTestPressed", reinterpret_cast<HANDLE>(1));
          PressButton(window, IDOK);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&messages));
}

// Subfolders are emptied depth-first, and "." and ".." are skipped so the recursion does not
// climb. The folder itself is removed last, once the search handle is closed.
void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(folder + L"\\" + name);
      else
        DeleteFileW((folder + L"\\" + name).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

}  // namespace morvane

int wmain(int argc, wchar_t** argv) {
  // OLE is set up on the test thread before any test creates a window, and torn down after all of
  // them. The test status becomes the exit code.
  OleInitialize(nullptr);
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  OleUninitialize();
  return status;
}
