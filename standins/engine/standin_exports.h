/* Exports of the engine stand-in beyond the engine's C interface, for the
 * plug-in stand-ins. */
#ifndef STANDINS_ENGINE_STANDIN_EXPORTS_H_
#define STANDINS_ENGINE_STANDIN_EXPORTS_H_

#include "ui/engine_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Records that the plug-in `plugin_name` (UTF-8) ran its registration
 * function with `registrar`: the engine that handed the registrar out sends
 * the "plugin" event. A null or unknown registrar is reported on standard
 * error and records nothing. Window thread. */
UI_ENGINE_EXPORT void UiStandinPluginRegistered(
    UiDesktopPluginRegistrarRef registrar, const char* plugin_name);

#ifdef __cplusplus
}
#endif

#endif /* STANDINS_ENGINE_STANDIN_EXPORTS_H_ */
