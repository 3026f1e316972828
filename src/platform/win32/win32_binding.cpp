// Win32Binding: the window, its controls, the message loop and the dialogs.
#include "platform/win32/win32_binding.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "app/window_scale.h"
#include "platform/win32/excel_automation.h"
#include "services/paths.h"
#include "services/wide_text_win32.h"

namespace morvane {
namespace {

// Class names registered by RegisterClasses; a second call finds them through GetClassInfoExW and
// does not register them again.
constexpr wchar_t kWindowClass[] = L"MorvaneWindow";
constexpr wchar_t kLabelClass[] = L"MorvaneLabel";
// No WS_THICKFRAME and no maximize box, so the user cannot resize the window; only CreateWindow
// and WM_DPICHANGED set its size.
constexpr DWORD kWindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kEditStyle = WS_CHILD | WS_TABSTOP | WS_CLIPSIBLINGS | ES_AUTOHSCROLL;
constexpr DWORD kButtonStyle =
    WS_CHILD | WS_TABSTOP | WS_CLIPSIBLINGS | BS_PUSHBUTTON | BS_CENTER | BS_VCENTER | BS_MULTILINE;
// Owner data: the list asks NameList for the texts it shows, so a million names cost no copies.
constexpr DWORD kListStyle =
    WS_CHILD | WS_TABSTOP | WS_CLIPSIBLINGS | LVS_REPORT | LVS_SINGLESEL | LVS_OWNERDATA;
constexpr DWORD kListExtendedStyle = LVS_EX_GRIDLINES | LVS_EX_SUBITEMIMAGES | LVS_EX_INFOTIP;  // 0x403
constexpr DWORD kLabelStyle = WS_CHILD | WS_CLIPSIBLINGS;
// A control's child-window ID is this plus its Control index, so the IDs stay distinct from the
// low values that dialogs and system commands use.
constexpr int kFirstControlId = 100;
// DT_NOPREFIX is why an ampersand in a label is drawn as itself rather than underlining the next
// letter.
constexpr UINT kLabelFlags = DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
// The longest path Windows takes, in UTF-16 units with its NUL: the \\?\ form's limit.
constexpr std::size_t kLongestPath = 32768;

// A stock object: it is shared by the system and is never passed to DeleteObject here.
HFONT GuiFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

// A failed row: dark red on a light red ground, and the mark, for those who do not see colour.
constexpr COLORREF kFailedText = RGB(0x9C, 0x00, 0x06);
constexpr COLORREF kFailedGround = RGB(0xFF, 0xE0, 0xE0);
// The marks' images in their list: a failed row's, and the blank one of the others.
constexpr int kFailedImage = 0;
// The blank image is drawn entirely in the mask colour, so unmarked rows keep the same indent as
// marked ones but show nothing.
constexpr int kBlankImage = 1;

// The two marks, size pixels square: a red disc with a white cross, and nothing. Null on failure.
HIMAGELIST MakeMarks(int size) {
  // Magenta is the mask colour: every pixel left in it becomes transparent in ImageList_AddMasked.
  constexpr COLORREF kClear = RGB(0xFF, 0x00, 0xFF);
  // Room for two images up front and no growth, since exactly two are added from one strip.
  const HIMAGELIST marks = ImageList_Create(size, size, ILC_COLOR24 | ILC_MASK, 2, 0);
  if (!marks) return nullptr;
  const HDC screen = GetDC(nullptr);
  const HDC dc = CreateCompatibleDC(screen);
  // One strip twice as wide as tall: the left square becomes image 0 (the disc) and the right
  // square, never painted, becomes image 1.
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, size * 2, size);
  ReleaseDC(nullptr, screen);
  bool made = false;
  if (dc && bitmap) {
    const HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    const RECT all{0, 0, size * 2, size};
    const HBRUSH clear = CreateSolidBrush(kClear);
    FillRect(dc, &all, clear);
    DeleteObject(clear);
    const HBRUSH red = CreateSolidBrush(RGB(0xD0, 0x1F, 0x1F));
    const HGDIOBJ oldBrush = SelectObject(dc, red);
    const HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    Ellipse(dc, 0, 0, size, size);  // its right and bottom edges are outside
    // Stroke width grows with the size: for size 14 the pen is 2 pixels wide, and below 14 it
    // stays at 1.
    const HPEN white = CreatePen(PS_SOLID, std::max(1, size / 7), RGB(0xFF, 0xFF, 0xFF));
    SelectObject(dc, white);
    // The cross is inset by three tenths of the size on each side; for size 14, in is 4 and the
    // first stroke runs from (4,4) towards (10,10).
    const int in = size * 3 / 10;
    MoveToEx(dc, in, in, nullptr);
    LineTo(dc, size - in, size - in);
    // The second stroke starts one pixel to the left, mirroring the first, because LineTo does not
    // paint its end point.
    MoveToEx(dc, size - in - 1, in, nullptr);
    LineTo(dc, in - 1, size - in);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(white);
    DeleteObject(red);
    // The bitmap must be deselected from the memory DC before the image list reads it.
    SelectObject(dc, oldBitmap);
    // ImageList_AddMasked returns the index of the first image it added; on a fresh list that is
    // 0, and -1 means failure.
    made = ImageList_AddMasked(marks, bitmap, kClear) == 0;
  }
  // The image list keeps its own copy, so the strip and the DC are freed whether or not adding
  // succeeded.
  if (bitmap) DeleteObject(bitmap);
  if (dc) DeleteDC(dc);
  if (!made) {
    ImageList_Destroy(marks);
    return nullptr;
  }
  return marks;
}

// Functions newer than Windows 7, looked up when first needed: the program must start there, where
// the window is laid out for the system's DPI instead.
struct NewerFunctions {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  using AdjustWindowRectExForDpiFunction = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  GetDpiForWindowFunction getDpiForWindow = nullptr;                    // Windows 10 1607
  AdjustWindowRectExForDpiFunction adjustWindowRectExForDpi = nullptr;  // Windows 10 1607
  GetDpiForMonitorFunction getDpiForMonitor = nullptr;                  // Windows 8.1, shcore.dll

