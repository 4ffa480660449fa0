/* The C interface of the UI engine library (ui_engine.dll): the 23 functions
 * the host calls, their opaque handles, callbacks and records. It is the one
 * contract shared by the host, the recording fake used by the native tests and
 * the engine stand-in. Threading: every function runs on the window thread,
 * except the messenger's lock, unlock, availability test, response, add-ref
 * and release, which any thread may call. */
#ifndef UI_ENGINE_API_H_
#define UI_ENGINE_API_H_

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(_WIN32)
#include <windows.h>
#else
/* The few Windows types the interface names, for builds without Windows. */
typedef void* HWND;
typedef void* HMONITOR;
typedef unsigned int UINT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
#endif

/* Exported by the engine library. Callers declare the functions without
 * dllimport: they link through the import library's thunks, so the same
 * client code also links against the recording fake of the tests. */
#if defined(_WIN32) && defined(UI_ENGINE_IMPLEMENTATION)
#define UI_ENGINE_EXPORT __declspec(dllexport)
#else
#define UI_ENGINE_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct UiDesktopEngine* UiDesktopEngineRef;
typedef struct UiDesktopViewController* UiDesktopViewControllerRef;
typedef struct UiDesktopView* UiDesktopViewRef;
typedef struct UiDesktopMessenger* UiDesktopMessengerRef;
typedef struct UiDesktopPluginRegistrar* UiDesktopPluginRegistrarRef;
typedef struct UiDesktopMessageResponseHandle UiDesktopMessageResponseHandle;

/* The properties an engine is created from. Every string lives only during
 * UiDesktopEngineCreate. */
typedef struct {
  const wchar_t* assets_path;
  const wchar_t* icu_data_path;
  const wchar_t* aot_library_path;
  /* UTF-8; the empty string (never null) selects the default entry point. */
  const char* entrypoint;
  int32_t entrypoint_argc;
  /* UTF-8 strings in order; null when entrypoint_argc is 0. */
  const char** entrypoint_argv;
  int32_t option_a;
  int32_t option_b;
} UiDesktopEngineProperties;

/* One incoming message. The host reads only message, message_size and
 * response_handle. */
typedef struct {
  size_t struct_size;
  const char* channel;
  const uint8_t* message;
  size_t message_size;
  const UiDesktopMessageResponseHandle* response_handle;
} UiDesktopMessage;

typedef void (*UiDesktopMessageCallback)(UiDesktopMessengerRef messenger,
                                         const UiDesktopMessage* message,
                                         void* user_data);
typedef void (*UiDesktopBinaryReply)(const uint8_t* data, size_t data_size,
                                     void* user_data);
typedef void (*UiDesktopVoidCallback)(void* user_data);

/* Engine. */
UI_ENGINE_EXPORT UiDesktopEngineRef
UiDesktopEngineCreate(const UiDesktopEngineProperties* properties);
UI_ENGINE_EXPORT bool UiDesktopEngineDestroy(UiDesktopEngineRef engine);
UI_ENGINE_EXPORT UiDesktopMessengerRef
UiDesktopEngineGetMessenger(UiDesktopEngineRef engine);
UI_ENGINE_EXPORT UiDesktopPluginRegistrarRef
UiDesktopEngineGetPluginRegistrar(UiDesktopEngineRef engine,
                                  const char* plugin_name);
/* Calls callback(user_data) once, on the window thread, after the next
 * frame. */
UI_ENGINE_EXPORT void UiDesktopEngineSetNextFrameCallback(
    UiDesktopEngineRef engine, UiDesktopVoidCallback callback,
    void* user_data);
UI_ENGINE_EXPORT void UiDesktopEngineReloadSystemFonts(
    UiDesktopEngineRef engine);

/* View controller and view. The controller takes the engine over, starts it
 * and destroys it with itself. */
UI_ENGINE_EXPORT UiDesktopViewControllerRef UiDesktopViewControllerCreate(
    int width, int height, UiDesktopEngineRef engine);
UI_ENGINE_EXPORT void UiDesktopViewControllerDestroy(
    UiDesktopViewControllerRef controller);
UI_ENGINE_EXPORT UiDesktopViewRef
UiDesktopViewControllerGetView(UiDesktopViewControllerRef controller);
UI_ENGINE_EXPORT void UiDesktopViewControllerForceRedraw(
    UiDesktopViewControllerRef controller);
/* True when the engine consumed the message and set *result. */
UI_ENGINE_EXPORT bool UiDesktopViewControllerHandleTopLevelWindowProc(
    UiDesktopViewControllerRef controller, HWND window, UINT message,
    WPARAM wparam, LPARAM lparam, LRESULT* result);
UI_ENGINE_EXPORT HWND UiDesktopViewGetHWND(UiDesktopViewRef view);

/* Messenger. A null callback and user data remove the channel's handler. */
UI_ENGINE_EXPORT void UiDesktopMessengerSetCallback(
    UiDesktopMessengerRef messenger, const char* channel,
    UiDesktopMessageCallback callback, void* user_data);
UI_ENGINE_EXPORT bool UiDesktopMessengerSend(UiDesktopMessengerRef messenger,
                                             const char* channel,
                                             const uint8_t* message,
                                             size_t message_size);
/* False: `reply` will never be called. True: it is called exactly once. */
UI_ENGINE_EXPORT bool UiDesktopMessengerSendWithReply(
    UiDesktopMessengerRef messenger, const char* channel,
    const uint8_t* message, size_t message_size, UiDesktopBinaryReply reply,
    void* user_data);
UI_ENGINE_EXPORT void UiDesktopMessengerSendResponse(
    UiDesktopMessengerRef messenger,
    const UiDesktopMessageResponseHandle* handle, const uint8_t* data,
    size_t data_length);
UI_ENGINE_EXPORT UiDesktopMessengerRef
UiDesktopMessengerAddRef(UiDesktopMessengerRef messenger);
UI_ENGINE_EXPORT void UiDesktopMessengerRelease(UiDesktopMessengerRef messenger);
/* Whether the engine behind the messenger still accepts responses; asked
 * under the lock. */
UI_ENGINE_EXPORT bool UiDesktopMessengerIsAvailable(
    UiDesktopMessengerRef messenger);
/* Returns the handle to pass to UiDesktopMessengerUnlock, or null. */
UI_ENGINE_EXPORT UiDesktopMessengerRef
UiDesktopMessengerLock(UiDesktopMessengerRef messenger);
UI_ENGINE_EXPORT void UiDesktopMessengerUnlock(UiDesktopMessengerRef messenger);

/* Other. */
UI_ENGINE_EXPORT UINT UiDesktopGetDpiForMonitor(HMONITOR monitor);
UI_ENGINE_EXPORT void UiDesktopResyncOutputStreams(void);

#ifdef __cplusplus
}
#endif

#endif /* UI_ENGINE_API_H_ */
