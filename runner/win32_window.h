// Win32Window: the application's reusable top-level window. It registers its
// window class once per process (unregistered again when the last window
// object dies), creates a hidden, DPI-aware overlapped window, routes every
// message to the overridable HandleMessage, keeps one child view filling the
// client area, follows the user's light or dark app theme for the title bar,
// and either hides or destroys the window on close. Window thread only.
#ifndef RUNNER_WIN32_WINDOW_H_
#define RUNNER_WIN32_WINDOW_H_

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace devozore {

// The class of the host's top-level window; a later launch finds the running
// instance's window by it.
inline constexpr wchar_t kWindowClassName[] = L"UI_HOST_WIN32_WINDOW";

class Win32Window {
 public:
  // Logical units: 96 DPI is a scale of 1.0.
  struct Point {
    int32_t x;
    int32_t y;
  };
  struct Size {
    int32_t width;
    int32_t height;
  };

  // Counts the window object; no native window yet.
  Win32Window();
  // Uncounts the object, then Destroy (with this class's OnDestroying, since
  // a derived part is already gone). The last object unregisters the class.
  virtual ~Win32Window();

  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Runs Destroy first (so OnDestroying runs even before the first window),
  // then creates the native window hidden, with origin and size scaled by the
  // DPI of the monitor at `origin` (PhysicalWindowRect), applies the
  // title-bar theme and returns
  // OnCreated(). False when the native window cannot be created.
  bool Create(const std::wstring& title, const Point& origin, const Size& size);

  // Shows the window in its normal state; returns ShowWindow's answer (true
  // when the window was visible before).
  bool Show();

  // Shows the window (SW_SHOW), brings it to the foreground and gives it the
  // focus; nothing when there is no native window.
  void ShowAndFocus();

  // Sets close-ends-app, then DestroyWindow on the native window if there is
  // one: the destroy path (OnDestroying once, then WM_QUIT) runs before this
  // returns.
  void EndApplication();

  // OnDestroying, then DestroyWindow on the native window if there is one;
  // unregisters the window class when no window object is left.
  void Destroy();

  // Makes `content` the child that fills the client area and focuses it.
  void AttachChildView(HWND content);

  // The native window, null while there is none.
  HWND NativeHandle() const { return hwnd_; }

  // When set, closing destroys the window and destroying it posts WM_QUIT.
  // When clear (the default), closing only hides the window.
  void SetCloseEndsApp(bool close_ends_app) {
    close_ends_app_ = close_ends_app;
  }

  // The client rectangle of the native window, in physical pixels.
  RECT ClientBounds() const;

  // The window procedure of the class: binds the object passed to
  // CreateWindowExW on WM_NCCREATE and forwards every later message to it.
  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wparam,
                                  LPARAM lparam) noexcept;

 protected:
  // Every message after WM_NCCREATE. The base handles WM_DESTROY, WM_SIZE,
  // WM_ACTIVATE, WM_CLOSE, WM_DPICHANGED (a null rectangle changes nothing),
  // WM_DWMCOLORIZATIONCOLORCHANGED,
  // WM_QUERYENDSESSION (TRUE at once) and WM_ENDSESSION (with wParam TRUE,
  // EndApplication before it returns) and gives the rest to DefWindowProcW.
  virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam,
                                LPARAM lparam) noexcept;
  // Called by Create once the native window exists; false fails Create.
  virtual bool OnCreated();
  // Called by every Destroy, before the native window is destroyed.
  virtual void OnDestroying();

 private:
  bool close_ends_app_ = false;
  HWND hwnd_ = nullptr;
  HWND child_view_ = nullptr;
};

// Sets the window's immersive dark title bar from the current user's
// "AppsUseLightTheme" setting: on when it is 0, off otherwise; nothing when
// the value cannot be read. dwmapi.dll is bound from the system folder on the
// first call that needs it; when it cannot be, the title bar keeps the
// system's colours.
void ApplyTitleBarTheme(HWND window);

// The value ApplyTitleBarTheme writes to the window's dark-mode attribute:
// TRUE when "AppsUseLightTheme" is 0, FALSE for any other value, and nothing
// when the value cannot be read.
std::optional<BOOL> DarkTitleBarSetting();

// truncate(value * factor).
int32_t Scale(int32_t value, double factor);

// The scale of a monitor's `dpi` against 96 (a scale of 1.0). A monitor that
// reports 0 DPI is taken at 100 %, by Create and by the placement alike.
double ScaleForDpi(unsigned dpi);

// Where Create puts the native window, in physical pixels: `origin` and
// `size` (logical units) scaled by ScaleForDpi(dpi), each truncated.
RECT PhysicalWindowRect(const Win32Window::Point& origin,
                        const Win32Window::Size& size, unsigned dpi);

// The name of the window class, registering it if needed.
const wchar_t* WindowClassName();

}  // namespace devozore

#endif  // RUNNER_WIN32_WINDOW_H_
