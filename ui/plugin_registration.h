// The five plug-in libraries the host registers with the engine: their
// registration functions (one exported C function per library, shared with
// the libraries themselves) and RegisterPluginLibraries, which enters each
// once in a fixed order.
#ifndef UI_PLUGIN_REGISTRATION_H_
#define UI_PLUGIN_REGISTRATION_H_

#include "ui/engine_api.h"
#include "ui/plugin_registry.h"

// Exported only by the plug-in library that defines the function; callers
// link through the import library and declare it plainly.
#if defined(_WIN32) && defined(DEVOZORE_PLUGIN_IMPLEMENTATION)
#define DEVOZORE_PLUGIN_EXPORT __declspec(dllexport)
#else
#define DEVOZORE_PLUGIN_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Each registers its plug-in with the engine through `registrar`, which may
// be null when the engine could not provide one. Window thread.
DEVOZORE_PLUGIN_EXPORT void FilePickerPluginRegister(
    UiDesktopPluginRegistrarRef registrar);
DEVOZORE_PLUGIN_EXPORT void PermissionsPluginRegister(
    UiDesktopPluginRegistrarRef registrar);
DEVOZORE_PLUGIN_EXPORT void SharePluginRegister(
    UiDesktopPluginRegistrarRef registrar);
DEVOZORE_PLUGIN_EXPORT void TrayPluginRegister(
    UiDesktopPluginRegistrarRef registrar);
DEVOZORE_PLUGIN_EXPORT void LinkOpenerPluginRegister(
    UiDesktopPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif

namespace ui {

// For "FilePickerPlugin", "PermissionsPlugin", "SharePlugin", "TrayPlugin"
// and "LinkOpenerPlugin", in that order: asks `registry` for the plug-in's
// registrar and hands it, untested, to the plug-in's registration function.
// Called once, on the window thread, with the view controller's engine.
void RegisterPluginLibraries(PluginRegistry* registry);

}  // namespace ui

#endif  // UI_PLUGIN_REGISTRATION_H_
