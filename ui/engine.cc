/*
 * Wraps one engine handle from the C interface. The constructor fills the creation properties from
 * an EngineProject and wraps the engine's messenger, and the other methods forward calls through
 * the handle. TakeEngineHandle moves ownership out, after which the destructor leaves the engine
 * alone. The next-frame callable is stored here and reached through the static OnNextFrame with
 * this object as user data.
 */
#include "ui/engine.h"

#include <cstdint>
#include <iostream>
#include <utility>
#include <vector>

namespace ui {

Engine::Engine(const EngineProject& project) {
  // These point into the project's own strings, which stay valid because UiDesktopEngineCreate
  // only reads them during the call.
  std::vector<const char*> argv;
  argv.reserve(project.entrypoint_arguments().size());
  for (const std::string& argument : project.entrypoint_arguments()) {
    argv.push_back(argument.c_str());
  }
  UiDesktopEngineProperties properties = {};
  properties.assets_path = project.assets_path().c_str();
  properties.icu_data_path = project.icu_data_path().c_str();
  properties.aot_library_path = project.aot_library_path().c_str();
  properties.entrypoint = project.entrypoint().c_str();
  properties.entrypoint_argc = static_cast<int32_t>(argv.size());
  // The interface expects null rather than an empty array when there are no arguments.
  properties.entrypoint_argv = argv.empty() ? nullptr : argv.data();
  properties.option_a = project.option_a();
  properties.option_b = project.option_b();
  engine_ = UiDesktopEngineCreate(&properties);
  messenger_ = std::make_unique<BinaryMessengerImpl>(
      UiDesktopEngineGetMessenger(engine_));
}

Engine::~Engine() {
  // After TakeEngineHandle the view controller destroys the engine with itself, so destroying it
  // here as well would end it twice.
  if (engine_ != nullptr && owns_engine_) {
    UiDesktopEngineDestroy(engine_);
  }
  engine_ = nullptr;
}

UiDesktopPluginRegistrarRef Engine::GetPluginRegistrar(
    const std::string& plugin_name) {
  if (engine_ == nullptr) {
    std::cerr << "Cannot get plugin registrar on an engine that isn't "
                 "running; call Run first."
              << std::endl;
    return nullptr;
  }
  return UiDesktopEngineGetPluginRegistrar(engine_, plugin_name.c_str());
}

void Engine::ReloadSystemFonts() { UiDesktopEngineReloadSystemFonts(engine_); }

void Engine::SetNextFrameCallback(std::function<void()> callback) {
  next_frame_callback_ = std::move(callback);
  // The engine is asked again on every call, with this object as user data, so the Engine must
  // still exist when the frame ends.
  UiDesktopEngineSetNextFrameCallback(engine_, OnNextFrame, this);
}

UiDesktopEngineRef Engine::TakeEngineHandle() {
  owns_engine_ = false;
  return engine_;
}

void Engine::OnNextFrame(void* user_data) {
  auto* engine = static_cast<Engine*>(user_data);
  // Taken out before it runs, so that a callable which sets a new one
  // keeps it for the next frame.
  std::function<void()> callback = std::move(engine->next_frame_callback_);
  // A moved-from std::function is valid but unspecified, so it is cleared explicitly. A callable
  // set inside callback() then replaces this null and survives to the next frame.
  engine->next_frame_callback_ = nullptr;
  if (callback) callback();
}

}  // namespace ui
