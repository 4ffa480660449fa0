// The engine behind UiDesktopEngineRef: its data paths (resolved against the
// executable's folder), entry-point arguments, messenger and channel
// handlers, plug-in registrars, the view it runs in once a view controller
// has started it, and the optional link to a test driver (--driver=PORT among
// the entry-point arguments; the lines and events it exchanges are those of
// README.md, "Test-driver protocol"). Unless a function says otherwise it runs
// on the window thread, the thread that created the view controller.
#ifndef STANDINS_ENGINE_ENGINE_H_
#define STANDINS_ENGINE_ENGINE_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver_link.h"
#include "json_line.h"
#include "messenger.h"
#include "ui/engine_api.h"
#include "view_window.h"

// Where an incoming message came from, so that its answer goes back there.
struct UiDesktopMessageResponseHandle {
  enum class Origin { kDriver, kDemoUi };
  Origin origin;
  int64_t id;
  std::string method;
};

struct UiDesktopPluginRegistrar {
  std::string name;
};

struct UiDesktopEngine : public standin::ViewWindow::Delegate {
 public:
  // Copies what `properties` holds. Null, with a line on standard error, when
  // the UI code, the ICU data or the assets folder cannot be found.
  static std::unique_ptr<UiDesktopEngine> Create(
      const UiDesktopEngineProperties& properties);

  // Whether `engine` is an engine that exists now. Any thread.
  static bool IsLive(const UiDesktopEngine* engine);
  // The engine that handed out `registrar`, or null. Any thread.
  static UiDesktopEngine* OwnerOf(const UiDesktopPluginRegistrar* registrar);

  ~UiDesktopEngine() override;
  UiDesktopEngine(const UiDesktopEngine&) = delete;
  UiDesktopEngine& operator=(const UiDesktopEngine&) = delete;

  // Starts the engine in a view of `width` x `height` pixels and connects to
  // the test driver when one is named. False when the view cannot be made.
  bool Run(int width, int height);
  // Ends the engine: responses are refused from then on, the driver hears
  // "shutdown", the view goes. Runs once; the destructor calls it too.
  void Shutdown();

  // Whether the entry-point arguments ask the view controller to fail.
  bool ShouldFailViewController() const;
  // Set when a view controller has taken the engine over.
  bool taken_over() const { return taken_over_; }
  void set_taken_over() { taken_over_ = true; }

  UiDesktopMessengerRef messenger() const { return messenger_; }
  standin::ViewWindow* view() const { return view_.get(); }

  // The messenger functions.
  void SetChannelCallback(const std::string& channel,
                          UiDesktopMessageCallback callback, void* user_data);
  bool SendToUi(const std::string& channel, const uint8_t* message, size_t size,
                UiDesktopBinaryReply reply, void* user_data);
  // Any thread, with the messenger lock held and the engine available.
  void Respond(const UiDesktopMessageResponseHandle* handle,
               const uint8_t* data, size_t size);

  UiDesktopPluginRegistrarRef GetPluginRegistrar(const std::string& name);
  void PluginRegistered(const UiDesktopPluginRegistrar* registrar,
                        const std::string& plugin_name);
  void SetNextFrameCallback(UiDesktopVoidCallback callback, void* user_data);
  void ReloadSystemFonts();
  void ForceRedraw();

  // Reports a misuse of the engine by its caller: a line on standard error
  // and a "fault" event. Any thread.
  void Fault(const std::string& what);

 private:
  struct Handler {
    UiDesktopMessageCallback callback;
    void* user_data;
  };
  struct HostReply {
    UiDesktopBinaryReply reply;
    void* user_data;
  };
  using Task = std::function<void()>;

  UiDesktopEngine() = default;

  // ViewWindow::Delegate.
  void OnWake() override;
  void OnFrame() override;
  void OnUiAction(const standin::DemoAction& action, bool delayed) override;

  // Any thread: runs `task` on the window thread.
  void Post(Task task);
  // Reader thread: one command line of the driver.
  void OnDriverLine(standin::DriverLink& link, const std::string& line);
  void Emit(const standin::JsonLine& event);
  void Deliver(UiDesktopMessageResponseHandle::Origin origin, int64_t id,
               const std::string& channel, const std::vector<uint8_t>& bytes);
  void ShowAnswer(const std::string& method, int64_t id,
                  UiDesktopMessageResponseHandle::Origin origin,
                  const std::string& description);
  void ReportWindow(int64_t id);
  void RunHostReplies();

  std::wstring assets_path_;
  std::wstring icu_data_path_;
  std::wstring aot_library_path_;
  std::wstring vpn_params_path_;
  // The three paths as the host passed them, for the hello event.
  std::vector<std::string> hello_paths_;
  std::string entrypoint_;
  std::vector<std::string> arguments_;
  bool taken_over_ = false;
  bool running_ = false;
  // Cleared by the destructor; lets a loop that called out to the host see
  // that the host destroyed the engine meanwhile (as "exitApp" does).
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  UiDesktopMessenger* messenger_ = nullptr;
  std::map<std::string, Handler> handlers_;
  std::map<std::string, std::unique_ptr<UiDesktopPluginRegistrar>> registrars_;
  UiDesktopVoidCallback frame_callback_ = nullptr;
  void* frame_user_data_ = nullptr;
  bool first_frame_done_ = false;
  int64_t next_ui_id_ = 1;

  // Messages waiting for their answer; guarded by the messenger lock.
  std::map<const UiDesktopMessageResponseHandle*,
           std::unique_ptr<UiDesktopMessageResponseHandle>>
      pending_;

  std::mutex inbox_mutex_;
  std::deque<Task> inbox_;
  std::vector<HostReply> host_replies_;

  std::unique_ptr<standin::ViewWindow> view_;
  std::unique_ptr<standin::DriverLink> link_;
};

#endif  // STANDINS_ENGINE_ENGINE_H_
