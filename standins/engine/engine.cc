#include "engine.h"

#include <cstdint>
#include <cstdio>
#include <set>
#include <sstream>
#include <stdexcept>

#include "standins/common/files.h"
#include "standins/common/hex.h"
#include "standins/common/text.h"
#include "vpn_params.h"
#include "wire_format.h"

using standin::DemoAction;
using standin::JsonLine;
using Origin = UiDesktopMessageResponseHandle::Origin;

namespace {

constexpr char kDriverArgument[] = "--driver=";
constexpr char kFailViewControllerArgument[] = "--fail-view-controller";
// The delay between hiding the window and sending the hide-first action's call.
constexpr unsigned kShowAfterHideMs = 2000;

// Guards the live set. It is also held when a registrar is stored, because OwnerOf walks every
// live engine's registrars while holding it.
std::mutex live_mutex;
std::set<const UiDesktopEngine*>& LiveEngines() {
  // Allocated and never freed, so the set stays usable during static destruction.
  static auto* engines = new std::set<const UiDesktopEngine*>();
  return *engines;
}

bool IsAbsolute(const std::wstring& path) {
  // A drive letter ("C:...") or a leading slash or backslash counts as absolute; anything else is
  // joined to the folder.
  return (path.size() >= 2 && path[1] == L':') ||
         (!path.empty() && (path[0] == L'\\' || path[0] == L'/'));
}

std::wstring Resolve(const std::wstring& folder, const wchar_t* path) {
  // A null path is treated as empty, which resolves to the folder followed by a backslash.
  const std::wstring text = path != nullptr ? path : L"";
  return IsAbsolute(text) ? text : folder + L"\\" + text;
}

std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  // A path without a separator has "." as its folder.
  return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

bool Exists(const std::wstring& path, bool directory) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // The entry must exist and its directory flag must match what was asked for, so a folder
  // standing where a file is expected fails.
  return attributes != INVALID_FILE_ATTRIBUTES &&
         ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == directory;
}

// A decimal number that fits in int64, with an optional leading "-".
bool ParseInteger(const std::string& text, int64_t* value) {
  const size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
  // 19 digits is the most an int64 can have. For example, "-42" has sign 1 and passes, while "",
  // "-" and "+5" fail.
  if (text.size() <= sign || text.size() > 19 + sign ||
      text.find_first_not_of("0123456789", sign) != std::string::npos) {
    return false;
  }
  // Nineteen digits can still exceed int64, as 9999999999999999999 does; stoll then throws
  // out_of_range.
  try {
    *value = std::stoll(text);
  } catch (const std::out_of_range&) {
    return false;
  }
  return true;
}

// Splits on any run of whitespace, so leading and trailing blanks give no empty words.
std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> words;
  std::stringstream stream(line);
  std::string word;
  while (stream >> word) words.push_back(word);
  return words;
}

// Faults on purpose, for the tests of the host's crash handling. A write to
// address 0 that the compiler cannot see coming.
void WriteToNowhere() {
  // The address comes from a volatile, so the store is kept and really faults.
  volatile uintptr_t nowhere = 0;
  *reinterpret_cast<volatile int*>(nowhere) = 1;
}

DWORD WINAPI FaultOnThisThread(void*) {
  WriteToNowhere();
  return 0;
}

// Never equal to a depth: keeps the recursion from looking endless to the
// compiler.
volatile size_t overflow_stop = SIZE_MAX;

// Each call puts a 4 KiB volatile frame on the stack and adds its own value after the recursive
// call returns, so the recursion cannot become a loop and the stack runs out.
size_t OverflowStack(size_t depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth == overflow_stop) return frame[0];
  return OverflowStack(depth + 1) + frame[0];
}

std::string StatusAfter(const std::string& method, const std::string& answer) {
  // A description starting with "ok:" counts as success. For example, vpnStart with such an answer
  // gives "connected", while any other text gives "vpnStart failed".
  const bool ok = answer.rfind("ok:", 0) == 0;
  if (!ok) return method + " failed";
  if (method == "vpnStart") return "connected";
  if (method == "vpnStop") return "disconnected";
  if (method == "vpnSetup") return "service ready";
  // Any other method that succeeds, such as getLogFilePath, gives "<method> answered".
  return method + " answered";
}

}  // namespace

