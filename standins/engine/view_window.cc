/*
 * Registers the holder and view window classes once per process, then creates the hidden holder
 * with the view as its child. The object is passed as creation data so WndProc can tie each view
 * message to its ViewWindow. Posted wake and frame messages, paints, button clicks and a one-shot
 * timer all arrive through HandleMessage and end in Delegate calls. The object and the view point
 * at each other, and the destructor and WM_NCDESTROY each clear that link so neither side reaches
 * the other once it is gone.
 */
#include "view_window.h"

#include <mutex>

namespace standin {
namespace {

constexpr wchar_t kHolderClass[] = L"UiStandinViewHolder";
constexpr wchar_t kViewClass[] = L"UiStandinView";
// Private messages in the WM_APP range, so they cannot clash with system messages.
constexpr UINT kWakeMessage = WM_APP + 1;
constexpr UINT kFrameMessage = WM_APP + 2;
constexpr UINT_PTR kDelayedActionTimer = 1;

// The module holding this code, the engine library rather than the host's executable, so the
// classes are registered under the instance that owns WndProc. The module's reference count is
// left unchanged.
HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

}  // namespace

std::unique_ptr<ViewWindow> ViewWindow::Create(Delegate* delegate, int width,
                                               int height) {
  const HINSTANCE instance = ThisModule();
  // Registering an existing class name fails, so the classes are registered only on the first
  // Create. A failed registration shows up as a failed CreateWindowExW below.
  static std::once_flag registered;
  std::call_once(registered, [&] {
    WNDCLASSW holder{};
    holder.lpfnWndProc = DefWindowProcW;
    holder.hInstance = instance;
    holder.lpszClassName = kHolderClass;
    RegisterClassW(&holder);
    WNDCLASSW view{};
    view.style = CS_HREDRAW | CS_VREDRAW;
    view.lpfnWndProc = &ViewWindow::WndProc;
    view.hInstance = instance;
    view.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    view.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    view.lpszClassName = kViewClass;
    RegisterClassW(&view);
  });
  std::unique_ptr<ViewWindow> window(new ViewWindow(delegate));
  window->holder_ =
      CreateWindowExW(WS_EX_TOOLWINDOW, kHolderClass, L"", WS_POPUP, 0, 0,
                      width, height, nullptr, nullptr, instance, nullptr);
  // Returning null destroys `window`, whose destructor destroys the holder.
  if (window->holder_ == nullptr) return nullptr;
  window->view_ = CreateWindowExW(
      0, kViewClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width,
      height, window->holder_, nullptr, instance, window.get());
  if (window->view_ == nullptr) return nullptr;
  window->ui_ = std::make_unique<DemoUi>(window->view_);
  window->ui_->Layout(width, height);
  return window;
}

ViewWindow::~ViewWindow() {
  if (view_ != nullptr && IsWindow(view_)) {
    SetWindowLongPtrW(view_, GWLP_USERDATA, 0);
    DestroyWindow(view_);
  }
  if (holder_ != nullptr) DestroyWindow(holder_);
}

HWND ViewWindow::TopLevel() const { return GetAncestor(view_, GA_ROOT); }

void ViewWindow::Wake() { PostMessageW(view_, kWakeMessage, 0, 0); }

void ViewWindow::RequestFrame() {
  // frame_posted_ keeps at most one frame message queued. HandleMessage clears it when that
  // message arrives, so repeated requests before then add nothing.
  InvalidateRect(view_, nullptr, TRUE);
  // A hidden window gets no paint; the engine still produces the frame.
  if (!frame_posted_ && PostMessageW(view_, kFrameMessage, 0, 0)) {
    frame_posted_ = true;
  }
}

// Only one delayed action exists at a time. A second call replaces the pointer and, with the same
// timer id, restarts the timer. The action is kept by address and must outlive the wait.
void ViewWindow::RunLater(const DemoAction& action, unsigned delay_ms) {
  delayed_action_ = &action;
  SetTimer(view_, kDelayedActionTimer, delay_ms, nullptr);
}

LRESULT CALLBACK ViewWindow::WndProc(HWND window, UINT message, WPARAM wparam,
                                     LPARAM lparam) noexcept {
  // WM_NCCREATE is the first message that carries the creation data, so the ViewWindow pointer is
  // stored before anything else is handled.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self =
      reinterpret_cast<ViewWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if (self != nullptr) self->view_ = nullptr;
  }
  // view_ is still null while CreateWindowExW runs, so messages sent during creation, such as
  // WM_CREATE, go to DefWindowProcW.
  if (self == nullptr || self->view_ != window) {
    return DefWindowProcW(window, message, wparam, lparam);
  }
  return self->HandleMessage(message, wparam, lparam);
}

LRESULT ViewWindow::HandleMessage(UINT message, WPARAM wparam,
                                  LPARAM lparam) noexcept {
  switch (message) {
    case kWakeMessage:
      delegate_->OnWake();
      return 0;
    case kFrameMessage:
      frame_posted_ = false;
      delegate_->OnFrame();
      return 0;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_CTLCOLORSTATIC: {
      // Labels and the read-only answer area on the view's own background.
      const HDC dc = reinterpret_cast<HDC>(wparam);
      SetBkColor(dc, GetSysColor(COLOR_WINDOW));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    }
    case WM_SIZE:
      // The client width and height come in the low and high words of lparam.
      if (ui_) ui_->Layout(LOWORD(lparam), HIWORD(lparam));
      return 0;
    case WM_COMMAND:
      if (HIWORD(wparam) == BN_CLICKED && ui_) {
        // ActionForControl maps the control id in the low word of wparam to its action; ids
        // without an action are ignored.
        if (const DemoAction* action = ui_->ActionForControl(LOWORD(wparam))) {
          delegate_->OnUiAction(*action, false);
        }
      }
      return 0;
    case WM_TIMER:
      if (wparam == kDelayedActionTimer) {
        // Killing the timer makes it one-shot. The pointer is cleared before the call so the
        // delegate may schedule a new action from inside it.
        KillTimer(view_, kDelayedActionTimer);
        if (const DemoAction* action = delayed_action_) {
          delayed_action_ = nullptr;
          delegate_->OnUiAction(*action, true);
        }
      }
      return 0;
    default:
      return DefWindowProcW(view_, message, wparam, lparam);
  }
}

void ViewWindow::Paint() {
  PAINTSTRUCT paint;
  BeginPaint(view_, &paint);
  FillRect(paint.hdc, &paint.rcPaint,
           reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
  EndPaint(view_, &paint);
  // A frame is reported after each paint, in addition to the one a posted frame message reports.
  delegate_->OnFrame();
}

}  // namespace standin
