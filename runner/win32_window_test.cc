/*
 * Drives Win32Window through a recording subclass on real native windows. RecordingWindow counts
 * the OnCreated and OnDestroying hooks and logs each message that reaches HandleMessage before
 * passing it on to the base, so a test can check which teardown ran and when. The tests cover
 * creation and re-creation, close hiding or ending the app, session end, focus, the child view,
 * DPI change, physical placement, class registration and the theme setting read from the registry.
 * Quit messages are checked by removing WM_QUIT from this thread's queue, so each check sees only
 * quits posted since the previous one.
 */
#include "runner/win32_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ui/testing/fake_engine_api.h"

namespace devozore {
namespace {

// The current user's Personalize key, under HKEY_CURRENT_USER, that holds the "AppsUseLightTheme"
// value read by DarkTitleBarSetting.
constexpr wchar_t kPersonalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Records the hooks and the messages that reach the base handler. The
// engine's DPI query is answered by the recording fake (96).
class RecordingWindow : public Win32Window {
 public:
  // How many times Create reached OnCreated.
  int created = 0;
  // How many times OnDestroying ran; Create's own Destroy and each WM_DESTROY both add to it.
  int destroying = 0;
  // When set, OnCreated answers false, which makes Create fail.
  bool fail_creation = false;
  // Every message that reached HandleMessage, in order; WM_GETMINMAXINFO never shows up here
  // because it arrives before WM_NCCREATE binds the object.
  std::vector<UINT> handled;
  ui::testing::FakeEngineApi engine_;