std::unique_ptr<UiDesktopEngine> UiDesktopEngine::Create(
    const UiDesktopEngineProperties& properties) {
  std::unique_ptr<UiDesktopEngine> engine(new UiDesktopEngine());
  const std::wstring folder = FolderOf(standin::ExecutablePath());
  engine->assets_path_ = Resolve(folder, properties.assets_path);
  engine->icu_data_path_ = Resolve(folder, properties.icu_data_path);
  engine->aot_library_path_ = Resolve(folder, properties.aot_library_path);
  // The VPN parameter file is looked for beside the AOT library, not beside the executable.
  engine->vpn_params_path_ =
      FolderOf(engine->aot_library_path_) + L"\\vpn_params.txt";
  engine->entrypoint_ =
      properties.entrypoint != nullptr ? properties.entrypoint : "";
  // With a null argv, or a null entry in it, the argument becomes an empty string, so for a
  // positive count arguments_ gets exactly entrypoint_argc items.
  for (int32_t i = 0; i < properties.entrypoint_argc; ++i) {
    const char* argument = properties.entrypoint_argv != nullptr
                               ? properties.entrypoint_argv[i]
                               : nullptr;
    engine->arguments_.push_back(argument != nullptr ? argument : "");
  }
  // The table holds references to the resolved members. The first missing item ends Create with
  // null, and the engine is destroyed before it ever joins the live set.
  const struct {
    const std::wstring& path;
    bool directory;
    const char* what;
  } required[] = {{engine->aot_library_path_, false, "the UI code"},
                  {engine->icu_data_path_, false, "the ICU data"},
                  {engine->assets_path_, true, "the assets folder"}};
  for (const auto& item : required) {
    if (!Exists(item.path, item.directory)) {
      std::fprintf(stderr, "ui_engine: cannot find %s at %s\n", item.what,
                   standin::ToUtf8(item.path).c_str());
      std::fflush(stderr);
      return nullptr;
    }
  }
  // Kept for the hello event: the paths exactly as the host passed them.
  engine->hello_paths_ = {
      standin::ToUtf8(properties.assets_path ? properties.assets_path : L""),
      standin::ToUtf8(properties.icu_data_path ? properties.icu_data_path
                                               : L""),
      standin::ToUtf8(properties.aot_library_path ? properties.aot_library_path
                                                  : L"")};
  // The messenger is made only after every check passes; the destructor releases it.
  engine->messenger_ = new UiDesktopMessenger(engine.get());
  std::lock_guard<std::mutex> lock(live_mutex);
  // Only a fully built engine is added to the live set; the destructor removes it.
  LiveEngines().insert(engine.get());
  return engine;
}

bool UiDesktopEngine::IsLive(const UiDesktopEngine* engine) {
  std::lock_guard<std::mutex> lock(live_mutex);
  return LiveEngines().count(engine) != 0;
}

UiDesktopEngine* UiDesktopEngine::OwnerOf(
    const UiDesktopPluginRegistrar* registrar) {
  std::lock_guard<std::mutex> lock(live_mutex);
  for (const UiDesktopEngine* engine : LiveEngines()) {
    for (const auto& entry : engine->registrars_) {
      // Registrars are compared by address across every live engine, and the first owner found is
      // returned.
      if (entry.second.get() == registrar) {
        return const_cast<UiDesktopEngine*>(engine);
      }
    }
  }
  return nullptr;
}

// alive_ is cleared first so that a task or frame callback that triggered this destructor stops
// its loop. The engine leaves the live set before Shutdown, so IsLive turns false for it at once.
UiDesktopEngine::~UiDesktopEngine() {
  *alive_ = false;
  {
    std::lock_guard<std::mutex> lock(live_mutex);
    LiveEngines().erase(this);
  }
  // Shutdown also runs here, so an engine that never ran still answers its queued host replies.
  Shutdown();
  if (messenger_ != nullptr) messenger_->Release();
}

bool UiDesktopEngine::ShouldFailViewController() const {
  for (const std::string& argument : arguments_) {
    if (argument == kFailViewControllerArgument) return true;
  }
  return false;
}