  // Looked up once, through Newer(); a null pointer means the system lacks the function and the
  // caller falls back.
  NewerFunctions() {
    // user32.dll is always loaded in a windowed process, so GetModuleHandleW suffices and nothing
    // has to be freed.
    if (const HMODULE user = GetModuleHandleW(L"user32.dll")) {
      getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
          reinterpret_cast<void*>(GetProcAddress(user, "GetDpiForWindow")));
      adjustWindowRectExForDpi = reinterpret_cast<AdjustWindowRectExForDpiFunction>(
          reinterpret_cast<void*>(GetProcAddress(user, "AdjustWindowRectExForDpi")));
    }
    // Only from the system folder: a shcore.dll beside the program must not be loaded.
    if (!getDpiForWindow)
      if (const HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
        getDpiForMonitor = reinterpret_cast<GetDpiForMonitorFunction>(
            reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
  }
};

// A function-local static: built on first use, once, and safe to reach from several threads under
// C++11 rules.
const NewerFunctions& Newer() {
  static const NewerFunctions functions;
  return functions;
}

// The DPI the screen was set to when the session began; what every window has on Windows 7.
int SystemDpi() {
  const HDC screen = GetDC(nullptr);
  // A missing screen DC or a nonpositive answer falls back to the 96-DPI definition value.
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : kDefinitionDpi;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kDefinitionDpi;
}

// Prefers the per-window DPI, then the effective DPI of the nearest monitor, then the session's
// system DPI; a zero from GetDpiForWindow also ends at the system DPI.
int WindowDpi(HWND window) {
  const NewerFunctions& newer = Newer();
  if (newer.getDpiForWindow) {
    if (const UINT dpi = newer.getDpiForWindow(window)) return static_cast<int>(dpi);
  } else if (newer.getDpiForMonitor) {
    UINT x = 0;
    UINT y = 0;
    constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI
    // Only the vertical DPI is used, matching LOGPIXELSY in SystemDpi and HIWORD of WM_DPICHANGED.
    if (SUCCEEDED(newer.getDpiForMonitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), kEffectiveDpi,
                                         &x, &y)) &&
        y > 0)
      return static_cast<int>(y);
  }
  return SystemDpi();
}

// What the frame adds around a client area at `dpi`.
PixelSize FrameAt(int dpi, DWORD style) {
  RECT frame{0, 0, 0, 0};
  const NewerFunctions& newer = Newer();
  // Without the per-DPI call, or when it fails, the frame is measured at the system DPI, which is
  // the right answer on Windows 7.
  if (!newer.adjustWindowRectExForDpi ||
      !newer.adjustWindowRectExForDpi(&frame, style, FALSE, 0, static_cast<UINT>(dpi)))
    AdjustWindowRectEx(&frame, style, FALSE, 0);
  // A zero client rectangle grows by the frame, so its width and height are the frame's total
  // thickness on each axis.
  return {frame.right - frame.left, frame.bottom - frame.top};
}

// The definition's font at `dpi`: DEFAULT_GUI_FONT itself at 96 DPI, where the window must stay
// as it was; elsewhere its face at 8 points for that DPI, as the stock font never follows the
// window's DPI.
HFONT MakeFontFor(int dpi) {
  // Null means no font of its own: at 96 DPI the stock font is used unchanged, so nothing has to
  // be deleted later.
  if (dpi == kDefinitionDpi) return nullptr;
  LOGFONTW font{};
  if (!GetObjectW(GuiFont(), sizeof(font), &font)) return nullptr;
  font.lfHeight = DefinitionFontHeight(dpi);
  // A width of zero lets the font mapper choose the width that matches the new height.
  font.lfWidth = 0;
  return CreateFontIndirectW(&font);
}

// Labels paint themselves: button-face fill, then the caption with ampersands drawn as they are.
void PaintLabel(HWND label, HDC dc) {
  RECT client;
  GetClientRect(label, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  const int length = GetWindowTextLengthW(label);
  // One extra unit for the NUL that GetWindowTextW writes, cut off again after the copy.
  std::wstring caption(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(label, caption.data(), length + 1);
  caption.resize(static_cast<std::size_t>(length));
  // The font handle sits in the class's extra window bytes at offset 0, stored there by WM_SETFONT
  // below.
  const auto font = reinterpret_cast<HFONT>(GetWindowLongPtrW(label, 0));
  const HGDIOBJ oldFont = SelectObject(dc, font ? font : GuiFont());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  DrawTextW(dc, caption.c_str(), length, &client, kLabelFlags);
  SelectObject(dc, oldFont);
}

// The label class: it paints its own caption, holds its font in its extra bytes, and passes clicks
// and focus on to what lies around it.
LRESULT CALLBACK LabelProcedure(HWND label, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      const HDC dc = BeginPaint(label, &paint);
      PaintLabel(label, dc);
      EndPaint(label, &paint);
      return 0;
    }
    case WM_PRINTCLIENT:
      // WM_PRINTCLIENT draws into the caller's DC, so the label also appears in captures such as
      // animations and printing of the window.
      PaintLabel(label, reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_ERASEBKGND:
      // The paint fills the whole client area itself, so skipping the erase avoids a flash of
      // background.
      return 1;
    case WM_SETFONT:
      SetWindowLongPtrW(label, 0, static_cast<LONG_PTR>(wParam));
      // The low word of lParam is the redraw flag; the label repaints only when asked to.
      if (LOWORD(lParam)) InvalidateRect(label, nullptr, FALSE);
      return 0;
    case WM_GETFONT:
      return GetWindowLongPtrW(label, 0);
    case WM_NCHITTEST:
      // Mouse messages fall through to the window beneath, so a label never takes clicks.
      return HTTRANSPARENT;
    case WM_SETFOCUS:
      // Labels never hold the focus: it goes back where it came from.
      if (wParam && IsWindow(reinterpret_cast<HWND>(wParam))) SetFocus(reinterpret_cast<HWND>(wParam));
      return 0;
    default:
      return DefWindowProcW(label, message, wParam, lParam);
  }
}

}  // namespace

