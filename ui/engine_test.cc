/*
 * Tests that EngineProject builds its three paths from the folder and that Engine hands the
 * project to the engine API, exposes the engine's messenger, destroys the handle only while it
 * owns it, keeps only the latest next-frame callback and refuses a plugin registrar when creation
 * failed. Each test makes a FakeEngineApi before the Engine, then checks the properties and calls
 * the fake recorded.
 */
#include "ui/engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/engine_project.h"
#include "ui/testing/cerr_capture.h"
#include "ui/testing/fake_engine_api.h"

namespace ui {
namespace {

using testing::CerrCapture;
using testing::FakeEngineApi;
using testing::FakeEngineProperties;

TEST(EngineProjectTest, PathsInsideTheFolder) {
  struct Case {
    std::wstring folder;
    std::wstring assets, icu, aot;
  };
  // A separator is always inserted after the folder, so a trailing backslash yields a doubled one
  // and an empty folder yields a leading one.
  const Case cases[] = {
      {L"data", L"data\\ui_assets", L"data\\icudtl.dat", L"data\\app.so"},
      {L"C:\\Program Files\\Devozore\\data\\",
       L"C:\\Program Files\\Devozore\\data\\\\ui_assets",
       L"C:\\Program Files\\Devozore\\data\\\\icudtl.dat",
       L"C:\\Program Files\\Devozore\\data\\\\app.so"},
      {L"", L"\\ui_assets", L"\\icudtl.dat", L"\\app.so"},
  };
  for (const Case& c : cases) {
    const EngineProject project(c.folder);
    EXPECT_EQ(project.assets_path(), c.assets);
    EXPECT_EQ(project.icu_data_path(), c.icu);
    EXPECT_EQ(project.aot_library_path(), c.aot);
    // A fresh project has an empty entrypoint and no entrypoint arguments.
    EXPECT_EQ(project.entrypoint(), "");
    EXPECT_TRUE(project.entrypoint_arguments().empty());
  }
}

TEST(EngineTest, CreatesTheEngineFromTheProject) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
  };
  // The second case holds an empty argument and a non-ASCII UTF-8 one, which must reach the API
  // unchanged and in order.
  const Case cases[] = {
      {"no arguments", {}},
      {"arguments in order", {"--driver=5000", "", "caf\xC3\xA9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEngineApi fake;
    EngineProject project(L"data");
    project.set_entrypoint_arguments(c.arguments);
    Engine engine(project);

    const FakeEngineProperties properties = fake.properties();
    EXPECT_EQ(properties.assets_path, L"data\\ui_assets");
    EXPECT_EQ(properties.icu_data_path, L"data\\icudtl.dat");
    EXPECT_EQ(properties.aot_library_path, L"data\\app.so");
    // The entrypoint pointer is non-null even when empty, while argv is null exactly when there
    // are no arguments.
    EXPECT_FALSE(properties.entrypoint_null);
    EXPECT_EQ(properties.entrypoint, "");
    EXPECT_EQ(properties.entrypoint_argc,
              static_cast<int32_t>(c.arguments.size()));
    EXPECT_EQ(properties.entrypoint_argv_null, c.arguments.empty());
    EXPECT_EQ(properties.entrypoint_argv, c.arguments);
    EXPECT_EQ(properties.option_a, 0);
    EXPECT_EQ(properties.option_b, 0);
    // The messenger is fetched exactly once, for the fake's engine handle, by the time
    // construction ends.
    EXPECT_EQ(
        fake.CallsOf("UiDesktopEngineGetMessenger"),
        std::vector<std::string>{FakeEngineApi::PointerText(fake.engine())});
    ASSERT_NE(engine.GetMessenger(), nullptr);
  }
}

TEST(EngineTest, MessengerIsTheEngines) {
  FakeEngineApi fake;
  Engine engine(EngineProject(L"data"));
  int delivered = 0;
  engine.GetMessenger()->SetChannelHandler(
      "did.odizorer.edizoze",
      [&delivered](const uint8_t*, size_t, ReplyFn reply) {
        ++delivered;
        reply(nullptr, 0);
      });
  // A message delivered by the fake reaches the handler, and its single reply becomes one response
  // with no errors.
  const int id = fake.Deliver("did.odizorer.edizoze", {0x00});
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(fake.ResponsesTo(id).size(), 1u);
  EXPECT_TRUE(fake.Errors().empty());
}

TEST(EngineTest, DestroysTheEngineOnlyWhileItOwnsIt) {
  // Runs once with the handle left owned and once with it taken.
  for (const bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "taken" : "owned");
    FakeEngineApi fake;
    {
      Engine engine(EngineProject(L"data"));
      if (taken) {
        EXPECT_EQ(engine.TakeEngineHandle(), fake.engine());
        // The handle stays in use after it was taken.
        engine.ReloadSystemFonts();
        EXPECT_EQ(fake.CallsOf("UiDesktopEngineReloadSystemFonts"),
                  std::vector<std::string>{
                      FakeEngineApi::PointerText(fake.engine())});
      }
    }
    // Leaving the scope destroys the engine once when owned and never once taken.
    EXPECT_EQ(fake.CallsOf("UiDesktopEngineDestroy").size(), taken ? 0u : 1u);
    EXPECT_TRUE(fake.Errors().empty());
  }
}

TEST(EngineTest, NextFrameCallbackRunsAtMostOncePerRegistration) {
  FakeEngineApi fake;
  Engine engine(EngineProject(L"data"));
  std::vector<std::string> ran;

  engine.SetNextFrameCallback([&ran] { ran.push_back("first"); });
  engine.SetNextFrameCallback([&ran] { ran.push_back("second"); });
  // Both registrations reach the API, yet only the last one runs, and only on the first of two
  // frames.
  EXPECT_EQ(fake.CallsOf("UiDesktopEngineSetNextFrameCallback").size(), 2u);
  EXPECT_TRUE(ran.empty());
  ASSERT_TRUE(fake.RunFrame());
  ASSERT_TRUE(fake.RunFrame());
  EXPECT_EQ(ran, std::vector<std::string>{"second"});

  // A callable that registers the next one keeps it for the next frame.
  engine.SetNextFrameCallback([&ran, &engine] {
    ran.push_back("outer");
    engine.SetNextFrameCallback([&ran] { ran.push_back("inner"); });
  });
  // Three frames run "outer", then the callback it registered, then nothing.
  fake.RunFrame();
  fake.RunFrame();
  fake.RunFrame();
  EXPECT_EQ(ran, (std::vector<std::string>{"second", "outer", "inner"}));
}

TEST(EngineTest, NoRegistrarWithoutAnEngine) {
  FakeEngineApi fake;
  // With engine creation failing, the Engine exists but has no engine to run.
  fake.set_fail_engine_create(true);
  Engine engine(EngineProject(L"data"));
  CerrCapture cerr;
  // The registrar is null, one line explains why, and the API is never asked.
  EXPECT_EQ(engine.GetPluginRegistrar("TrayPlugin"), nullptr);
  EXPECT_EQ(cerr.text(),
            "Cannot get plugin registrar on an engine that isn't running; "
            "call Run first.\n");
  EXPECT_TRUE(fake.CallsOf("UiDesktopEngineGetPluginRegistrar").empty());
}

}  // namespace
}  // namespace ui