bool UiDesktopEngine::Run(int width, int height) {
  view_ = standin::ViewWindow::Create(this, width, height);
  if (!view_) {
    std::fprintf(stderr, "ui_engine: cannot create the view (error %lu)\n",
                 GetLastError());
    std::fflush(stderr);
    return false;
  }
  running_ = true;
  // Only the first --driver argument with a valid port that also connects is used. Bad ports are
  // reported and skipped, and a failed connection moves on to the next argument.
  for (const std::string& argument : arguments_) {
    if (argument.rfind(kDriverArgument, 0) != 0) continue;
    int64_t port = 0;
    // Example: "--driver=5000" leaves "5000" after the nine-character prefix; 0, negative numbers
    // and anything above 65535 are rejected.
    if (!ParseInteger(argument.substr(sizeof kDriverArgument - 1), &port) ||
        port <= 0 || port > 65535) {
      std::fprintf(stderr, "ui_engine: ignoring %s: not a port\n",
                   argument.c_str());
      continue;
    }
    link_ = standin::DriverLink::Connect(static_cast<int>(port));
    if (!link_) continue;
    // The hello event is written before the reader starts, so it is the first line the driver
    // gets, ahead of any reply.
    Emit(JsonLine("hello")
             .StrList("argv", arguments_)
             .Str("assets", hello_paths_[0])
             .Str("icu", hello_paths_[1])
             .Str("aot", hello_paths_[2])
             .Str("entrypoint", entrypoint_)
             .Int("width", width)
             .Int("height", height));
    link_->StartReading(
        [this](standin::DriverLink& link, const std::string& line) {
          OnDriverLine(link, line);
        });
    break;
  }
  return true;
}

void UiDesktopEngine::Shutdown() {
  if (messenger_ != nullptr) messenger_->Detach();
  {
    // Queued tasks and unanswered messages are dropped, but every queued host reply is still
    // called with the empty answer.
    std::lock_guard<std::mutex> lock(inbox_mutex_);
    inbox_.clear();
  }
  pending_.clear();
  RunHostReplies();
  // The rest runs only once; a second call, or a call after Run failed, stops here.
  if (!running_) return;
  running_ = false;
  if (link_) {
    Emit(JsonLine("shutdown"));
    // Resetting the link joins its reader thread before the view goes away.
    link_.reset();
  }
  view_.reset();
}

void UiDesktopEngine::Fault(const std::string& what) {
  std::fprintf(stderr, "ui_engine: %s\n", what.c_str());
  std::fflush(stderr);
  Emit(JsonLine("fault").Str("message", what));
}

void UiDesktopEngine::Emit(const JsonLine& event) {
  // Without a driver link, events are not written.
  if (link_) link_->Send(event.Finish());
}

void UiDesktopEngine::Post(Task task) {
  {
    std::lock_guard<std::mutex> lock(inbox_mutex_);
    inbox_.push_back(std::move(task));
  }
  // The view is woken only if it exists, so tasks posted before Run wait for the next wake.
  if (view_) view_->Wake();
}

void UiDesktopEngine::OnWake() {
  std::deque<Task> tasks;
  {
    std::lock_guard<std::mutex> lock(inbox_mutex_);
    // Swapping under the lock lets tasks post more work without deadlocking; that work runs on the
    // next wake.
    tasks.swap(inbox_);
  }
  const std::shared_ptr<bool> alive = alive_;
  for (Task& task : tasks) {
    task();
    // A task may have destroyed the engine. The local copy of alive_ shows this, and the remaining
    // tasks and the members are then left alone.
    if (!*alive) return;
  }
  RunHostReplies();
}

void UiDesktopEngine::OnFrame() {
  if (frame_callback_ != nullptr) {
    const UiDesktopVoidCallback callback = frame_callback_;
    void* const user_data = frame_user_data_;
    // The callback is cleared before it is called, so it runs once and may set the next one
    // itself.
    frame_callback_ = nullptr;
    frame_user_data_ = nullptr;
    const std::shared_ptr<bool> alive = alive_;
    callback(user_data);
    if (!*alive) return;
  }
  // first-frame is emitted once, after the first frame's callback has run.
  if (!first_frame_done_) {
    first_frame_done_ = true;
    Emit(JsonLine("first-frame"));
  }
}