// A virtual key plus a snapshot of the keyboard state becomes a KeyDown; keys other than the four
// listed keep KeyDown's default key, but their modifiers are still filled.
KeyDown KeyDownFromWin32(WPARAM virtualKey, const std::array<BYTE, 256>& keyboard) {
  // The high bit of a GetKeyboardState entry is set while that key is down; VK_SHIFT, VK_CONTROL
  // and VK_MENU cover both left and right keys.
  auto down = [&](int key) { return (keyboard[static_cast<std::size_t>(key)] & 0x80) != 0; };
  KeyDown key;
  key.modifiers = {down(VK_SHIFT), down(VK_CONTROL), down(VK_MENU)};
  switch (virtualKey) {
    case VK_ESCAPE:
      key.key = Key::Escape;
      break;
    case VK_TAB:
      key.key = Key::Tab;
      break;
    case VK_RETURN:
      key.key = Key::Enter;
      break;
    case VK_F1:
      key.key = Key::F1;
      break;
    default:
      break;
  }
  return key;
}

Win32Binding::Win32Binding(HINSTANCE instance) : instance_(instance) {}

// Clearing model_ first means that messages sent while DestroyWindow runs, WM_DESTROY included,
// skip every call into the model.
Win32Binding::~Win32Binding() {
  // The model may already be gone; the window must not reach it any more.
  model_ = nullptr;
  if (window_) DestroyWindow(window_);
  if (bigIcon_) DestroyIcon(bigIcon_);
  if (smallIcon_) DestroyIcon(smallIcon_);
  // scaledFont_ is deleted only after the window and its controls are gone, so no control is left
  // holding a deleted font.
  if (scaledFont_) DeleteObject(scaledFont_);
  if (marks_) ImageList_Destroy(marks_);
}

Text Win32Binding::ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    // A return equal to the buffer size means the path may have been cut off, so the buffer is
    // doubled and the call repeated: 260, then 520, then 1040 units.
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // Zero is failure, and the result is an empty Text.
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return TextFromWide(path);
    }
    path.resize(path.size() * 2);
  }
}

bool Win32Binding::SetCurrentFolder(const Text& folder) {
  return SetCurrentDirectoryW(WideFromText(folder).c_str()) != 0;
}

