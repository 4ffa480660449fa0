/*
 * Checks ViewController against FakeEngineApi, which records each engine API call as a string: the
 * function name, then its arguments separated by spaces. The tests read those records to pin the
 * order of create and destroy calls, the arguments passed through, the behaviour when controller
 * creation fails, and a late answer after shutdown.
 */
#include "ui/view_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/call_channel.h"
#include "ui/encodable_value.h"
#include "ui/standard_method_codec.h"
#include "ui/testing/cerr_capture.h"
#include "ui/testing/fake_engine_api.h"

namespace ui {
namespace {

using testing::CerrCapture;
using testing::FakeEngineApi;

// The calls that concern the engine's and the controller's lifetime.
std::vector<std::string> LifetimeCalls(const FakeEngineApi& fake) {
  const std::string functions[] = {
      "UiDesktopEngineCreate", "UiDesktopEngineDestroy",
      "UiDesktopViewControllerCreate", "UiDesktopViewControllerGetView",
      "UiDesktopViewControllerDestroy"};
  std::vector<std::string> found;
  for (const std::string& call : fake.Calls()) {
    for (const std::string& function : functions) {
      // A record counts only when the name is followed by its end or a space, so a longer function
      // name that begins with one of these names is not counted as it.
      if (call.compare(0, function.size(), function) == 0 &&
          (call.size() == function.size() || call[function.size()] == ' ')) {
        found.push_back(function);
      }
    }
  }
  return found;
}

TEST(ViewControllerTest, TakesTheEngineAndEndsItWithItself) {
  FakeEngineApi fake;
  {
    ViewController controller(480, 720, EngineProject(L"data"));
    ASSERT_NE(controller.GetEngine(), nullptr);
    ASSERT_NE(controller.GetView(), nullptr);
    EXPECT_EQ(controller.GetView()->GetHWND(), fake.view_window());
    // The controller was created with the test's width and height and with the engine handle the
    // fake handed out.
    EXPECT_EQ(fake.CallsOf("UiDesktopViewControllerCreate"),
              std::vector<std::string>{
                  "480 720 " + FakeEngineApi::PointerText(fake.engine())});
  }
  // No UiDesktopEngineDestroy appears, because the controller took the engine over and its own
  // destroy ends it.
  EXPECT_EQ(
      LifetimeCalls(fake),
      (std::vector<std::string>{
          "UiDesktopEngineCreate", "UiDesktopViewControllerCreate",
          "UiDesktopViewControllerGetView", "UiDesktopViewControllerDestroy"}));
  EXPECT_FALSE(fake.messenger_alive());
  EXPECT_TRUE(fake.Errors().empty());
}

TEST(ViewControllerTest, FailedCreationLeavesNoView) {
  FakeEngineApi fake;
  fake.set_fail_controller_create(true);
  {
    CerrCapture cerr;
    ViewController controller(480, 720, EngineProject(L"data"));
    // On failure this line on standard error is the constructor's only output.
    EXPECT_EQ(cerr.text(), "Failed to create view controller.\n");
    EXPECT_NE(controller.GetEngine(), nullptr);
    EXPECT_EQ(controller.GetView(), nullptr);
    // Both calls must do nothing without a controller; the checks after the scope confirm that
    // neither reached the fake.
    controller.ForceRedraw();
    EXPECT_FALSE(controller.HandleTopLevelWindowProc(nullptr, 16, 0, 0));
  }
  // The engine was handed over, so neither side destroys it here.
  EXPECT_EQ(LifetimeCalls(fake),
            (std::vector<std::string>{"UiDesktopEngineCreate",
                                      "UiDesktopViewControllerCreate"}));
  EXPECT_TRUE(fake.CallsOf("UiDesktopViewControllerForceRedraw").empty());
  EXPECT_TRUE(
      fake.CallsOf("UiDesktopViewControllerHandleTopLevelWindowProc").empty());
}

TEST(ViewControllerTest, WindowMessagesAndRedraw) {
  constexpr UINT kFontChange = 29;
  constexpr UINT kClose = 16;
  FakeEngineApi fake;
  // The fake consumes kFontChange with result 7 and leaves every other message unconsumed.
  fake.ConsumeWindowMessage(kFontChange, 7);
  ViewController controller(480, 720, EngineProject(L"data"));
  HWND window = fake.view_window();

  // A consumed message returns the fake's result inside the optional; kClose is not consumed, so
  // the optional is empty.
  EXPECT_EQ(controller.HandleTopLevelWindowProc(window, kFontChange, 1, 2), 7);
  EXPECT_EQ(controller.HandleTopLevelWindowProc(window, kClose, 0, 0),
            std::nullopt);
  const std::string controller_text =
      FakeEngineApi::PointerText(fake.controller());
  const std::string window_text = FakeEngineApi::PointerText(window);
  EXPECT_EQ(fake.CallsOf("UiDesktopViewControllerHandleTopLevelWindowProc"),
            (std::vector<std::string>{
                controller_text + " " + window_text + " 29 1 2",
                controller_text + " " + window_text + " 16 0 0"}));
  controller.ForceRedraw();
  EXPECT_EQ(fake.CallsOf("UiDesktopViewControllerForceRedraw"),
            std::vector<std::string>{controller_text});
}

// The shutdown path: a worker still holds a result when the controller and
// its engine go; its late answer is dropped and the messenger is freed.
TEST(ViewControllerTest, AnswerAfterShutdownIsDropped) {
  FakeEngineApi fake;
  auto controller =
      std::make_unique<ViewController>(480, 720, EngineProject(L"data"));
  CallChannel<EncodableValue> channel(controller->GetEngine()->GetMessenger(),
                                      "der.odurirod.eva",
                                      &StandardMethodCodec::Shared());
  std::unique_ptr<MethodResult<EncodableValue>> kept;
  // The handler keeps the result instead of answering, the way a worker thread holds it while the
  // engine goes away.
  channel.SetCallHandler(
      [&kept](const MethodCall<EncodableValue>&,
              std::unique_ptr<MethodResult<EncodableValue>> result) {
        kept = std::move(result);
      });
  const int id = fake.Deliver("der.odurirod.eva", {0x07, 0x08, 'v', 'p', 'n',
                                                   'S', 't', 'o', 'p', 0x00});
  ASSERT_NE(kept, nullptr);
  // The messenger survives the controller and its engine while a result is still outstanding.
  controller.reset();
  EXPECT_TRUE(fake.messenger_alive());

  CerrCapture cerr;
  // The late answer prints nothing and produces no response for the delivered id; releasing the
  // last result frees the messenger.
  kept->Success(EncodableValue("VPN Stopped"));
  kept.reset();
  EXPECT_EQ(cerr.text(), "");
  EXPECT_TRUE(fake.ResponsesTo(id).empty());
  EXPECT_FALSE(fake.messenger_alive());
  EXPECT_TRUE(fake.Errors().empty());
}

}  // namespace
}  // namespace ui