void UiDesktopEngine::OnUiAction(const DemoAction& action, bool delayed) {
  // On the first pass, a hide-first action hides the window and schedules itself to run again.
  // When it comes back delayed, it falls through and sends the call.
  if (action.extra == DemoAction::Extra::kHideFirst && !delayed) {
    view_->ui()->SetStatus("hidden; showMainWindow in 2 s");
    PostMessageW(view_->TopLevel(), WM_CLOSE, 0, 0);
    view_->RunLater(action, kShowAfterHideMs);
    return;
  }
  standin::WireValue arguments;
  if (action.extra == DemoAction::Extra::kVpnParams) {
    std::string error;
    arguments = standin::LoadVpnParams(vpn_params_path_, &error);
    // A parameter error is shown, but the call is still sent with whatever LoadVpnParams returned.
    if (!error.empty()) view_->ui()->AppendAnswer("Connect: " + error);
  }
  view_->ui()->SetStatus(std::string("waiting for ") + action.method);
  // Demo UI calls take increasing ids from next_ui_id_, separate from the ids the driver chooses.
  Deliver(Origin::kDemoUi, next_ui_id_++, action.channel,
          standin::EncodeMethodCall(action.method, arguments));
}

// The lines of the test-driver protocol and their "bad-line" reasons, as
// README.md ("Test-driver protocol") lists them.
void UiDesktopEngine::OnDriverLine(standin::DriverLink& link,
                                   const std::string& line) {
  // Runs on the reader thread. It only parses lines and posts work to the window thread; the
  // exception is bad-line answers, which are written here directly on the link.
  const std::vector<std::string> words = SplitWords(line);
  const std::string command = words.empty() ? "" : words[0];
  std::string problem;
  int64_t id = 0;
  if (command == "send" && words.size() == 4) {
    std::vector<uint8_t> bytes;
    if (!ParseInteger(words[1], &id)) {
      problem = "the id is not a decimal number";
    } else if (!standin::ParseHex(words[3], &bytes)) {
      problem = "the message is not hex";
    } else {
      const std::string channel = words[2];
      Post([this, id, channel, bytes] {
        Deliver(Origin::kDriver, id, channel, bytes);
      });
    }
  } else if (command == "window" && words.size() == 2) {
    if (!ParseInteger(words[1], &id)) {
      problem = "the id is not a decimal number";
    } else {
      Post([this, id] { ReportWindow(id); });
    }
  } else if (command == "post" && words.size() == 4) {
    int64_t message = 0;
    int64_t wparam = 0;
    int64_t lparam = 0;
    // The message must fit a 32-bit UINT; wparam and lparam accept any int64 and are cast.
    if (!ParseInteger(words[1], &message) || message < 0 ||
        message > 0xFFFFFFFF || !ParseInteger(words[2], &wparam) ||
        !ParseInteger(words[3], &lparam)) {
      problem = "expected three decimal numbers";
    } else {
      Post([this, message, wparam, lparam] {
        if (!PostMessageW(view_->TopLevel(), static_cast<UINT>(message),
                          static_cast<WPARAM>(wparam),
                          static_cast<LPARAM>(lparam))) {
          Fault("post: PostMessageW failed with error " +
                std::to_string(GetLastError()));
        }
      });
    }
  } else if (command == "click" && words.size() == 2) {
    const DemoAction* action = standin::FindDemoAction(words[1]);
    if (action == nullptr) {
      problem = "no such button";
    } else {
      // The action pointer stays valid because it points into the static action table.
      Post([this, action] { OnUiAction(*action, false); });
    }
  } else if (command == "crash" && words.size() == 2) {
    const std::string where = words[1];
    if (where == "window") {
      Post(WriteToNowhere);
    } else if (where == "stack") {
      Post([] { OverflowStack(0); });
    } else if (where == "throw") {
      Post([] { throw std::runtime_error("crash throw"); });
    } else if (where == "thread") {
      // This case is not posted: the faulting thread starts right away, and its handle is closed
      // at once.
      const HANDLE thread =
          CreateThread(nullptr, 0, FaultOnThisThread, nullptr, 0, nullptr);
      if (thread == nullptr) {
        problem = "no thread";
      } else {
        CloseHandle(thread);
      }
    } else {
      problem = "expected window, thread, stack or throw";
    }
  } else {
    problem = "unknown command or wrong number of words";
  }
  if (!problem.empty()) {
    std::fprintf(stderr, "ui_engine: bad driver line (%s)\n", problem.c_str());
    std::fflush(stderr);
    // The echoed line is cut to 200 characters.
    link.Send(JsonLine("bad-line")
                  .Str("line", line.substr(0, 200))
                  .Str("reason", problem)
                  .Finish());
  }
}