 protected:
  // Records the message, then defers to the base so the window still behaves as a plain
  // Win32Window.
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam,
                        LPARAM lparam) noexcept override {
    handled.push_back(message);
    return Win32Window::HandleMessage(window, message, wparam, lparam);
  }
  bool OnCreated() override {
    ++created;
    return !fail_creation;
  }
  void OnDestroying() override { ++destroying; }
};

// True while a window class of that name is registered for this module; GetClassInfoW answers 0
// for an unknown class.
bool ClassIsRegistered() {
  WNDCLASSW info{};
  return GetClassInfoW(GetModuleHandleW(nullptr), L"UI_HOST_WIN32_WINDOW",
                       &info) != 0;
}

// PM_REMOVE takes the quit message off the queue, so a quit found here is not seen again by a
// later check.
bool QuitPosted() {
  MSG message;
  return PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
}

TEST(Win32WindowTest, CreateRunsTeardownFirstAndMakesAHiddenWindow) {
  RecordingWindow window;
  ASSERT_TRUE(window.Create(L"", {10, 20}, {480, 720}));
  EXPECT_EQ(window.destroying, 1);  // before any native window existed
  EXPECT_EQ(window.created, 1);
  ASSERT_NE(window.NativeHandle(), nullptr);
  EXPECT_FALSE(IsWindowVisible(window.NativeHandle()));
  // WM_GETMINMAXINFO comes before WM_NCCREATE binds the object: it went
  // straight to DefWindowProcW.
  EXPECT_EQ(std::count(window.handled.begin(), window.handled.end(),
                       static_cast<UINT>(WM_GETMINMAXINFO)),
            0);
  // Messages after WM_NCCREATE, such as WM_NCCALCSIZE during creation, do reach the override.
  EXPECT_NE(std::count(window.handled.begin(), window.handled.end(),
                       static_cast<UINT>(WM_NCCALCSIZE)),
            0);
  window.Show();
  EXPECT_TRUE(IsWindowVisible(window.NativeHandle()));
}

TEST(Win32WindowTest, CreatingAgainReplacesTheNativeWindow) {
  RecordingWindow window;
  ASSERT_TRUE(window.Create(L"", {0, 0}, {100, 100}));
  HWND first = window.NativeHandle();
  // Create on an object that already has a native window destroys that window before making a new
  // one.
  ASSERT_TRUE(window.Create(L"", {0, 0}, {100, 100}));
  EXPECT_FALSE(IsWindow(first));
  EXPECT_TRUE(IsWindow(window.NativeHandle()));
  // Create's own Destroy, then WM_DESTROY's, for the first window.
  EXPECT_EQ(window.destroying, 3);
}

TEST(Win32WindowTest, FailingContentFailsCreate) {
  RecordingWindow window;
  window.fail_creation = true;
  EXPECT_FALSE(window.Create(L"", {0, 0}, {100, 100}));
}

TEST(Win32WindowTest, CloseHidesUnlessCloseEndsApp) {
  RecordingWindow window;
  ASSERT_TRUE(window.Create(L"", {0, 0}, {100, 100}));
  HWND native = window.NativeHandle();
  window.Show();
  SendMessageW(native, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(native));
  EXPECT_FALSE(IsWindowVisible(native));
  EXPECT_FALSE(QuitPosted());

  window.SetCloseEndsApp(true);
  SendMessageW(native, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(native));
  EXPECT_EQ(window.NativeHandle(), nullptr);
  EXPECT_TRUE(QuitPosted());
}

// Windows asks every top-level window, hidden ones too, before a session
// ends, and may end the process as soon as WM_ENDSESSION has been answered.
TEST(Win32WindowTest, SessionEndAgreesAtOnceAndEndsTheApplicationWhenItComes) {
  // Each case sends WM_QUERYENDSESSION and then WM_ENDSESSION with the given reason; only `ends`
  // (wParam) decides whether the application ends.
  const struct {
    const char* name;
    WPARAM ends;
    LPARAM reason;
  } cases[] = {
      {"sign-out", TRUE, static_cast<LPARAM>(ENDSESSION_LOGOFF)},
      {"shutdown or restart", TRUE, 0},
      {"an installer closes the program", TRUE, ENDSESSION_CLOSEAPP},
      {"cancelled", FALSE, 0},
      {"cancelled installer close", FALSE, ENDSESSION_CLOSEAPP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingWindow window;
    ASSERT_TRUE(window.Create(L"", {0, 0}, {100, 100}));
    HWND native = window.NativeHandle();
    // Baseline: Create has already run OnDestroying once, so later counts are taken as
    // differences.
    const int destroying = window.destroying;
    // The query is answered TRUE with no teardown and the window still alive.
    EXPECT_EQ(SendMessageW(native, WM_QUERYENDSESSION, 0, c.reason), TRUE);
    EXPECT_EQ(window.destroying, destroying);
    EXPECT_TRUE(IsWindow(native));

    SendMessageW(native, WM_ENDSESSION, c.ends, c.reason);
    const bool ended = c.ends != FALSE;
    // Ended before the answer: the teardown ran once, the window is gone
    // and the loop ends with exit code 0.
    EXPECT_EQ(window.destroying - destroying, ended ? 1 : 0);
    EXPECT_EQ(IsWindow(native) != FALSE, !ended);
    MSG quit;
    const bool quit_posted =
        PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
    EXPECT_EQ(quit_posted, ended);
    if (quit_posted) {
      EXPECT_EQ(quit.wParam, 0u);
    }
  }
}

TEST(Win32WindowTest, DestroyWithoutCloseEndsAppPostsNoQuit) {
  RecordingWindow window;
  ASSERT_TRUE(window.Create(L"", {0, 0}, {100, 100}));
  // Destroying the native window directly, with close-ends-app at its default (clear): WM_DESTROY
  // clears the handle but posts no quit.
  DestroyWindow(window.NativeHandle());
  EXPECT_EQ(window.NativeHandle(), nullptr);
  EXPECT_FALSE(QuitPosted());
}

TEST(Win32WindowTest, ShowAndFocusShowsFocusesAndSkipsAMissingWindow) {
  RecordingWindow window;
  window.ShowAndFocus();  // no native window yet: nothing happens
  ASSERT_TRUE(window.Create(L"", {0, 0}, {100, 100}));
  HWND native = window.NativeHandle();
  ASSERT_FALSE(IsWindowVisible(native));
  window.ShowAndFocus();
  EXPECT_TRUE(IsWindowVisible(native));
  EXPECT_EQ(GetForegroundWindow(), native);
  EXPECT_EQ(GetFocus(), native);
}

// Close-ends-app is set before the window is destroyed: WM_DESTROY, handled
// before EndApplication returns, posts the quit message only when it is set.
TEST(Win32WindowTest, EndApplicationDestroysAndQuits) {
  RecordingWindow window;
  // With no native window EndApplication still sets close-ends-app, and is then set back to clear
  // below.
  window.EndApplication();  // no native window yet: nothing to destroy
  EXPECT_FALSE(QuitPosted());
  // Clearing it again shows that EndApplication itself sets it before destroying the window.
  window.SetCloseEndsApp(false);
  ASSERT_TRUE(window.Create(L"", {0, 0}, {100, 100}));
  HWND native = window.NativeHandle();
  const int destroying_before = window.destroying;
  window.EndApplication();
  EXPECT_FALSE(IsWindow(native));
  EXPECT_EQ(window.NativeHandle(), nullptr);
  EXPECT_EQ(window.destroying, destroying_before + 1);
  EXPECT_TRUE(QuitPosted());
}

TEST(Win32WindowTest, ChildViewFillsTheClientAreaAndFollowsResizes) {
  RecordingWindow window;
  ASSERT_TRUE(window.Create(L"", {0, 0}, {300, 400}));
  // A parentless popup; AttachChildView must reparent it, as the GetAncestor check below shows.
  HWND child = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10,
                               nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  window.AttachChildView(child);
  EXPECT_EQ(GetAncestor(child, GA_PARENT), window.NativeHandle());
  auto expect_child_fills = [&] {
    RECT client = window.ClientBounds();
    RECT child_rect{};
    GetWindowRect(child, &child_rect);
    // A RECT is two POINTs, so this maps both corners from screen to client coordinates of the
    // host window.
    MapWindowPoints(HWND_DESKTOP, window.NativeHandle(),
                    reinterpret_cast<POINT*>(&child_rect), 2);
    EXPECT_EQ(child_rect.left, client.left);
    EXPECT_EQ(child_rect.top, client.top);
    EXPECT_EQ(child_rect.right, client.right);
    EXPECT_EQ(child_rect.bottom, client.bottom);
  };
  expect_child_fills();
  // Resizing the host sends WM_SIZE, which must stretch the child to the new client area.
  SetWindowPos(window.NativeHandle(), nullptr, 0, 0, 500, 600,
               SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  expect_child_fills();
}

TEST(Win32WindowTest, DpiChangeTakesTheSuggestedRectangle) {
  RecordingWindow window;
  ASSERT_TRUE(window.Create(L"", {0, 0}, {100, 100}));
  // The rectangle suggested for 144 DPI; the window must take it exactly.
  RECT suggested{37, 41, 37 + 333, 41 + 222};
  SendMessageW(window.NativeHandle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
               reinterpret_cast<LPARAM>(&suggested));
  // Without a rectangle the message changes nothing.
  SendMessageW(window.NativeHandle(), WM_DPICHANGED, MAKEWPARAM(96, 96), 0);
  // The second, rectangle-less message left the first message's placement in place.
  RECT actual{};
  GetWindowRect(window.NativeHandle(), &actual);
  EXPECT_EQ(actual.left, 37);
  EXPECT_EQ(actual.top, 41);
  EXPECT_EQ(actual.right - actual.left, 333);
  EXPECT_EQ(actual.bottom - actual.top, 222);
}

TEST(Win32WindowTest, PhysicalRectScalesByTheMonitorsDpi) {
  // For 120 DPI the scale is 1.25: -5 becomes -6.25, truncated toward zero to -6; 7 becomes 8
  // (8.75); width 333 becomes 416; height 1 stays 1.
  const struct {
    unsigned dpi;
    Win32Window::Point origin;
    Win32Window::Size size;
    RECT expected;
  } cases[] = {
      {96, {10, 20}, {480, 720}, {10, 20, 490, 740}},
      {144, {10, 20}, {480, 720}, {15, 30, 735, 1110}},
      {120, {-5, 7}, {333, 1}, {-6, 8, -6 + 416, 8 + 1}},
      // A monitor that reports no DPI is taken at 100 %, not as 0 x 0.
      {0, {10, 20}, {480, 720}, {10, 20, 490, 740}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dpi);
    // For 144 DPI (1.5): left 15, top 30, right 15 + 720 = 735, bottom 30 + 1080 = 1110.
    const RECT rect = PhysicalWindowRect(c.origin, c.size, c.dpi);
    EXPECT_EQ(rect.left, c.expected.left);
    EXPECT_EQ(rect.top, c.expected.top);
    EXPECT_EQ(rect.right, c.expected.right);
    EXPECT_EQ(rect.bottom, c.expected.bottom);
  }
}

TEST(Win32WindowTest, LastWindowObjectUnregistersTheClass) {
  {
    RecordingWindow window;
    ASSERT_TRUE(window.Create(L"", {0, 0}, {100, 100}));
    EXPECT_TRUE(ClassIsRegistered());
  }
  // The scoped window object was the last one, so its destruction unregistered the class; the next
  // Create registers it again.
  EXPECT_FALSE(ClassIsRegistered());
  RecordingWindow again;
  ASSERT_TRUE(again.Create(L"", {0, 0}, {100, 100}));
  EXPECT_TRUE(ClassIsRegistered());
}

TEST(Win32WindowTest, TitleBarFollowsTheAppTheme) {
  HKEY key = nullptr;
  // Opens the key, creating it when absent, with write access so the test can set and delete the
  // value.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kPersonalizeKey, 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // Writes the value as a REG_DWORD of four bytes.
  auto set = [&](DWORD value) {
    RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD,
                   reinterpret_cast<const BYTE*>(&value), sizeof(value));
  };
  set(1);
  EXPECT_EQ(DarkTitleBarSetting(), std::optional<BOOL>(FALSE));
  set(0);
  EXPECT_EQ(DarkTitleBarSetting(), std::optional<BOOL>(TRUE));
  // With the value gone DarkTitleBarSetting has nothing to read and reports no setting.
  RegDeleteValueW(key, L"AppsUseLightTheme");
  EXPECT_EQ(DarkTitleBarSetting(), std::nullopt);
  RegCloseKey(key);
}

}  // namespace
}  // namespace devozore
