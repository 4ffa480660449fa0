// The engine library's exported functions, over UiDesktopEngine and the
// messenger. Handles the caller passes are checked where a slip would
// otherwise corrupt memory (an engine destroyed twice, a controller created
// twice on one engine): such calls are refused with a line on standard error.
#include <cstdio>
#include <memory>

#include "engine.h"
#include "standin_exports.h"
#include "ui/engine_api.h"

// Each exported function checks the handles it is given and forwards the call to a UiDesktopEngine
// method, reporting misuse through Complain. An engine starts out owned by the caller.
// UiDesktopViewControllerCreate marks it taken over and moves it into the controller, so from then
// on only UiDesktopViewControllerDestroy ends it and UiDesktopEngineDestroy refuses it. Messenger
// functions reach the engine only through the messenger's link, read under the messenger lock, so
// once the engine has ended they return false or do nothing. Control runs from
// UiDesktopEngineCreate, which makes the engine, to UiDesktopViewControllerCreate, which runs it,
// to UiDesktopViewControllerDestroy, which deletes it.
struct UiDesktopViewController {
  std::unique_ptr<UiDesktopEngine> engine;
};

namespace {

// Flushes at once so the line reaches standard error before anything the caller does next.
void Complain(const char* what) {
  std::fprintf(stderr, "ui_engine: %s\n", what);
  std::fflush(stderr);
}

// Reads the engine link under the messenger lock. Null when the messenger is null or when its
// engine has ended and cut the link with Detach.
UiDesktopEngine* EngineOf(UiDesktopMessengerRef messenger) {
  if (messenger == nullptr) return nullptr;
  messenger->Lock();
  UiDesktopEngine* const engine = messenger->engine();
  messenger->Unlock();
  return engine;
}

}  // namespace

// Null properties are refused here because Create takes a reference. Release hands the engine to
// the caller as a raw handle, and a null from Create passes through unchanged.
UiDesktopEngineRef UiDesktopEngineCreate(
    const UiDesktopEngineProperties* properties) {
  if (properties == nullptr) {
    Complain("UiDesktopEngineCreate without properties");
    return nullptr;
  }
  return UiDesktopEngine::Create(*properties).release();
}

bool UiDesktopEngineDestroy(UiDesktopEngineRef engine) {
  // The IsLive check refuses a handle that was already destroyed or never was an engine, so a
  // second Destroy on the same handle only complains and returns false.
  if (!UiDesktopEngine::IsLive(engine)) {
    Complain("UiDesktopEngineDestroy on an engine that does not exist");
    return false;
  }
  // A taken-over engine is owned by its controller's unique_ptr, and deleting it here would leave
  // the controller holding a freed engine.
  if (engine->taken_over()) {
    Complain("UiDesktopEngineDestroy on an engine a view controller owns");
    return false;
  }
  // The engine's destructor runs Shutdown, so the driver hears "shutdown" and the view goes.
  delete engine;
  return true;
}

UiDesktopMessengerRef UiDesktopEngineGetMessenger(UiDesktopEngineRef engine) {
  return engine != nullptr ? engine->messenger() : nullptr;
}

UiDesktopPluginRegistrarRef UiDesktopEngineGetPluginRegistrar(
    UiDesktopEngineRef engine, const char* plugin_name) {
  if (engine == nullptr || plugin_name == nullptr) {
    Complain("UiDesktopEngineGetPluginRegistrar without engine or name");
    return nullptr;
  }
  return engine->GetPluginRegistrar(plugin_name);
}

void UiDesktopEngineSetNextFrameCallback(UiDesktopEngineRef engine,
                                         UiDesktopVoidCallback callback,
                                         void* user_data) {
  if (engine != nullptr) engine->SetNextFrameCallback(callback, user_data);
}

void UiDesktopEngineReloadSystemFonts(UiDesktopEngineRef engine) {
  if (engine != nullptr) engine->ReloadSystemFonts();
}

UiDesktopViewControllerRef UiDesktopViewControllerCreate(
    int width, int height, UiDesktopEngineRef engine) {
  // A handle that is not live, or a second controller on the same engine, is refused before the
  // engine changes hands.
  if (!UiDesktopEngine::IsLive(engine)) {
    Complain("UiDesktopViewControllerCreate without a valid engine");
    return nullptr;
  }
  if (engine->taken_over()) {
    Complain("UiDesktopViewControllerCreate on an engine already taken over");
    return nullptr;
  }
  engine->set_taken_over();
  // From here on the engine belongs to the controller, also when it fails.
  std::unique_ptr<UiDesktopEngine> owned(engine);
  // On this failure and on the Run failure below, returning destroys `owned` and with it the
  // engine, so after a null result the caller's engine handle is no longer valid.
  if (owned->ShouldFailViewController()) {
    Complain("view controller refused (--fail-view-controller)");
    return nullptr;
  }
  if (!owned->Run(width, height)) return nullptr;
  // The controller holds the only owning pointer, so deleting the controller deletes the engine.
  return new UiDesktopViewController{std::move(owned)};
}

void UiDesktopViewControllerDestroy(UiDesktopViewControllerRef controller) {
  // Deleting null is a no-op, so a null controller is accepted.
  delete controller;
}

UiDesktopViewRef UiDesktopViewControllerGetView(
    UiDesktopViewControllerRef controller) {
  if (controller == nullptr) return nullptr;
  // The view handle is the ViewWindow pointer itself; UiDesktopViewGetHWND casts it back.
  return reinterpret_cast<UiDesktopViewRef>(controller->engine->view());
}