void UiDesktopEngine::Deliver(Origin origin, int64_t id,
                              const std::string& channel,
                              const std::vector<uint8_t>& bytes) {
  auto handle = std::make_unique<UiDesktopMessageResponseHandle>();
  handle->origin = origin;
  handle->id = id;
  // The method name is read from the bytes up front for the events and the answer list.
  handle->method = standin::ReadCallMethod(bytes.data(), bytes.size());
  // Only demo UI calls are echoed as ui-call; the driver already knows what it sent.
  if (origin == Origin::kDemoUi) {
    Emit(JsonLine("ui-call")
             .Int("id", id)
             .Str("channel", channel)
             .Str("bytes", standin::ToHex(bytes.data(), bytes.size())));
  }
  const auto found = handlers_.find(channel);
  // Without a handler, the call is answered at once here: driver calls as unhandled, and demo
  // calls as a ui-answer with no bytes.
  if (found == handlers_.end()) {
    const std::string text = "(no handler on channel " + channel + ")";
    if (origin == Origin::kDriver) {
      Emit(JsonLine("unhandled").Int("id", id));
    } else {
      Emit(JsonLine("ui-answer")
               .Int("id", id)
               .Str("method", handle->method)
               .Str("bytes", "")
               .Str("text", text));
    }
    ShowAnswer(handle->method, id, origin, text);
    return;
  }
  // The handler is copied because the callback may change handlers_, which would invalidate found.
  const Handler handler = found->second;
  const UiDesktopMessageResponseHandle* raw = handle.get();
  // pending_ is changed under the messenger's lock. The handle is owned there, keyed by its
  // address, until Respond.
  messenger_->Lock();
  pending_[raw] = std::move(handle);
  messenger_->Unlock();
  // The message points into channel and bytes, so it is valid only during the callback.
  const UiDesktopMessage message = {sizeof(UiDesktopMessage), channel.c_str(),
                                    bytes.data(), bytes.size(), raw};
  handler.callback(messenger_, &message, handler.user_data);
}

void UiDesktopEngine::Respond(const UiDesktopMessageResponseHandle* handle,
                              const uint8_t* data, size_t size) {
  // Each handle can be answered once: it is erased below, so a second response finds nothing and
  // is reported as a fault.
  const auto found = pending_.find(handle);
  if (found == pending_.end()) {
    Fault("a response for a message that is unknown or already answered");
    return;
  }
  const std::unique_ptr<UiDesktopMessageResponseHandle> answered =
      std::move(found->second);
  pending_.erase(found);
  // A nonzero size without data is reported and then treated as an empty answer.
  if (size != 0 && data == nullptr) {
    Fault("a response of " + std::to_string(size) + " bytes without data");
    size = 0;
  }
  const std::string description = standin::DescribeAnswer(data, size);
  if (answered->origin == Origin::kDriver) {
    Emit(JsonLine("reply")
             .Int("id", answered->id)
             .Str("bytes", standin::ToHex(data, size)));
  } else {
    Emit(JsonLine("ui-answer")
             .Int("id", answered->id)
             .Str("method", answered->method)
             .Str("bytes", standin::ToHex(data, size))
             .Str("text", description));
  }
  // Copies are taken because answered is freed when Respond returns, before the posted task runs.
  const std::string method = answered->method;
  const int64_t id = answered->id;
  const Origin origin = answered->origin;
  // ShowAnswer is posted so the demo UI is updated from OnWake on the window thread.
  Post([this, method, id, origin, description] {
    ShowAnswer(method, id, origin, description);
  });
}

void UiDesktopEngine::ShowAnswer(const std::string& method, int64_t id,
                                 Origin origin,
                                 const std::string& description) {
  if (!view_) return;
  // Example: driver call 7 for vpnStart shows as "#7 vpnStart -> " followed by the description;
  // demo calls have no prefix.
  const std::string who =
      origin == Origin::kDriver ? "#" + std::to_string(id) + " " : "";
  view_->ui()->AppendAnswer(who + method + " -> " + description);
  view_->ui()->SetStatus(StatusAfter(method, description));
}

