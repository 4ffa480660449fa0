// A minimal host for exercising the engine stand-in under Wine before the
// product's host exists: it creates the engine and view controller the way
// the product does, puts the view in a top-level window, registers the five
// plug-ins and answers three test channels:
//   "echo"  answers at once with a success envelope holding the method name;
//   "async" answers the same from a worker thread 50 ms later;
//   "exit"  destroys the window (ending the engine) and then answers, which
//           the engine must drop;
//   "twice" answers twice, which the engine must report as a fault;
//   "der.odurirod.eva" answers like "echo", for the demo UI's buttons.
// Closing the window ends the program.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/detached_thread.h"
#include "standins/common/text.h"
#include "ui/engine_api.h"
#include "ui/plugin_registration.h"

namespace {

UiDesktopViewControllerRef controller = nullptr;
UiDesktopEngineRef engine = nullptr;
HWND top_window = nullptr;

// The method name of a call whose name is shorter than 254 bytes, as the
// success envelope 00 07 LEN NAME; the empty answer for anything else.
std::vector<uint8_t> EchoAnswer(const uint8_t* data, size_t size) {
  if (size < 2 || data[0] != 7 || data[1] >= 254 || size < 2u + data[1]) {
    return {};
  }
  std::vector<uint8_t> answer = {0, 7};
  answer.insert(answer.end(), data + 1, data + 2 + data[1]);
  return answer;
}

void Answer(UiDesktopMessengerRef messenger,
            const UiDesktopMessageResponseHandle* handle,
            const std::vector<uint8_t>& bytes) {
  const UiDesktopMessengerRef locked = UiDesktopMessengerLock(messenger);
  if (UiDesktopMessengerIsAvailable(messenger)) {
    UiDesktopMessengerSendResponse(messenger, handle,
                                   bytes.empty() ? nullptr : bytes.data(),
                                   bytes.size());
  }
  if (locked != nullptr) UiDesktopMessengerUnlock(locked);
}

void OnMessage(UiDesktopMessengerRef messenger, const UiDesktopMessage* message,
               void* user_data) {
  const std::string channel = static_cast<const char*>(user_data);
  const std::vector<uint8_t> answer =
      EchoAnswer(message->message, message->message_size);
  if (channel == "async") {
    const UiDesktopMessengerRef held = UiDesktopMessengerAddRef(messenger);
    const UiDesktopMessageResponseHandle* handle = message->response_handle;
    try {
      devozore::StartDetachedThread([held, handle, answer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Answer(held, handle, answer);
        UiDesktopMessengerRelease(held);
      });
    } catch (const std::system_error&) {
      Answer(held, handle, answer);
      UiDesktopMessengerRelease(held);
    }
    return;
  }
  if (channel == "exit") {
    const UiDesktopMessengerRef held = UiDesktopMessengerAddRef(messenger);
    DestroyWindow(top_window);
    Answer(held, message->response_handle, answer);
    UiDesktopMessengerRelease(held);
    return;
  }
  Answer(messenger, message->response_handle, answer);
  if (channel == "twice") Answer(messenger, message->response_handle, answer);
}

void ShowTopWindow(void* /*user_data*/) {
  ShowWindow(top_window, SW_SHOWNORMAL);
}

LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wparam,
                         LPARAM lparam) {
  LRESULT result = 0;
  if (controller != nullptr &&
      UiDesktopViewControllerHandleTopLevelWindowProc(
          controller, window, message, wparam, lparam, &result)) {
    return result;
  }
  switch (message) {
    case WM_SIZE:
      if (controller != nullptr) {
        RECT client;
        GetClientRect(window, &client);
        MoveWindow(
            UiDesktopViewGetHWND(UiDesktopViewControllerGetView(controller)), 0,
            0, client.right, client.bottom, TRUE);
      }
      return 0;
    case WM_FONTCHANGE:
      if (controller != nullptr) {
        UiDesktopEngineReloadSystemFonts(engine);
      }
      break;
    case WM_DESTROY:
      if (controller != nullptr) {
        UiDesktopViewControllerDestroy(controller);
        controller = nullptr;
      }
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** wide_argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.push_back(standin::ToUtf8(wide_argv[i]));
  }
  LocalFree(wide_argv);
  std::vector<const char*> argv;
  for (const std::string& argument : arguments)
    argv.push_back(argument.c_str());

  UiDesktopEngineProperties properties = {};
  properties.assets_path = L"data\\ui_assets";
  properties.icu_data_path = L"data\\icudtl.dat";
  properties.aot_library_path = L"data\\app.so";
  properties.entrypoint = "";
  properties.entrypoint_argc = static_cast<int32_t>(argv.size());
  properties.entrypoint_argv = argv.empty() ? nullptr : argv.data();
  engine = UiDesktopEngineCreate(&properties);

  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = WndProc;
  window_class.hInstance = instance;
  window_class.lpszClassName = L"STANDIN_TEST_HOST";
  RegisterClassW(&window_class);
  top_window = CreateWindowExW(0, L"STANDIN_TEST_HOST", L"standin host",
                               WS_OVERLAPPEDWINDOW, 100, 100, 480, 720, nullptr,
                               nullptr, instance, nullptr);
  if (top_window == nullptr) return 2;
  RECT client;
  GetClientRect(top_window, &client);
  controller =
      UiDesktopViewControllerCreate(client.right, client.bottom, engine);
  if (controller == nullptr) {
    DestroyWindow(top_window);
    return 1;
  }
  FilePickerPluginRegister(
      UiDesktopEngineGetPluginRegistrar(engine, "FilePickerPlugin"));
  PermissionsPluginRegister(
      UiDesktopEngineGetPluginRegistrar(engine, "PermissionsPlugin"));
  SharePluginRegister(UiDesktopEngineGetPluginRegistrar(engine, "SharePlugin"));
  TrayPluginRegister(UiDesktopEngineGetPluginRegistrar(engine, "TrayPlugin"));
  LinkOpenerPluginRegister(
      UiDesktopEngineGetPluginRegistrar(engine, "LinkOpenerPlugin"));
  const HWND view =
      UiDesktopViewGetHWND(UiDesktopViewControllerGetView(controller));
  SetParent(view, top_window);
  MoveWindow(view, 0, 0, client.right, client.bottom, TRUE);
  const UiDesktopMessengerRef messenger = UiDesktopEngineGetMessenger(engine);
  static char echo[] = "echo";
  static char async[] = "async";
  static char exit[] = "exit";
  static char twice[] = "twice";
  static char vpn[] = "der.odurirod.eva";
  for (char* channel : {echo, async, exit, twice, vpn}) {
    UiDesktopMessengerSetCallback(messenger, channel, OnMessage, channel);
  }
  UiDesktopEngineSetNextFrameCallback(engine, ShowTopWindow, nullptr);
  UiDesktopViewControllerForceRedraw(controller);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