void UiDesktopViewControllerForceRedraw(UiDesktopViewControllerRef controller) {
  if (controller != nullptr) controller->engine->ForceRedraw();
}

bool UiDesktopViewControllerHandleTopLevelWindowProc(
    UiDesktopViewControllerRef /*controller*/, HWND /*window*/,
    UINT /*message*/, WPARAM /*wparam*/, LPARAM /*lparam*/,
    LRESULT* /*result*/) {
  // The demo UI needs nothing of the top-level window's messages.
  return false;
}

HWND UiDesktopViewGetHWND(UiDesktopViewRef view) {
  if (view == nullptr) return nullptr;
  return reinterpret_cast<standin::ViewWindow*>(view)->hwnd();
}

void UiDesktopMessengerSetCallback(UiDesktopMessengerRef messenger,
                                   const char* channel,
                                   UiDesktopMessageCallback callback,
                                   void* user_data) {
  UiDesktopEngine* const engine = EngineOf(messenger);
  if (engine == nullptr || channel == nullptr) return;
  engine->SetChannelCallback(channel, callback, user_data);
}

bool UiDesktopMessengerSend(UiDesktopMessengerRef messenger,
                            const char* channel, const uint8_t* message,
                            size_t message_size) {
  UiDesktopEngine* const engine = EngineOf(messenger);
  if (engine == nullptr || channel == nullptr) return false;
  return engine->SendToUi(channel, message, message_size, nullptr, nullptr);
}

bool UiDesktopMessengerSendWithReply(UiDesktopMessengerRef messenger,
                                     const char* channel,
                                     const uint8_t* message,
                                     size_t message_size,
                                     UiDesktopBinaryReply reply,
                                     void* user_data) {
  UiDesktopEngine* const engine = EngineOf(messenger);
  if (engine == nullptr || channel == nullptr) return false;
  return engine->SendToUi(channel, message, message_size, reply, user_data);
}

void UiDesktopMessengerSendResponse(
    UiDesktopMessengerRef messenger,
    const UiDesktopMessageResponseHandle* handle, const uint8_t* data,
    size_t data_length) {
  if (messenger == nullptr) return;
  // The lock is held across Respond so that Detach, which takes the same lock, cannot cut the link
  // while the response is handled. The lock is recursive, so a thread that already holds it does
  // not deadlock here.
  messenger->Lock();
  if (UiDesktopEngine* const engine = messenger->engine()) {
    engine->Respond(handle, data, data_length);
  }
  messenger->Unlock();
}

UiDesktopMessengerRef UiDesktopMessengerAddRef(
    UiDesktopMessengerRef messenger) {
  if (messenger != nullptr) messenger->AddRef();
  return messenger;
}

void UiDesktopMessengerRelease(UiDesktopMessengerRef messenger) {
  if (messenger != nullptr) messenger->Release();
}

bool UiDesktopMessengerIsAvailable(UiDesktopMessengerRef messenger) {
  return EngineOf(messenger) != nullptr;
}

UiDesktopMessengerRef UiDesktopMessengerLock(UiDesktopMessengerRef messenger) {
  // Returns the messenger so the caller keeps the handle it locked. Each call needs a matching
  // UiDesktopMessengerUnlock on the same thread, because the lock is a recursive mutex.
  if (messenger != nullptr) messenger->Lock();
  return messenger;
}

void UiDesktopMessengerUnlock(UiDesktopMessengerRef messenger) {
  if (messenger != nullptr) messenger->Unlock();
}

UINT UiDesktopGetDpiForMonitor(HMONITOR monitor) {
  using GetDpiFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  // Loads shcore.dll at run time and looks up GetDpiForMonitor by name, so there is no link-time
  // dependency on it.
  const HMODULE shcore = LoadLibraryW(L"shcore.dll");
  // 96 is returned when the library, the function or the monitor is missing, when the call fails,
  // or when it reports 0. Only the horizontal value is used.
  UINT dpi = 96;
  if (shcore != nullptr) {
    const auto get_dpi = reinterpret_cast<GetDpiFn>(
        reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
    UINT x = 0;
    UINT y = 0;
    // 0 is MDT_EFFECTIVE_DPI.
    if (get_dpi != nullptr && monitor != nullptr &&
        SUCCEEDED(get_dpi(monitor, 0, &x, &y)) && x != 0) {
      dpi = x;
    }
    FreeLibrary(shcore);
  }
  return dpi;
}

void UiDesktopResyncOutputStreams(void) {
  // This library has its own C runtime: point its streams at the console the
  // host has just opened, when there is one.
  if (GetConsoleWindow() == nullptr) return;
  // Both streams are reopened onto "CONOUT$", the console's output; `stream` only receives the
  // result and is not used afterwards.
  FILE* stream = nullptr;
  freopen_s(&stream, "CONOUT$", "w", stdout);
  freopen_s(&stream, "CONOUT$", "w", stderr);
}

void UiStandinPluginRegistered(UiDesktopPluginRegistrarRef registrar,
                               const char* plugin_name) {
  // OwnerOf finds the engine that handed out the registrar, so a stale or foreign registrar is
  // refused here instead of being dereferenced.
  UiDesktopEngine* const engine = UiDesktopEngine::OwnerOf(registrar);
  if (engine == nullptr || plugin_name == nullptr) {
    Complain("a plug-in registered with a registrar no engine handed out");
    return;
  }
  engine->PluginRegistered(registrar, plugin_name);
}