void UiDesktopEngine::ReportWindow(int64_t id) {
  const HWND top = view_->TopLevel();
  RECT window{};
  RECT client{};
  GetWindowRect(top, &window);
  GetClientRect(top, &client);
  wchar_t class_name[256] = L"";
  GetClassNameW(top, class_name, 256);
  // One extra character leaves room for the terminator GetWindowTextW writes; the string is then
  // cut to the count it copied.
  std::wstring title(static_cast<size_t>(GetWindowTextLengthW(top)) + 1, L'\0');
  title.resize(static_cast<size_t>(
      GetWindowTextW(top, &title[0], static_cast<int>(title.size()))));
  // Focus is per thread; this runs on the window thread, the host's.
  const HWND focus = GetFocus();
  Emit(JsonLine("window")
           .Int("id", id)
           .Bool("visible", IsWindowVisible(top) != FALSE)
           .Bool("foreground", GetForegroundWindow() == top)
           .Bool("focused", focus != nullptr &&
                                (focus == top || IsChild(top, focus) != FALSE))
           .Int("x", window.left)
           .Int("y", window.top)
           .Int("width", window.right - window.left)
           .Int("height", window.bottom - window.top)
           .Int("client_width", client.right - client.left)
           .Int("client_height", client.bottom - client.top)
           .Str("class", standin::ToUtf8(class_name))
           .Str("title", standin::ToUtf8(title)));
}

void UiDesktopEngine::SetChannelCallback(const std::string& channel,
                                         UiDesktopMessageCallback callback,
                                         void* user_data) {
  // A null callback removes the channel's handler; any other callback replaces the earlier one.
  if (callback == nullptr) {
    handlers_.erase(channel);
    return;
  }
  handlers_[channel] = Handler{callback, user_data};
}

bool UiDesktopEngine::SendToUi(const std::string& channel,
                               const uint8_t* message, size_t size,
                               UiDesktopBinaryReply reply, void* user_data) {
  // The demo UI listens on no channel: every message gets the empty answer,
  // later, on the window thread, as a UI without a handler would give it.
  Emit(JsonLine("host-message")
           .Str("channel", channel)
           .Str("bytes", standin::ToHex(message, message != nullptr ? size : 0))
           .Bool("reply", reply != nullptr));
  // A host message without a reply callback needs nothing more.
  if (reply == nullptr) return true;
  // The reply is queued and called by RunHostReplies after the next wake, or at shutdown.
  host_replies_.push_back(HostReply{reply, user_data});
  if (view_) view_->Wake();
  return true;
}

void UiDesktopEngine::RunHostReplies() {
  std::vector<HostReply> replies;
  // Swapping first means a reply queued by a reply callback waits for the next run.
  replies.swap(host_replies_);
  for (const HostReply& reply : replies) {
    reply.reply(nullptr, 0, reply.user_data);
  }
}

UiDesktopPluginRegistrarRef UiDesktopEngine::GetPluginRegistrar(
    const std::string& name) {
  Emit(JsonLine("registrar").Str("name", name));
  // Repeated calls with the same name return the same registrar, though each call emits an event.
  std::unique_ptr<UiDesktopPluginRegistrar>& registrar = registrars_[name];
  if (!registrar) {
    std::lock_guard<std::mutex> lock(live_mutex);
    registrar.reset(new UiDesktopPluginRegistrar{name});
  }
  return registrar.get();
}

void UiDesktopEngine::PluginRegistered(
    const UiDesktopPluginRegistrar* registrar, const std::string& plugin_name) {
  Emit(JsonLine("plugin")
           .Str("name", plugin_name)
           .Str("registrar", registrar->name));
}

void UiDesktopEngine::SetNextFrameCallback(UiDesktopVoidCallback callback,
                                           void* user_data) {
  // A later call replaces an earlier callback that has not run yet.
  frame_callback_ = callback;
  frame_user_data_ = user_data;
}

void UiDesktopEngine::ReloadSystemFonts() {
  Emit(JsonLine("fonts-reloaded"));
  if (view_) view_->RequestFrame();
}

void UiDesktopEngine::ForceRedraw() {
  if (view_) view_->RequestFrame();
}
