// The claim on the user's instance, inside one process: another thread plays
// the running instance (a mutex belongs to the thread that took it), and a
// window of the host's class on the test's own thread plays its window (a
// message sent to a window of the sending thread is handled at once).
#include "runner/single_instance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "runner/win32_window.h"
#include "ui/testing/fake_engine_api.h"

namespace devozore {
namespace {

using std::chrono::milliseconds;

// A window of the host's class that answers "not ready" to the first
// `not_ready` requests (show or quit) and "done" after that (never, when
// negative), and records the last request. The engine's DPI query is
// answered by the recording fake.
class InstanceWindow : public Win32Window {
 public:
  explicit InstanceWindow(int not_ready) : not_ready_(not_ready) {
    EXPECT_TRUE(Create(L"", {0, 0}, {100, 100}));
  }
  int requests = 0;
  UINT last_message = 0;
  WPARAM last_wparam = 0;
  std::function<void()> on_request;

 protected:
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam,
                        LPARAM lparam) noexcept override {
    if (message == ShowRunningInstanceMessage() ||
        message == QuitRunningInstanceMessage()) {
      ++requests;
      last_message = message;
      last_wparam = wparam;
      if (on_request) on_request();
      if (not_ready_ < 0 || requests <= not_ready_) return 0;
      return SingleInstance::kDoneAnswer;
    }
    return Win32Window::HandleMessage(window, message, wparam, lparam);
  }

 private:
  ui::testing::FakeEngineApi engine_;
  const int not_ready_;
};

// The running instance, on a thread of its own. It claims at once, and lets
// go when told to: released, or abandoned (the thread ends still holding the
// mutex, as when a process crashes).
class RunningInstance {
 public:
  enum class End { kRelease, kAbandon };

  explicit RunningInstance(End end)
      : thread_([this, end] {
          auto instance = std::make_unique<SingleInstance>(
              InstanceRequest::kShow, milliseconds(0));
          claimed_.set_value(instance->role());
          let_go_.get_future().wait();
          if (end == End::kAbandon) abandoned_ = std::move(instance);
        }) {
    role_ = claimed_.get_future().get();
  }
  ~RunningInstance() {
    LetGo();
    thread_.join();
  }

  InstanceRole role() const { return role_; }
  void LetGo() {
    if (!let_go_sent_) let_go_.set_value();
    let_go_sent_ = true;
  }