bool Win32Binding::RegisterClasses() {
  // The list view class must be registered before CreateControls makes one.
  INITCOMMONCONTROLSEX common{sizeof(common), ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&common);

  WNDCLASSEXW windowClass{};
  if (!GetClassInfoExW(instance_, kWindowClass, &windowClass)) {
    windowClass = WNDCLASSEXW{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &Win32Binding::WindowProcedure;
    windowClass.hInstance = instance_;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A system colour index plus one is how a class names a system-colour background brush.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = kWindowClass;
    if (!RegisterClassExW(&windowClass)) return false;
  }
  WNDCLASSEXW labelClass{};
  if (!GetClassInfoExW(instance_, kLabelClass, &labelClass)) {
    labelClass = WNDCLASSEXW{};
    labelClass.cbSize = sizeof(labelClass);
    labelClass.lpfnWndProc = &LabelProcedure;
    // Room for one pointer-sized value: the label's font handle.
    labelClass.cbWndExtra = sizeof(LONG_PTR);  // the font
    labelClass.hInstance = instance_;
    labelClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    labelClass.lpszClassName = kLabelClass;
    if (!RegisterClassExW(&labelClass)) return false;
  }
  return true;
}

// Makes the one window and its controls, scales them for the screen's DPI, connects the model,
// shows everything and puts the focus on a control; false if a window exists already or any step
// of creation fails.
bool Win32Binding::CreateWindow(MainWindow& window) {
  // window_ already set means a window was made before, and a second one is refused.
  if (window_ || !RegisterClasses()) return false;
  // Set before CreateWindowExW, because messages are handled during creation and may reach the
  // model.
  model_ = &window;
  const WindowDefinition& definition = kWindowDefinition;
  const int left = (GetSystemMetrics(SM_CXSCREEN) - definition.outerWidth) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - definition.outerHeight) / 2;
  const HWND created =
      CreateWindowExW(0, kWindowClass, WideFromText(definition.caption).c_str(), kWindowStyle, left, top,
                      definition.outerWidth, definition.outerHeight, nullptr, nullptr, instance_, this);
  if (!created) {
    model_ = nullptr;
    return false;
  }
  // window_ is already set here: WM_NCCREATE stored it before CreateWindowExW returned.
  taskbar_ = std::make_unique<TaskbarProgress>(window_);
  // Made at 96-DPI sizes, then sized for the DPI of the screen it is on, still centred.
  dpi_ = WindowDpi(window_);
  const PixelSize size = ScaledOuterSize(dpi_, FrameAt(dpi_, kWindowStyle));
  RECT outer;
  GetWindowRect(window_, &outer);
  // For example at 144 DPI the outer size grows roughly by half and the window is centred again;
  // at 96 DPI a size difference is corrected in place, without moving the window.
  if (outer.right - outer.left != size.width || outer.bottom - outer.top != size.height) {
    if (dpi_ != kDefinitionDpi) {
      outer.left = (GetSystemMetrics(SM_CXSCREEN) - size.width) / 2;
      outer.top = (GetSystemMetrics(SM_CYSCREEN) - size.height) / 2;
    }
    SetWindowPos(window_, nullptr, outer.left, outer.top, size.width, size.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // Each icon loaded at its system size is owned by the binding and destroyed in the destructor,
  // because the window does not free icons set by WM_SETICON.
  bigIcon_ = static_cast<HICON>(LoadImageW(instance_, L"DEFAULT_ICON", IMAGE_ICON,
                                           GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
  smallIcon_ =
      static_cast<HICON>(LoadImageW(instance_, L"DEFAULT_ICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                    GetSystemMetrics(SM_CYSMICON), 0));
  SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
  SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
  if (!CreateControls()) {
    // DestroyWindow delivers WM_DESTROY and WM_NCDESTROY, which clear window_ and model_ again.
    DestroyWindow(window_);
    return false;
  }
  LayOut(dpi_);
  // Records which thread the calls queue treats as the user-interface one; ShowMessageBox uses the
  // matching Win32 thread ID.
  window.Calls().SetUserInterfaceThread(std::this_thread::get_id());
  userInterfaceThread_ = GetCurrentThreadId();
  const HWND target = window_;
  // The wake-up captures the handle by value, so a worker thread asks for ServePending through a
  // posted message and never touches the binding itself.
  window.Calls().SetWake([target] { PostMessageW(target, kServeCallsMessage, 0, 0); });
  window.Names().SetObserver(this);
  // Brings the list's item count and its marks in line with what the model already holds.
  ItemsReplaced();

  // Controls are made hidden and shown only after LayOut, so they never appear at their unscaled
  // places.
  for (const HWND control : controls_)
    if (control) ShowWindow(control, SW_SHOW);
  // Files dropped anywhere on the window, its controls included, come to it as WM_DROPFILES.
  DragAcceptFiles(window_, TRUE);
  ShowWindow(window_, SW_SHOW);
  UpdateWindow(window_);
  // Activation normally hands the focus on; without an active window (no window manager) do it here.
  if (GetFocus() == nullptr || GetFocus() == window_)
    FocusControl(FocusOnActivation(std::nullopt, [this](Control control) { return CanTakeFocus(control); }));
  return true;
}

// Creates one child window per definition that has one, stores it at its Control index and sets up
// edit boxes and the list view; false at the first control that cannot be made.
bool Win32Binding::CreateControls() {
  for (const ControlDefinition& definition : kControlDefinitions) {
    if (!HasWindow(definition.kind)) continue;
    const wchar_t* className = nullptr;
    DWORD style = 0;
    DWORD extendedStyle = 0;
    switch (definition.kind) {
      case ControlKind::EditBox:
        className = L"EDIT";
        style = kEditStyle;
        extendedStyle = WS_EX_CLIENTEDGE;
        break;
      case ControlKind::PushButton:
        className = L"BUTTON";
        style = kButtonStyle;
        break;
      case ControlKind::ListView:
        className = WC_LISTVIEWW;
        style = kListStyle;
        extendedStyle = WS_EX_CLIENTEDGE;
        break;
      case ControlKind::Label:
        className = kLabelClass;
        style = kLabelStyle;
        break;
      default:
        // A kind with no matching class makes no window, and its slot in controls_ stays null.
        continue;
    }
    const auto index = static_cast<std::size_t>(definition.control);
    const HWND control = CreateWindowExW(
        extendedStyle, className, WideFromText(definition.initialText).c_str(), style, definition.left,
        definition.top, definition.width, definition.height, window_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + static_cast<int>(index))), instance_,
        nullptr);
    if (!control) return false;
    controls_[index] = control;
    if (definition.kind == ControlKind::EditBox) {
      // A limit of zero lifts the edit box's default text limit to the largest the control allows.
      SendMessageW(control, EM_LIMITTEXT, 0, 0);
      SendMessageW(control, EM_SETSEL, 0, 0);
    } else if (definition.kind == ControlKind::ListView) {
      SendMessageW(control, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, kListExtendedStyle);
      SendMessageW(control, LVM_SETTEXTCOLOR, 0, RGB(0, 0, 0));
      SendMessageW(control, LVM_SETTEXTBKCOLOR, 0, RGB(255, 255, 255));
      SendMessageW(control, LVM_SETBKCOLOR, 0, RGB(255, 255, 255));
      std::wstring title = WideFromText(kWindowDefinition.listColumnTitle);
      LVCOLUMNW column{};
      column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
      column.fmt = LVCFMT_LEFT;
      column.cx = kWindowDefinition.listColumnWidth;
      column.pszText = title.data();
      column.iSubItem = 0;
      // LVM_INSERTCOLUMNW returns the new column's index; anything but 0 for the first column, -1
      // on failure included, fails creation.
      if (SendMessageW(control, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column)) != 0) return false;
    }
  }
  return true;
}

// Applies a DPI: a new font, every control placed and sized for it, the column width scaled, and
// marks rebuilt to the new text height.
void Win32Binding::LayOut(int dpi) {
  dpi_ = dpi;
  // The old font is deleted only after every control has been given the new one, since a control
  // must not keep a deleted font.
  const HFONT oldFont = scaledFont_;
  scaledFont_ = MakeFontFor(dpi);
  SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(Font()), FALSE);
  for (const ControlDefinition& definition : kControlDefinitions) {
    const HWND control = ControlHandle(definition.control);
    if (!control) continue;
    const PixelRectangle place = ScaledPlace(definition, dpi);
    SetWindowPos(control, nullptr, place.left, place.top, place.width, place.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // The list view measures its rows and header again from the font it is given.
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(Font()), TRUE);
    if (definition.kind == ControlKind::ListView)
      SendMessageW(control, LVM_SETCOLUMNWIDTH, 0, ScalePixels(kWindowDefinition.listColumnWidth, dpi));
  }
  if (oldFont) DeleteObject(oldFont);
  // The marks are as tall as the text, so that a marked list keeps its row height.
  const HIMAGELIST oldMarks = marks_;
  marks_ = nullptr;
  if (const HDC dc = GetDC(window_)) {
    const HGDIOBJ old = SelectObject(dc, Font());
    TEXTMETRICW metrics{};
    // Eight pixels at least; for a text height of 13 the marks are 11 pixels square.
    if (GetTextMetricsW(dc, &metrics)) marks_ = MakeMarks(std::max(8, static_cast<int>(metrics.tmHeight) - 2));
    SelectObject(dc, old);
    ReleaseDC(window_, dc);
  }
  // Forcing marksShown_ false makes ShowMarks hand the new image list to the list view even when
  // marks were already shown.
  marksShown_ = false;
  ShowMarks();
  // The old image list is destroyed only after the list view has been given the new one or none.
  if (oldMarks) ImageList_Destroy(oldMarks);
}

// Gives the list view the marks' image list while some row is marked and takes it away otherwise;
// it acts only on a change of that state.
void Win32Binding::ShowMarks() {
  const HWND list = ControlHandle(Control::超级列表框1);
  if (!list || !model_) return;
  // Every row leaves room for the mark only while some row is marked.
  const bool show = model_->Names().HasMarks() && marks_;
  if (show == marksShown_) return;
  marksShown_ = show;
  SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(show ? marks_ : nullptr));
  InvalidateRect(list, nullptr, TRUE);
}

// Custom draw for the list: item notifications are asked for only while marks are shown, and then
// a failed row is given red text on a red ground.
LRESULT Win32Binding::PaintListItem(NMLVCUSTOMDRAW& draw) {
  if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) return marksShown_ ? CDRF_NOTIFYITEMDRAW : CDRF_DODEFAULT;
  if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT && model_ &&
      model_->Names().GetItemMark(static_cast<int32_t>(draw.nmcd.dwItemSpec)) != FailureReason::none) {
    draw.clrText = kFailedText;
    draw.clrTextBk = kFailedGround;
  }
  return CDRF_DODEFAULT;
}

