// The smallest Win32 program that shows a window: the baseline of the
// start-up, idle and memory figures. With --driver=PORT it connects to
// 127.0.0.1:PORT once ShowWindow has returned and the window's first
// WM_PAINT has run, sends the line {"event":"first-frame"} (the event
// devozore.exe's engine reports), and closes its window, so the process ends
// with exit code 0. With --stay as well it keeps the window shown and waits
// for messages until it is ended.
#include <windows.h>
#include <winsock2.h>

#include <cstdlib>
#include <cwchar>

namespace {

int g_driver_port = 0;
bool g_stay = false;
bool g_reported = false;

void ReportFirstFrame() {
  if (g_reported || g_driver_port <= 0) return;
  g_reported = true;
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
  const SOCKET link = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (link != INVALID_SOCKET) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(g_driver_port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(link, reinterpret_cast<sockaddr*>(&address), sizeof address) ==
        0) {
      static const char kLine[] = "{\"event\":\"first-frame\"}\n";
      send(link, kLine, static_cast<int>(sizeof kLine - 1), 0);
    }
    closesocket(link);
  }
  WSACleanup();
}

LRESULT CALLBACK ProbeProc(HWND window, UINT message, WPARAM wparam,
                           LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      if (IsWindowVisible(window) && !g_reported) {
        ReportFirstFrame();
        if (!g_stay) PostMessageW(window, WM_CLOSE, 0, 0);
      }
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR command_line, int) {
  const wchar_t* flag = std::wcsstr(command_line, L"--driver=");
  if (flag != nullptr) g_driver_port = std::wcstol(flag + 9, nullptr, 10);
  g_stay = std::wcsstr(command_line, L"--stay") != nullptr;

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = ProbeProc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = L"STARTUP_PROBE_WINDOW";
  if (RegisterClassExW(&window_class) == 0) return 1;
  const HWND window =
      CreateWindowExW(0, window_class.lpszClassName, L"Start-up probe",
                      WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 480,
                      720, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return g_reported ? 0 : 2;
}
