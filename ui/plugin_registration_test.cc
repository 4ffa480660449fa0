/*
 * Checks RegisterPluginLibraries against a fake engine API that records each call as one line of
 * text. With a working engine, each plug-in's registrar lookup is followed by its registration, in
 * table order. When engine creation fails, each lookup prints one error line and each plug-in is
 * still registered, with a null registrar.
 */
#include "ui/plugin_registration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/engine.h"
#include "ui/testing/cerr_capture.h"
#include "ui/testing/fake_engine_api.h"

namespace ui {
namespace {

using testing::CerrCapture;
using testing::FakeEngineApi;

// The registration calls, with the name of the registrar each plug-in got.
std::vector<std::string> RegistrationCalls(const FakeEngineApi& fake) {
  // Both the registrar lookups and the registration calls contain "Plugin", so this keeps those
  // and drops the fake's other recorded calls.
  std::vector<std::string> calls;
  for (const std::string& call : fake.Calls()) {
    if (call.find("Plugin") != std::string::npos) calls.push_back(call);
  }
  return calls;
}

TEST(PluginRegistrationTest, RegistersTheFivePluginsInOrder) {
  FakeEngineApi fake;
  // The Engine serves as the PluginRegistry that RegisterPluginLibraries takes.
  Engine engine(EngineProject(L"data"));
  RegisterPluginLibraries(&engine);
  EXPECT_EQ(RegistrationCalls(fake),
            (std::vector<std::string>{
                "UiDesktopEngineGetPluginRegistrar FilePickerPlugin",
                "FilePickerPluginRegister FilePickerPlugin",
                "UiDesktopEngineGetPluginRegistrar PermissionsPlugin",
                "PermissionsPluginRegister PermissionsPlugin",
                "UiDesktopEngineGetPluginRegistrar SharePlugin",
                "SharePluginRegister SharePlugin",
                "UiDesktopEngineGetPluginRegistrar TrayPlugin",
                "TrayPluginRegister TrayPlugin",
                "UiDesktopEngineGetPluginRegistrar LinkOpenerPlugin",
                "LinkOpenerPluginRegister LinkOpenerPlugin",
            }));
}

TEST(PluginRegistrationTest, NullRegistrarsArePassedOn) {
  FakeEngineApi fake;
  // The engine then never runs, so each registrar lookup prints the line below and yields null.
  fake.set_fail_engine_create(true);
  Engine engine(EngineProject(L"data"));
  CerrCapture cerr;
  RegisterPluginLibraries(&engine);
  std::string five_lines;
  for (int i = 0; i < 5; ++i) {
    five_lines +=
        "Cannot get plugin registrar on an engine that isn't running; call "
        "Run first.\n";
  }
  EXPECT_EQ(cerr.text(), five_lines);
  // No lookup call is recorded: the failed lookups never reach the engine API, yet all five
  // plug-ins are still called, in order.
  EXPECT_EQ(RegistrationCalls(fake), (std::vector<std::string>{
                                         "FilePickerPluginRegister null",
                                         "PermissionsPluginRegister null",
                                         "SharePluginRegister null",
                                         "TrayPluginRegister null",
                                         "LinkOpenerPluginRegister null",
                                     }));
}

}  // namespace
}  // namespace ui