// Answers a list view tip only for the first column of a marked row, putting the failure reason
// into the list's buffer.
void Win32Binding::AnswerInfoTip(NMLVGETINFOTIPW& request) {
  if (!model_ || !request.pszText || request.cchTextMax <= 0 || request.iSubItem != 0) return;
  const FailureReason mark = model_->Names().GetItemMark(request.iItem);
  if (mark == FailureReason::none) return;
  // A cut-off name comes whole in the buffer; the reason goes on the line below it.
  std::wstring tip = WideFromText(MarkTooltip(mark));
  if (request.dwFlags == 0 && request.pszText[0] != L'\0') tip = std::wstring(request.pszText) + L"\r\n" + tip;
  // Cut to what the buffer holds with room for the NUL: with a cchTextMax of 80, at most 79 units
  // are copied.
  const std::size_t fits = std::min(tip.size(), static_cast<std::size_t>(request.cchTextMax - 1));
  std::copy_n(tip.data(), fits, request.pszText);
  request.pszText[fits] = L'\0';
}

HWND Win32Binding::ControlHandle(Control control) const {
  return controls_[static_cast<std::size_t>(control)];
}

// Finds the Control of a handle or of any window inside it, climbing parents until the main
// window, so a list's header or a control's own child maps to that control.
bool Win32Binding::ControlOf(HWND handle, Control& control) const {
  for (HWND current = handle; current && current != window_; current = GetParent(current)) {
    const auto found = std::find(controls_.begin(), controls_.end(), current);
    if (found != controls_.end()) {
      // The position in controls_ is the Control value itself.
      control = static_cast<Control>(found - controls_.begin());
      return true;
    }
  }
  return false;
}

bool Win32Binding::CanTakeFocus(Control control) const {
  // The control's own visibility: while the window itself is still hidden its controls count.
  const HWND handle = ControlHandle(control);
  return handle && (GetWindowLongW(handle, GWL_STYLE) & WS_VISIBLE) && IsWindowEnabled(handle);
}

void Win32Binding::FocusControl(std::optional<Control> control) {
  if (!control) return;
  if (const HWND handle = ControlHandle(*control)) SetFocus(handle);
}

// Gives key presses aimed at the window or any of its children to AnswerKeyDown; true when the key
// was used and must not be translated or dispatched.
bool Win32Binding::HandleKey(const MSG& message) {
  if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return false;
  // Keys for other windows, such as a message box or a dialog owned by the thread, pass on
  // untouched.
  if (!window_ || (message.hwnd != window_ && !IsChild(window_, message.hwnd))) return false;
  std::array<BYTE, 256> keyboard{};
  GetKeyboardState(keyboard.data());
  Control focused;
  // known is false when the focus is on no control of this window, for example on the main window
  // itself.
  const bool known = ControlOf(GetFocus(), focused);
  const KeyAnswer answer =
      AnswerKeyDown(KeyDownFromWin32(message.wParam, keyboard), known ? std::optional(focused) : std::nullopt,
                    [this](Control control) { return CanTakeFocus(control); });
  switch (answer.action) {
    case KeyAction::Close:
      SendMessageW(window_, WM_CLOSE, 0, 0);
      return true;
    case KeyAction::Focus:
      FocusControl(answer.focus);
      return true;
    case KeyAction::Swallow:
      return true;
    case KeyAction::PassOn:
      break;
  }
  return false;
}

// The main loop: every message first goes past HandleKey; when the loop ends, boxes still open on
// worker threads are closed.
void Win32Binding::RunMessageLoop() {
  MSG message;
  // GetMessageW returns 0 for WM_QUIT and -1 on error; both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (HandleKey(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  CloseWorkerMessageBoxes();
}

// Runs the messages already queued, then returns; used where a long task must keep the window
// alive.
void Win32Binding::ProcessPendingMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Leave it for a loop that is meant to end.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    if (HandleKey(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Routes each message to the binding whose pointer is in the window's user data; messages before
// WM_NCCREATE and after WM_NCDESTROY go to DefWindowProcW.
LRESULT CALLBACK Win32Binding::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* binding = static_cast<Win32Binding*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    binding->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(binding));
  }
  auto* binding = reinterpret_cast<Win32Binding*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!binding) return DefWindowProcW(window, message, wParam, lParam);
  return binding->HandleMessage(message, wParam, lParam);
}

