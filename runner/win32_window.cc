/*
 * Wraps one top-level window whose class is registered on first use and kept while any Win32Window
 * object exists. Create turns a logical origin and size into a physical frame with the DPI of the
 * nearest monitor, then passes `this` through CreateWindowExW so WndProc can store it at
 * WM_NCCREATE and route every later message to the virtual HandleMessage. Subclasses hook in
 * through OnCreated, OnDestroying and HandleMessage. Closing only hides the window until
 * close-ends-app is set; then WM_DESTROY posts the quit message. The title bar follows the user's
 * app theme and is reapplied on colorization changes.
 */
#include "runner/win32_window.h"

#include <dwmapi.h>

#include "base/win/system_library.h"
#include "ui/engine_api.h"

namespace devozore {

namespace {

constexpr int kAppIconResourceId = 101;
constexpr DWORD kDwmUseImmersiveDarkMode = 20;
constexpr wchar_t kPersonalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Window objects alive in the process; the class stays registered while any
// exists.
int active_window_count = 0;

// Registers the window class on first use and unregisters it on request.
class WindowClassKeeper {
 public:
  static WindowClassKeeper& Instance() {
    // Never deleted, so the keeper is not destroyed at process exit and stays usable from any
    // destructor.
    static WindowClassKeeper* keeper = new WindowClassKeeper();
    return *keeper;
  }

  const wchar_t* ClassName();
  void Unregister();

 private:
  bool class_registered_ = false;
};

const wchar_t* WindowClassKeeper::ClassName() {
  if (!class_registered_) {
    WNDCLASSW window_class{};
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = Win32Window::WndProc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hIcon =
        LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(kAppIconResourceId));
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = kWindowClassName;
    RegisterClassW(&window_class);
    class_registered_ = true;
  }
  return kWindowClassName;
}

void WindowClassKeeper::Unregister() {
  // The flag is cleared so the next ClassName call registers the class again.
  UnregisterClassW(kWindowClassName, nullptr);
  class_registered_ = false;
}

// Older systems lack EnableNonClientDpiScaling; then it is skipped. user32
// is loaded with the program, so it is only looked up.
void EnableFullDpiSupportIfAvailable(HWND window) {
  static auto* const enable = DEVOZORE_FIND_FUNCTION(
      GetModuleHandleW(L"user32.dll"), EnableNonClientDpiScaling);
  if (enable != nullptr) enable(window);
}

}  // namespace

int32_t Scale(int32_t value, double factor) {
  // Truncates toward zero: 101 at factor 1.25 gives 126.25, so 126.
  return static_cast<int32_t>(value * factor);
}

// A DPI of 0 counts as 96, scale 1.0; 144 gives 1.5.
double ScaleForDpi(unsigned dpi) { return (dpi == 0 ? 96u : dpi) / 96.0; }

RECT PhysicalWindowRect(const Win32Window::Point& origin,
                        const Win32Window::Size& size, unsigned dpi) {
  // Example at 144 DPI: origin {10, 10} and size {100, 100} give {15, 15, 165, 165}; right and
  // bottom are the scaled origin plus the separately scaled size.
  const double scale = ScaleForDpi(dpi);
  const int32_t left = Scale(origin.x, scale);
  const int32_t top = Scale(origin.y, scale);
  return RECT{left, top, left + Scale(size.width, scale),
              top + Scale(size.height, scale)};
}

const wchar_t* WindowClassName() {
  return WindowClassKeeper::Instance().ClassName();
}

std::optional<BOOL> DarkTitleBarSetting() {
  DWORD light_theme = 0;
  DWORD size = sizeof(light_theme);
  // AppsUseLightTheme 0 means dark apps, hence TRUE; a missing or non-DWORD value yields nullopt
  // and the title bar is left as the system draws it.
  if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme",
                   RRF_RT_REG_DWORD, nullptr, &light_theme,
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return light_theme == 0 ? TRUE : FALSE;
}

void ApplyTitleBarTheme(HWND window) {
  const std::optional<BOOL> dark = DarkTitleBarSetting();
  if (!dark) return;
  // Looked up once and cached; when dwmapi or the function is absent, nothing is set.
  static auto* const set_attribute = DEVOZORE_FIND_FUNCTION(
      LoadSystemLibrary(L"dwmapi.dll"), DwmSetWindowAttribute);
  if (set_attribute == nullptr) return;
  set_attribute(window, kDwmUseImmersiveDarkMode, &*dark, sizeof(*dark));
}

Win32Window::Win32Window() { ++active_window_count; }

