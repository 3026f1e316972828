// Plays the user of the installer and of Morvane for installer_test.sh under Wine: waits for
// windows, answers the installer's retry box, closes Morvane, clicks through the pages and reads
// what Explorer shows of a program's version information.
// Built by the test itself (it is no GoogleTest program). Exit status 0 when done, 1 on timeout.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr wchar_t kMorvaneClass[] = L"MorvaneWindow";

// Every visible top-level dialog of the desktop, with what the caller wants of it.
template <typename Visit>
void ForEachDialog(Visit visit) {
  struct Context {
    Visit* visit;
  } context{&visit};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        wchar_t className[64] = {};
        GetClassNameW(window, className, 64);
        if (IsWindowVisible(window) && wcscmp(className, L"#32770") == 0)
          (*reinterpret_cast<Context*>(data)->visit)(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&context));
}

// Any control of the dialog or of its pages (a page is a dialog inside the dialog).
HWND FindControl(HWND dialog, int id) {
  struct Search {
    int id;
    HWND found = nullptr;
  } search{id};
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM data) -> BOOL {
        auto* search = reinterpret_cast<Search*>(data);
        if (GetDlgCtrlID(child) != search->id) return TRUE;
        search->found = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The installer's retry box is the one dialog with a Retry button.
HWND FindRetryBox() {
  HWND box = nullptr;
  ForEachDialog([&](HWND dialog) {
    if (FindControl(dialog, IDRETRY)) box = dialog;
  });
  return box;
}

void PrintUtf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(size > 0 ? size - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes.data(), size, nullptr, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::wstring BoxText(HWND box) {
  std::wstring text;
  EnumChildWindows(
      box,
      [](HWND child, LPARAM data) -> BOOL {
        wchar_t className[64] = {};
        GetClassNameW(child, className, 64);
        if (_wcsicmp(className, L"Static") != 0) return TRUE;
        wchar_t buffer[1024] = {};
        GetWindowTextW(child, buffer, 1024);
        *reinterpret_cast<std::wstring*>(data) += buffer;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&text));
  return text;
}

template <typename Done>
bool WaitFor(double seconds, Done done) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < seconds * 1000;) {
    if (done()) return true;
    Sleep(100);
  }
  return false;
}

// Posts a close to Morvane's window until it is gone, as a user closing it would.
bool CloseMorvane(double seconds) {
  return WaitFor(seconds, [] {
    const HWND window = FindWindowW(kMorvaneClass, nullptr);
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
    return window == nullptr;
  });
}

// Unchecks every check box of the pages (the finish page's "run Morvane") and presses the default
// button (next, install, finish, close) whenever it is enabled, until no page has been shown for
// a while.
bool ClickThrough(double seconds) {
  DWORD lastSeen = GetTickCount();
  bool seen = false;
  return WaitFor(seconds, [&] {
    bool shown = false;
    ForEachDialog([&](HWND dialog) {
      const HWND next = FindControl(dialog, IDOK);
      if (!next || FindControl(dialog, IDRETRY)) return;
      shown = true;
      EnumChildWindows(
          dialog,
          [](HWND child, LPARAM) -> BOOL {
            wchar_t className[64] = {};
            GetClassNameW(child, className, 64);
            const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE) & BS_TYPEMASK;
            if (_wcsicmp(className, L"Button") == 0 && (style == BS_AUTOCHECKBOX || style == BS_CHECKBOX))
              SendMessageW(child, BM_SETCHECK, BST_UNCHECKED, 0);
            return TRUE;
          },
          0);
      if (IsWindowEnabled(next)) PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    if (shown) {
      seen = true;
      lastSeen = GetTickCount();
      Sleep(300);
    }
    return seen && GetTickCount() - lastSeen > 3000;
  });
}

// One text of the Chinese (PRC) version information, or empty.
std::wstring VersionText(const std::wstring& program, const std::wstring& name) {
  DWORD unused = 0;
  const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &unused);
  std::wstring information(size / sizeof(wchar_t) + 1, L'\0');
  if (!size || !GetFileVersionInfoW(program.c_str(), 0, size, information.data())) return {};
  wchar_t* text = nullptr;
  UINT length = 0;
  const std::wstring path = L"\\StringFileInfo\\080404B0\\" + name;
  if (!VerQueryValueW(information.data(), path.c_str(), reinterpret_cast<void**>(&text), &length)) return {};
  return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  const double seconds = 30;
  if (command == L"wait-morvane")
    return WaitFor(seconds, [] { return FindWindowW(kMorvaneClass, nullptr) != nullptr; }) ? 0 : 1;
  if (command == L"close-morvane") return CloseMorvane(seconds) ? 0 : 1;
  // answer retry|cancel [close-morvane-first]: prints the box's text, then presses the button.
  if (command == L"answer" && argc > 2) {
    HWND box = nullptr;
    if (!WaitFor(seconds, [&] { return (box = FindRetryBox()) != nullptr; })) return 1;
    PrintUtf8(BoxText(box));
    if (argc > 3 && std::wstring(argv[3]) == L"close-morvane-first" && !CloseMorvane(seconds)) return 1;
    const int button = std::wstring(argv[2]) == L"retry" ? IDRETRY : IDCANCEL;
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    return WaitFor(seconds, [&] { return !IsWindow(box); }) ? 0 : 1;
  }
  if (command == L"click-through") return ClickThrough(120) ? 0 : 1;
  if (command == L"version-text" && argc > 3) {
    PrintUtf8(VersionText(argv[2], argv[3]));
    return 0;
  }
  std::fputs("usage: installer_driver wait-morvane | close-morvane | answer retry|cancel [close-morvane-first]"
             " | click-through | version-text PROGRAM NAME\n",
             stderr);
  return 2;
}