LRESULT Win32Binding::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // RegisterWindowMessageW returns 0 on failure; the second test stops that 0 from matching
  // WM_NULL.
  if (message == TaskbarButtonCreatedMessage() && message != 0) {
    if (taskbar_) taskbar_->ButtonCreated();
    return 0;
  }
  switch (message) {
    case WM_COMMAND:
      // A nonzero lParam means the notification came from a control, not from a menu or an
      // accelerator.
      if (HIWORD(wParam) == BN_CLICKED && lParam != 0 && model_) {
        Control button;
        if (ControlOf(reinterpret_cast<HWND>(lParam), button)) model_->Click(button);
        return 0;
      }
      break;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->hwndFrom == ControlHandle(Control::超级列表框1) && header->code == LVN_GETDISPINFOW) {
        AnswerItemText(*reinterpret_cast<NMLVDISPINFOW*>(lParam));
        return 0;
      }
      if (header->hwndFrom == ControlHandle(Control::超级列表框1) && header->code == NM_CUSTOMDRAW)
        return PaintListItem(*reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
      if (header->hwndFrom == ControlHandle(Control::超级列表框1) && header->code == LVN_GETINFOTIPW) {
        AnswerInfoTip(*reinterpret_cast<NMLVGETINFOTIPW*>(lParam));
        return 0;
      }
      // Typing in the list finds nothing: the program handles no event of the list.
      if (header->hwndFrom == ControlHandle(Control::超级列表框1) && header->code == LVN_ODFINDITEMW)
        return -1;
      break;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        Control focused;
        // Remembers the focused control when the window is deactivated, for WM_SETFOCUS to give it
        // back later.
        if (ControlOf(GetFocus(), focused)) lastFocus_ = focused;
      }
      break;
    case WM_SETFOCUS:
      FocusControl(FocusOnActivation(lastFocus_, [this](Control control) { return CanTakeFocus(control); }));
      return 0;
    case WM_SETFONT:
      // The main window draws no text; the font is kept only so that WM_GETFONT can return it.
      font_ = reinterpret_cast<HFONT>(wParam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_);
    case WM_DPICHANGED: {
      // Moved to a screen of another DPI: the system suggests the place, the layout follows.
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      // HIWORD of wParam is the new vertical DPI.
      LayOut(HIWORD(wParam));
      return 0;
    }
    case kServeCallsMessage:
      if (model_) model_->Calls().ServePending();
      return 0;
    case kSyncListMessage:
      SyncList();
      return 0;
    case kRunTasksMessage: {
      std::vector<std::function<void()>> tasks;
      // Swapped out first, so a task that queues another adds it to a fresh list, to be run by
      // that new call's own message.
      tasks.swap(loopTasks_);
      for (const auto& task : tasks) task();
      return 0;
    }
    case WM_DROPFILES:
      AnswerDrop(reinterpret_cast<HDROP>(wParam));
      return 0;
    case WM_DESTROY: {
      {
        std::lock_guard lock(messageBoxesMutex_);
        // No worker may open a new message box from here on.
        messageBoxesClosed_ = true;
      }
      if (model_) {
        model_->Names().SetObserver(nullptr);
        model_->Close();
      }
      // The marks are the binding's: the list must not destroy them with itself.
      if (const HWND list = ControlHandle(Control::超级列表框1))
        SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, 0);
      marksShown_ = false;
      taskbar_.reset();
      // The child windows are destroyed after WM_DESTROY; clearing the handles first keeps any
      // later lookups from reaching them.
      controls_.fill(nullptr);
      // Ends RunMessageLoop.
      PostQuitMessage(0);
      return 0;
    }
    // The last message the window gets: the user data is cleared so nothing reaches the binding
    // any more.
    case WM_NCDESTROY: {
      const HWND destroyed = window_;
      SetWindowLongPtrW(destroyed, GWLP_USERDATA, 0);
      window_ = nullptr;
      model_ = nullptr;
      // window_ is already null, so the saved handle is passed on.
      return DefWindowProcW(destroyed, message, wParam, lParam);
    }
    default:
      break;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

namespace {

// Without the prefix that switches Windows' rules off, as a user writes the path.
std::wstring WithoutLongPrefix(std::wstring_view path) {
  if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + std::wstring(path.substr(8));
  // Example: \\?\C:\data becomes C:\data.
  if (path.starts_with(L"\\\\?\\")) return std::wstring(path.substr(4));
  return std::wstring(path);
}

// Each component's long name for its 8.3 short one (PROGRA~1); empty when the path is not there.
std::wstring LongNames(const std::wstring& path) {
  // A first call with no buffer gives the needed length, NUL included.
  const DWORD needed = GetLongPathNameW(path.c_str(), nullptr, 0);
  if (needed == 0) return {};
  std::wstring longForm(needed, L'\0');
  const DWORD written = GetLongPathNameW(path.c_str(), longForm.data(), needed);
  // A second answer at least as long as the buffer means the path changed between the calls, so no
  // long form is given.
  if (written == 0 || written >= needed) return {};
  longForm.resize(written);
  return longForm;
}

}  // namespace

// Turns a path from the shell or the command line into a DroppedPath: made full against
// currentFolder, shown without the long prefix and with long names, and marked as a folder when it
// exists as one; nullopt for an empty path or one that does not convert to a Text exactly.
std::optional<DroppedPath> DroppedPathFromShell(std::wstring_view path, std::wstring_view currentFolder) {
  if (path.empty()) return std::nullopt;
  const std::u16string full = WindowsLongPath(Utf16View(path), Utf16View(currentFolder));
  // Each UTF-16 unit is copied into a wchar_t, which is 16 bits on Windows.
  const std::wstring system(full.begin(), full.end());
  std::wstring shown = WithoutLongPrefix(system);
  // The plain form first: Wine leaves the names of a prefixed one short. The prefixed one reaches
  // past MAX_PATH.
  std::wstring longForm = shown.size() < MAX_PATH ? LongNames(shown) : std::wstring();
  // Used when the plain form is too long or gave nothing; the prefixed form's answer is shown
  // without its prefix again.
  if (longForm.empty()) longForm = WithoutLongPrefix(LongNames(system));
  if (!longForm.empty()) shown = std::move(longForm);
  // Asked with the prefixed path, so a path past MAX_PATH is found too.
  const DWORD attributes = GetFileAttributesW(system.c_str());
  std::optional<Text> text = TextFromWideExactly(shown);
  if (!text) return std::nullopt;
  // A path that cannot be read counts as not a folder, and the entry is still returned.
  return DroppedPath{std::move(*text), attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
}

// Queues a task for the user-interface thread; with no window yet the task waits until a later
// call posts the message.
void Win32Binding::RunFromMessageLoop(std::function<void()> task) {
  loopTasks_.push_back(std::move(task));
  if (window_) PostMessageW(window_, kRunTasksMessage, 0, 0);
}

// Collects the dropped files, finds the control under the drop point and hands both to the model.
void Win32Binding::AnswerDrop(HDROP drop) {
  std::vector<DroppedPath> paths;
  // The index 0xFFFFFFFF makes DragQueryFileW return the number of files instead of a name.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // The length excludes the NUL, so the buffer is one longer and then cut to the units copied.
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    if (length == 0) continue;
    std::wstring path(length + 1, L'\0');
    path.resize(DragQueryFileW(drop, i, path.data(), length + 1));
    // Shell drops carry full paths, so no current folder is joined.
    if (auto dropped = DroppedPathFromShell(path, L"")) paths.push_back(std::move(*dropped));
  }
  POINT point{};
  DragQueryPoint(drop, &point);
  // The drop is freed after its point is read; nothing may use drop after this line.
  DragFinish(drop);
  std::optional<Control> onto;
  Control control;
  // The point is in the window's client coordinates, which is what ChildWindowFromPointEx expects;
  // a drop beside every control leaves onto empty.
  if (ControlOf(ChildWindowFromPointEx(window_, point, CWP_SKIPINVISIBLE), control)) onto = control;
  if (model_) model_->Drop(onto, paths);
}