Win32Window::~Win32Window() {
  // Decremented before Destroy so that the last object's Destroy sees zero and unregisters the
  // class.
  --active_window_count;
  Destroy();
}

bool Win32Window::Create(const std::wstring& title, const Point& origin,
                         const Size& size) {
  // A second Create first tears down the earlier window, so each object has at most one.
  Destroy();
  const wchar_t* class_name = WindowClassName();
  const POINT target{origin.x, origin.y};
  // The monitor nearest the origin supplies the DPI for the whole frame.
  HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
  const RECT frame =
      PhysicalWindowRect(origin, size, UiDesktopGetDpiForMonitor(monitor));
  HWND window = CreateWindowExW(
      0, class_name, title.c_str(), WS_OVERLAPPEDWINDOW, frame.left, frame.top,
      frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
      GetModuleHandleW(nullptr), this);
  if (window == nullptr) return false;
  ApplyTitleBarTheme(window);
  // hwnd_ was already set by WndProc during creation, so OnCreated can use it.
  return OnCreated();
}

bool Win32Window::Show() { return ShowWindow(hwnd_, SW_SHOWNORMAL) != 0; }

void Win32Window::ShowAndFocus() {
  if (hwnd_ == nullptr) return;
  ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
  SetFocus(hwnd_);
}

void Win32Window::EndApplication() {
  // Set before DestroyWindow so that the resulting WM_DESTROY posts the quit message.
  SetCloseEndsApp(true);
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

void Win32Window::Destroy() {
  // Runs even when no window exists, and again from the WM_DESTROY handler, so OnDestroying may
  // run more than once per window.
  OnDestroying();
  if (hwnd_ != nullptr) {
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
  }
  if (active_window_count == 0) WindowClassKeeper::Instance().Unregister();
}

void Win32Window::AttachChildView(HWND content) {
  // The child fills the client area and takes focus; WM_SIZE and WM_ACTIVATE keep both afterwards.
  child_view_ = content;
  SetParent(content, hwnd_);
  const RECT frame = ClientBounds();
  MoveWindow(content, frame.left, frame.top, frame.right - frame.left,
             frame.bottom - frame.top, TRUE);
  SetFocus(child_view_);
}

RECT Win32Window::ClientBounds() const {
  RECT frame{};
  GetClientRect(hwnd_, &frame);
  return frame;
}

bool Win32Window::OnCreated() { return true; }

void Win32Window::OnDestroying() {}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam,
                                   LPARAM lparam) noexcept {
  switch (message) {
    case WM_DESTROY:
      // Cleared before the nested Destroy, which then skips DestroyWindow and does not destroy the
      // window a second time.
      hwnd_ = nullptr;
      Destroy();
      if (close_ends_app_) PostQuitMessage(0);
      return 0;
    case WM_SIZE: {
      const RECT frame = ClientBounds();
      if (child_view_ != nullptr) {
        MoveWindow(child_view_, frame.left, frame.top, frame.right - frame.left,
                   frame.bottom - frame.top, TRUE);
      }
      return 0;
    }
    case WM_ACTIVATE:
      if (child_view_ != nullptr) SetFocus(child_view_);
      return 0;
    case WM_CLOSE:
      // DefWindowProcW destroys the window, which leads to WM_DESTROY and PostQuitMessage;
      // otherwise closing only hides it.
      if (close_ends_app_) break;
      ShowWindow(window, SW_HIDE);
      return 0;
    case WM_DPICHANGED: {
      // Any program of the desktop can post this message: without the
      // suggested rectangle there is nothing to take.
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      if (suggested == nullptr) return 0;
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left,
                   suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED:
      ApplyTitleBarTheme(window);
      return 0;
    case WM_QUERYENDSESSION:
      // Agreed at once: nothing here may hold up the end of a session.
      return TRUE;
    case WM_ENDSESSION:
      // TRUE: the session ends (sign-out, shutdown, restart) or an installer
      // closes the program (ENDSESSION_CLOSEAPP); Windows may end the
      // process once this returns, so the application ends here, the
      // teardown included. FALSE: the end was cancelled; nothing changes.
      if (wparam != FALSE) EndApplication();
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK Win32Window::WndProc(HWND window, UINT message, WPARAM wparam,
                                      LPARAM lparam) noexcept {
  // Messages that arrive before WM_NCCREATE find no stored pointer and go to DefWindowProcW below.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* self = static_cast<Win32Window*>(create->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    EnableFullDpiSupportIfAvailable(window);
    self->hwnd_ = window;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  auto* self =
      reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr)
    return self->HandleMessage(window, message, wparam, lparam);
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace devozore