 private:
  std::promise<InstanceRole> claimed_;
  std::promise<void> let_go_;
  bool let_go_sent_ = false;
  InstanceRole role_ = InstanceRole::kNoAnswer;
  // Destroyed on the test's thread, which does not own the mutex.
  std::unique_ptr<SingleInstance> abandoned_;
  std::thread thread_;
};

TEST(SingleInstanceTest, TheUserAndSessionOfAProcess) {
  EXPECT_EQ(CurrentUserSid().rfind(L"S-1-", 0), 0u);
  EXPECT_TRUE(IsSameUserAndSession(GetCurrentProcessId()));
  // A process that does not exist cannot be told to be ours.
  EXPECT_FALSE(IsSameUserAndSession(0xFFFFFFF0));
  EXPECT_NE(ShowRunningInstanceMessage(), 0u);
  EXPECT_NE(QuitRunningInstanceMessage(), 0u);
  EXPECT_NE(QuitRunningInstanceMessage(), ShowRunningInstanceMessage());
}

TEST(SingleInstanceTest, FirstLaunchClaimsAndTheNextOneStartsAfterIt) {
  {
    const SingleInstance first;
    EXPECT_EQ(first.role(), InstanceRole::kFirst);
  }
  const SingleInstance next(InstanceRequest::kShow, milliseconds(0));
  EXPECT_EQ(next.role(), InstanceRole::kFirst);
}

TEST(SingleInstanceTest, ARunningInstanceIsAskedUntilItDoesWhatWasAsked) {
  const struct {
    const char* name;
    InstanceRequest request;
    int not_ready;  // requests answered "not ready"; negative: all
    milliseconds wait;
    InstanceRole role;
    int exit_code;
  } cases[] = {
      {"show, ready at once", InstanceRequest::kShow, 0, milliseconds(60000),
       InstanceRole::kHandedOver, 0},
      {"show, still starting", InstanceRequest::kShow, 3, milliseconds(60000),
       InstanceRole::kHandedOver, 0},
      {"show, never ready", InstanceRequest::kShow, -1, milliseconds(300),
       InstanceRole::kNoAnswer, 1},
      {"confirm, still starting", InstanceRequest::kConfirm, 2,
       milliseconds(60000), InstanceRole::kHandedOver, 0},
      {"confirm, never ready", InstanceRequest::kConfirm, -1, milliseconds(300),
       InstanceRole::kNoAnswer, 1},
      {"quit, still starting", InstanceRequest::kQuit, 2, milliseconds(60000),
       InstanceRole::kHandedOver, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunningInstance running(RunningInstance::End::kRelease);
    ASSERT_EQ(running.role(), InstanceRole::kFirst);
    InstanceWindow window(c.not_ready);
    const auto began = std::chrono::steady_clock::now();
    const SingleInstance later(c.request, c.wait);
    EXPECT_EQ(later.role(), c.role);
    EXPECT_EQ(later.LaterLaunchExitCode(), c.exit_code);
    if (c.not_ready >= 0) {
      EXPECT_EQ(window.requests, c.not_ready + 1);
    } else {
      EXPECT_GE(window.requests, 1);
      EXPECT_GE(std::chrono::steady_clock::now() - began, c.wait);
    }
    const bool quit = c.request == InstanceRequest::kQuit;
    EXPECT_EQ(window.last_message, quit ? QuitRunningInstanceMessage()
                                        : ShowRunningInstanceMessage());
    if (!quit) {
      EXPECT_EQ(window.last_wparam, c.request == InstanceRequest::kConfirm
                                        ? kConfirmOnly
                                        : kShowAndFocus);
    }
    // Only "--quit" keeps the process that agreed, to wait for its end:
    // here the window is this process's own.
    if (quit && later.role() == InstanceRole::kHandedOver) {
      ASSERT_NE(later.running_process(), nullptr);
      EXPECT_EQ(GetProcessId(later.running_process()), GetCurrentProcessId());
    } else {
      EXPECT_EQ(later.running_process(), nullptr);
    }
  }
}

// "--quit" ends with 0 only when nothing runs any more. The instance played
// here is this very process, which never ends while the test waits.
TEST(SingleInstanceTest, QuitSucceedsOnlyWhenNoInstanceIsLeft) {
  EXPECT_EQ(QuitRunningInstance(milliseconds(60000)), 0);  // none runs
  for (const int not_ready : {-1, 0}) {
    SCOPED_TRACE(not_ready < 0 ? "never agrees" : "agrees but never ends");
    RunningInstance running(RunningInstance::End::kRelease);
    InstanceWindow window(not_ready);
    EXPECT_EQ(QuitRunningInstance(milliseconds(300)), 1);
    EXPECT_GE(window.requests, 1);
  }
  // An instance that ends once asked (its mutex let go, as when its
  // process ends) leaves nothing running.
  RunningInstance running(RunningInstance::End::kRelease);
  InstanceWindow ending(-1);
  ending.on_request = [&running] { running.LetGo(); };
  EXPECT_EQ(QuitRunningInstance(milliseconds(60000)), 0);
}

TEST(SingleInstanceTest, NoWindowAtAllIsNoAnswer) {
  RunningInstance running(RunningInstance::End::kRelease);
  const SingleInstance later(InstanceRequest::kShow, milliseconds(200));
  EXPECT_EQ(later.role(), InstanceRole::kNoAnswer);
}

// An instance that goes away while a launch waits for its window, by ending
// normally or by crashing, leaves the claim to that launch.
TEST(SingleInstanceTest, AnInstanceGoingAwayLeavesTheClaimToTheLaunch) {
  for (const auto end :
       {RunningInstance::End::kRelease, RunningInstance::End::kAbandon}) {
    SCOPED_TRACE(end == RunningInstance::End::kRelease ? "released"
                                                       : "abandoned");
    RunningInstance running(end);
    ASSERT_EQ(running.role(), InstanceRole::kFirst);
    {
      // Its window is being torn down: never ready; it lets go when asked.
      InstanceWindow dying(-1);
      dying.on_request = [&running] { running.LetGo(); };
      const SingleInstance later(InstanceRequest::kShow, milliseconds(60000));
      EXPECT_EQ(later.role(), InstanceRole::kFirst);
      EXPECT_GE(dying.requests, 1);
    }
  }
}

}  // namespace
}  // namespace devozore