// Fills the owner-data list's request: the mark image for a row, and the name text for the first
// column from the model.
void Win32Binding::AnswerItemText(NMLVDISPINFOW& request) {
  if ((request.item.mask & LVIF_IMAGE) && model_)
    request.item.iImage =
        model_->Names().GetItemMark(request.item.iItem) != FailureReason::none ? kFailedImage : kBlankImage;
  // A request for the image only ends here, with the image already set.
  if (!(request.item.mask & LVIF_TEXT) || !request.item.pszText || request.item.cchTextMax <= 0 || !model_)
    return;
  const std::wstring text = request.item.iSubItem == 0
                                ? WideFromText(model_->Names().GetItemText(request.item.iItem))
                                : std::wstring();
  const std::size_t fits = std::min(text.size(), static_cast<std::size_t>(request.item.cchTextMax - 1));
  std::copy_n(text.data(), fits, request.item.pszText);
  request.item.pszText[fits] = L'\0';
}

// A load appends a million names without taking messages; telling the list view of each one would
// cost a scroll-bar update per name. The list catches up once, when the loop next runs.
void Win32Binding::ItemAppended(int32_t) { RequestListSync(); }
// A change in a row's text reaches the screen through the same single sync as appended names.
void Win32Binding::ItemChanged(int32_t) { RequestListSync(); }

void Win32Binding::ItemsMarked(int32_t, int32_t) {
  ShowMarks();
  RequestListSync();
}

// A new set of names is shown at once: marks first, then the item count, then a full repaint.
void Win32Binding::ItemsReplaced() {
  ShowMarks();
  SyncList();
  if (const HWND list = ControlHandle(Control::超级列表框1)) InvalidateRect(list, nullptr, TRUE);
}

void Win32Binding::RequestListSync() {
  // exchange makes the first request post the message and each later one wait on it, so a million
  // appends post once.
  if (!listSyncPosted_.exchange(true) && window_) PostMessageW(window_, kSyncListMessage, 0, 0);
}

void Win32Binding::SyncList() {
  // Cleared first, so names that arrive during the sync ask for another one.
  listSyncPosted_ = false;
  const HWND list = ControlHandle(Control::超级列表框1);
  if (!list || !model_) return;
  const auto count = static_cast<WPARAM>(model_->Names().Count());
  if (static_cast<WPARAM>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) != count)
    SendMessageW(list, LVM_SETITEMCOUNT, count, LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
  InvalidateRect(list, nullptr, FALSE);
}

// Reads a row's text back through the list view itself, after syncing the item count so the row
// exists there.
Text Win32Binding::ListViewItemText(int32_t position) {
  const HWND list = ControlHandle(Control::超级列表框1);
  if (!list) return {};
  SyncList();
  std::wstring buffer(512, L'\0');
  while (true) {
    buffer[0] = L'\0';
    LVITEMW item{};
    item.iSubItem = 0;
    item.pszText = buffer.data();
    item.cchTextMax = static_cast<int>(buffer.size());
    const auto copied = static_cast<std::size_t>(
        SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(position), reinterpret_cast<LPARAM>(&item)));
    // A copy that fills the buffer but for the NUL may be cut off, so the buffer doubles: 512,
    // then 1024 units.
    if (copied < buffer.size() - 1) break;
    buffer.assign(buffer.size() * 2, L'\0');
  }
  buffer.resize(std::wcslen(buffer.c_str()));
  return TextFromWide(buffer);
}

