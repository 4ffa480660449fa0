// A hidden window that keeps Wine's desktop process alive while a test suite
// runs. Every GUI program under Wine otherwise starts the desktop process
// anew, and it holds the program's output pipes for a while after the
// program's last window closes, which makes the test runner wait. Test
// equipment only: it runs until it is ended, or for an hour at most.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, wchar_t*, int) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = instance;
  window_class.lpszClassName = L"DevozoreDesktopKeeper";
  RegisterClassW(&window_class);
  HWND window = CreateWindowExW(0, window_class.lpszClassName, L"", WS_POPUP,
                                0, 0, 1, 1, nullptr, nullptr, instance,
                                nullptr);
  if (window == nullptr) return 1;
  SetTimer(nullptr, 0, 60 * 60 * 1000, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0)) {
    if (message.message == WM_TIMER) break;
    DispatchMessageW(&message);
  }
  return 0;
}
