// PluginRegistry: where plug-ins get the registrar handle they register
// with. The engine wrapper implements it; RegisterPluginLibraries uses it.
#ifndef UI_PLUGIN_REGISTRY_H_
#define UI_PLUGIN_REGISTRY_H_

#include <string>

#include "ui/engine_api.h"

namespace ui {

class PluginRegistry {
 public:
  PluginRegistry() = default;
  virtual ~PluginRegistry() = default;

  PluginRegistry(const PluginRegistry&) = delete;
  PluginRegistry& operator=(const PluginRegistry&) = delete;

  // The registrar for the plug-in named `plugin_name` (UTF-8), or null when
  // none can be had. Window thread.
  virtual UiDesktopPluginRegistrarRef GetPluginRegistrar(
      const std::string& plugin_name) = 0;
};

}  // namespace ui

#endif  // UI_PLUGIN_REGISTRY_H_