Text Win32Binding::ReadControlText(Control control) {
  const HWND handle = ControlHandle(control);
  if (!handle) return {};
  const int length = GetWindowTextLengthW(handle);
  // Zero or a failure gives an empty Text.
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(handle, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return TextFromWide(text);
}

void Win32Binding::WriteControlText(Control control, const Text& text) {
  const HWND handle = ControlHandle(control);
  if (!handle) return;
  SetWindowTextW(handle, WideFromText(text).c_str());
  // The label class does not repaint itself when its text changes, so it is invalidated here.
  if (DefinitionOf(control).kind == ControlKind::Label) InvalidateRect(handle, nullptr, TRUE);
}

void Win32Binding::ShowMessageBox(const Text& caption, const Text& message) {
  // Before CreateWindow records the user-interface thread, every caller is treated as that thread
  // and is not tracked.
  const bool worker = userInterfaceThread_ != 0 && GetCurrentThreadId() != userInterfaceThread_;
  if (worker) {
    std::lock_guard lock(messageBoxesMutex_);
    if (messageBoxesClosed_) return;
    // Tracked under the same lock as the closed flag, so a box is either refused or visible to
    // CloseWorkerMessageBoxes.
    messageBoxThreads_.insert(GetCurrentThreadId());
  }
  // No owner and task-modal: only the calling thread's windows are disabled, so from a worker the
  // main window stays usable.
  MessageBoxW(nullptr, WideFromText(message).c_str(), WideFromText(caption).c_str(), MB_OK | MB_TASKMODAL);
  if (worker) {
    std::lock_guard lock(messageBoxesMutex_);
    messageBoxThreads_.erase(GetCurrentThreadId());
  }
}

// After the window closes, boxes that workers still show are closed for them, so no job keeps the
// process from ending; later ones are not shown at all.
void Win32Binding::CloseWorkerMessageBoxes() {
  {
    std::lock_guard lock(messageBoxesMutex_);
    messageBoxesClosed_ = true;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls every 20 milliseconds for at most 10 seconds; the loop ends early once each tracked box
  // has returned and left the set.
  while (std::chrono::steady_clock::now() < deadline) {
    std::vector<DWORD> threads;
    {
      std::lock_guard lock(messageBoxesMutex_);
      threads.assign(messageBoxThreads_.begin(), messageBoxThreads_.end());
    }
    if (threads.empty()) return;
    for (const DWORD thread : threads)
      EnumThreadWindows(
          thread,
          [](HWND box, LPARAM) -> BOOL {
            PostMessageW(box, WM_CLOSE, 0, 0);
            return TRUE;
          },
          0);
    Sleep(20);
  }
}

// The shell's folder browser with the main window disabled during it; gives the chosen folder's
// path, or an empty Text on cancel or when the path does not convert exactly.
Text Win32Binding::BrowseForFolder(const Text& prompt) {
  HWND active = GetActiveWindow();
  if (!IsWindow(active)) active = nullptr;
  const HWND foreground = GetForegroundWindow();

  struct Disabled {
    HWND window;
    bool enabled;
  };
  std::vector<Disabled> disabled;
  // Only a top-level main window is disabled, and its earlier enabled state is restored
  // afterwards.
  if (window_ && IsWindow(window_) && !GetParent(window_)) {
    disabled.push_back({window_, IsWindowEnabled(window_) != 0});
    EnableWindow(window_, FALSE);
  }

  // The display-name buffer the browser requires, MAX_PATH units long.
  wchar_t buffer[MAX_PATH] = {};
  const std::wstring title = WideFromText(prompt);
  BROWSEINFOW info{};
  info.hwndOwner = active;
  info.pidlRoot = nullptr;
  info.pszDisplayName = buffer;
  info.lpszTitle = title.c_str();
  // File-system folders only: on an item without a path (the computer itself) OK is disabled,
  // where it would otherwise empty the field as a cancel does.
  info.ulFlags = BIF_EDITBOX | BIF_RETURNONLYFSDIRS;
  info.lpfn = nullptr;
  info.lParam = 0;
  // Lets a caller change the request just before the dialog is shown.
  if (onFolderBrowser) onFolderBrowser(info);
  PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);

  for (const Disabled& entry : disabled)
    if (IsWindow(entry.window)) EnableWindow(entry.window, entry.enabled ? TRUE : FALSE);
  // Foreground and activation go back to the windows that had them before the browser.
  if (foreground && IsWindow(foreground)) SetForegroundWindow(foreground);
  if (active && IsWindow(active)) SetActiveWindow(active);

  if (!item) return {};
  Text result;
  // The shell gives the path whatever its length (SHGetPathFromIDList stops at MAX_PATH), and it
  // must survive as a text exactly: a lossy one would name another folder.
  PWSTR path = nullptr;
  if (SUCCEEDED(SHGetNameFromIDList(item, SIGDN_FILESYSPATH, &path)) && path)
    result = TextFromWideExactly(path).value_or(Text());
  // CoTaskMemFree takes a null pointer without effect, so path may still be null here.
  CoTaskMemFree(path);
  CoTaskMemFree(item);
  return result;
}

// The open-file dialog for request; on OK the chosen path goes into request.fileName and true is
// returned, and cancel or a name that does not convert exactly gives false.
bool Win32Binding::ShowOpenFileDialog(OpenFileDialogRequest& request) {
  // "EXCEL文件|*.xls*" becomes description NUL pattern NUL, ended by the empty pair's NUL.
  std::wstring filter = WideFromText(request.filter);
  std::replace(filter.begin(), filter.end(), L'|', L'\0');
  filter.push_back(L'\0');
  // With c_str's own terminator this ends the list in the empty pair the dialog needs:
  // description, NUL, pattern, NUL, NUL.
  filter.push_back(L'\0');
  // As long as a path Windows takes may be, so a file in a deep folder comes back whole.
  std::vector<wchar_t> file(kLongestPath, L'\0');
  const std::wstring offered = WideFromText(request.fileName);
  // The offered name is copied to fit with room for a NUL; the rest of the buffer is already zero.
  std::copy_n(offered.data(), std::min<std::size_t>(offered.size(), file.size() - 1), file.data());
  // The name alone, as long as a name in a folder may be.
  wchar_t fileTitle[256] = {};
  const std::wstring initialDirectory = WideFromText(request.initialDirectory);
  const std::wstring defaultExtension = WideFromText(request.defaultExtension);

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = window_ && IsWindow(window_) ? window_ : nullptr;
  dialog.hInstance = instance_;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrFileTitle = fileTitle;
  dialog.nMaxFileTitle = static_cast<DWORD>(std::size(fileTitle));
  dialog.lpstrInitialDir = initialDirectory.c_str();
  dialog.lpstrTitle = nullptr;
  dialog.lpstrDefExt = defaultExtension.c_str();
  // OFN_NOCHANGEDIR keeps the current folder that start-up set, whatever folder the user browses
  // to.
  dialog.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER |
                 OFN_ENABLESIZING;
  // Lets a caller change the dialog structure just before it is shown.
  if (onOpenFileDialog) onOpenFileDialog(dialog);
  if (!GetOpenFileNameW(&dialog)) return false;
  const auto chosen = TextFromWideExactly(file.data());
  if (!chosen) return false;
  request.fileName = *chosen;
  return true;
}

std::unique_ptr<SpreadsheetOperations> Win32Binding::CreateAutomationServer() {
  return CreateExcelAutomation();
}

void Win32Binding::ShowJobProgress(const JobProgress& progress) {
  if (taskbar_) taskbar_->Show(progress);
}

// No owner, so the box can be shown even when no window exists or the window is gone.
void Win32Binding::ShowFatalError(const Text& message) {
  MessageBoxW(nullptr, WideFromText(message).c_str(), L"Morvane", MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

}  // namespace morvane
