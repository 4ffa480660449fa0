// Engine: the host's wrapper of one engine handle, with the binary messenger
// built on the engine's messenger, the plug-in registrar lookup, the font
// reload and a next-frame callback that runs at most once per registration.
// The view controller takes the handle over; the engine library then ends the
// engine with the controller. Window thread only.
#ifndef UI_ENGINE_H_
#define UI_ENGINE_H_

#include <functional>
#include <memory>
#include <string>

#include "ui/binary_messenger.h"
#include "ui/binary_messenger_impl.h"
#include "ui/engine_api.h"
#include "ui/engine_project.h"
#include "ui/plugin_registry.h"

namespace ui {

class Engine : public PluginRegistry {
 public:
  // Creates the engine from `project` (its strings are only read during the
  // call) and the messenger on it. A failed creation is not detected: the
  // handle is then null and is passed on as it is.
  explicit Engine(const EngineProject& project);
  // Destroys the engine only while this object still owns it, then drops the
  // next-frame callback and the messenger with its channel handlers.
  ~Engine() override;

  // The registrar for `plugin_name`; with no engine handle, writes "Cannot
  // get plugin registrar on an engine that isn't running; call Run first." to
  // standard error and returns null.
  UiDesktopPluginRegistrarRef GetPluginRegistrar(
      const std::string& plugin_name) override;

  // The messenger; the engine keeps ownership.
  BinaryMessenger* GetMessenger() { return messenger_.get(); }

  // Tells the engine that the system's fonts changed (WM_FONTCHANGE).
  void ReloadSystemFonts();

  // Replaces the stored callable with `callback` and asks the engine to call
  // back after its next frame. The callable runs at most once per call of
  // this function; a later frame runs nothing until a new one is set.
  void SetNextFrameCallback(std::function<void()> callback);

  // Gives up ownership of the engine (to a view controller) and returns its
  // handle, which stays in use for the registrar and font calls.
  UiDesktopEngineRef TakeEngineHandle();

 private:
  // The engine's next-frame callback; `user_data` is the Engine.
  static void OnNextFrame(void* user_data);

  UiDesktopEngineRef engine_ = nullptr;
  std::unique_ptr<BinaryMessengerImpl> messenger_;
  bool owns_engine_ = true;
  std::function<void()> next_frame_callback_;
};

}  // namespace ui

#endif  // UI_ENGINE_H_
