/*
 * Registers the five plug-in libraries in table order, giving each the registrar its registry
 * returns for the plug-in's name.
 */
#include "ui/plugin_registration.h"

namespace ui {

void RegisterPluginLibraries(PluginRegistry* registry) {
  struct Plugin {
    const char* name;
    void (*register_with)(UiDesktopPluginRegistrarRef registrar);
  };
  // The table order is the registration order the tests check.
  static constexpr Plugin kPlugins[] = {
      {"FilePickerPlugin", FilePickerPluginRegister},
      {"PermissionsPlugin", PermissionsPluginRegister},
      {"SharePlugin", SharePluginRegister},
      {"TrayPlugin", TrayPluginRegister},
      {"LinkOpenerPlugin", LinkOpenerPluginRegister},
  };
  for (const Plugin& plugin : kPlugins) {
    plugin.register_with(registry->GetPluginRegistrar(plugin.name));
  }
}

}  // namespace ui
