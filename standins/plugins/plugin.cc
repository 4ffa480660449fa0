// One plug-in stand-in. The build compiles this file once per plug-in, with
// PLUGIN_NAME (its name as a string) and PLUGIN_REGISTER (the name of its
// registration function) defined; the function tells the engine stand-in
// that it ran with a registrar.
#include "standins/engine/standin_exports.h"
#include "ui/plugin_registration.h"

#if !defined(PLUGIN_NAME) || !defined(PLUGIN_REGISTER)
#error "PLUGIN_NAME and PLUGIN_REGISTER must be defined"
#endif

void PLUGIN_REGISTER(UiDesktopPluginRegistrarRef registrar) {
  UiStandinPluginRegistered(registrar, PLUGIN_NAME);
}
