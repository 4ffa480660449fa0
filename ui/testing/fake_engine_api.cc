/*
 * Fakes the desktop engine's C API for tests. The extern "C" functions at the end log each call as
 * a text line and act on one State, reached through the global g_state. A FakeEngineApi installs
 * its State on construction and removes it on destruction; the process aborts if two exist at once
 * or if an API function runs with none. Tests drive the host through FakeEngineApi: Deliver calls
 * a registered channel callback, AnswerPendingSend and RunFrame call stored callbacks, and Calls,
 * Errors and ResponsesTo report what the host did. Misuse the fake detects, such as answering a
 * handle twice or responding outside the messenger lock, is collected as error text rather than
 * stopping the test.
 */
#include "ui/testing/fake_engine_api.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include "ui/plugin_registration.h"
#include "ui/testing/hex.h"

// The messenger object: reference-counted, freed when the count reaches
// zero, so that a host touching it after its last release is caught by
// AddressSanitizer. The engine holds one reference while it runs.
struct UiDesktopMessenger {
  // Taken by UiDesktopMessengerLock and released by UiDesktopMessengerUnlock; End also takes it to
  // change `available`.
  std::mutex lock;
  bool available = true;  // changes only under `lock`
  // The id of the thread holding `lock`, or a default id when no thread holds it; atomic because
  // threads read it without taking the lock.
  std::atomic<std::thread::id> lock_owner{};
  // Starts at 1 for the engine's own reference, which End drops.
  std::atomic<int> references{1};
};

namespace ui {
namespace testing {

struct FakeEngineApi::State {
  // State never deletes this directly; Release deletes it when its reference count reaches zero.
  UiDesktopMessenger* messenger = new UiDesktopMessenger;
  // Cleared just before the messenger is deleted, so tests can still check it after the object is
  // gone.
  std::atomic<bool> messenger_alive{true};
  // Counts of host AddRef and Release calls, kept here so they stay readable after the messenger
  // is freed.
  std::atomic<int> add_refs{0};
  std::atomic<int> releases{0};
  std::atomic<int> locks{0};
  // When false, responses are only counted, not stored.
  std::atomic<bool> keep_responses{true};
  std::atomic<long long> responses_counted{0};

  mutable std::mutex mutex;  // guards everything below
  std::vector<std::string> calls;
  std::vector<std::string> errors;
  std::map<std::string, std::pair<UiDesktopMessageCallback, void*>> channels;
  // Keyed by message id. Deliver creates an empty entry for each id, so an empty entry is a
  // message nobody has answered.
  std::map<int, std::vector<FakeResponse>> responses;
  int next_message_id = 0;
  // A deque, because push_back never moves earlier elements, so the addresses already handed out
  // as registrars stay valid.
  std::deque<std::string> registrars;  // a registrar is the address of its name
  FakeEngineProperties properties;
  bool refuse_sends = false;
  // Reply callbacks from UiDesktopMessengerSendWithReply, answered first in, first out by
  // AnswerPendingSend.
  std::deque<std::pair<UiDesktopBinaryReply, void*>> pending_replies;
  UiDesktopVoidCallback next_frame_callback = nullptr;
  void* next_frame_user_data = nullptr;
  bool fail_controller_create = false;
  bool fail_engine_create = false;
  // Maps a window message to the result the fake window proc reports; any message not listed is
  // left unhandled.
  std::map<UINT, LRESULT> consumed_messages;
  bool engine_running = true;
  // Set once a controller is created; destroying the engine after that is recorded as an error.
  bool engine_taken = false;
  bool controller_alive = false;
  // These chars are used only for their addresses, which serve as distinct non-null handles.
  char engine_tag = 0;
  char controller_tag = 0;
  char view_tag = 0;
  char window_tag = 0;

  void Log(const std::string& call) {
    std::lock_guard<std::mutex> guard(mutex);
    calls.push_back(call);
  }
  void Fail(const std::string& error) {
    std::lock_guard<std::mutex> guard(mutex);
    errors.push_back(error);
  }

  // Ends the engine: see FakeEngineApi::EndEngine. Test thread.
  void End() {
    {
      // Taken under the messenger's own lock, the one a host holds while it checks availability.
      std::lock_guard<std::mutex> messenger_guard(messenger->lock);
      messenger->available = false;
    }
    {
      std::lock_guard<std::mutex> guard(mutex);
      // A second end is recorded as an error and does not release again, so the engine's reference
      // is dropped only once.
      if (!engine_running) {
        errors.push_back("engine ended twice");
        return;
      }
      engine_running = false;
      // With no channels left, Deliver returns -1 from now on.
      channels.clear();
    }
    // Done outside both locks, since the release may delete the messenger whose lock was taken
    // above.
    Release(messenger);
  }

  void Release(UiDesktopMessenger* held) {
    // fetch_sub returns the old count, so 1 means this was the last reference. For example, the
    // engine's 1 plus one AddRef gives 2; the first release leaves 1, and the second deletes the
    // messenger.
    if (held->references.fetch_sub(1) == 1) {
      messenger_alive = false;
      delete held;
    }
  }
};

namespace {

// Atomic because API functions may run on any thread while the test thread installs or clears the
// state.
std::atomic<FakeEngineApi::State*> g_state{nullptr};

FakeEngineApi::State& CurrentState() {
  FakeEngineApi::State* state = g_state.load();
  if (state == nullptr) {
    std::fputs("An engine function was called without a FakeEngineApi.\n",
               stderr);
    // Aborts because the C functions have no way to report a missing fake to their caller.
    std::abort();
  }
  return *state;
}

std::string Pointer(const void* pointer) {
  if (pointer == nullptr) return "null";
  std::ostringstream text;
  text << pointer;
  return text.str();
}

// Checks a messenger handle the host passes back: it must be the fake's.
void CheckMessenger(FakeEngineApi::State& state, UiDesktopMessengerRef held,
                    const char* function) {
  // Compared by address only.
  if (held != state.messenger) {
    state.Fail(std::string(function) + " with an unknown messenger");
  }
}

// Only the thread that holds the lock stores its own id, under the lock, so
// relaxed order is enough to tell whether this thread holds it.
bool LockedByThisThread(UiDesktopMessengerRef held) {
  return held->lock_owner.load(std::memory_order_relaxed) ==
         std::this_thread::get_id();
}

// The plug-in registration functions all log the name of the registrar.
void LogPlugin(const char* function, UiDesktopPluginRegistrarRef registrar) {
  FakeEngineApi::State& state = CurrentState();
  std::string name = "null";
  if (registrar != nullptr) {
    std::lock_guard<std::mutex> guard(state.mutex);
    name = "unknown";
    for (const std::string& known : state.registrars) {
      // Matches the handle against each stored name's address, which is how
      // UiDesktopEngineGetPluginRegistrar built it. A non-null handle that matches nothing logs as
      // "unknown".
      if (reinterpret_cast<const void*>(&known) ==
          reinterpret_cast<const void*>(registrar)) {
        name = known;
      }
    }
  }
  state.Log(std::string(function) + " " + name);
}

}  // namespace

FakeEngineApi::FakeEngineApi() : state_(std::make_unique<State>()) {
  State* expected = nullptr;
  // Fails if another fake is already installed.
  if (!g_state.compare_exchange_strong(expected, state_.get())) {
    std::fputs("Only one FakeEngineApi may live at a time.\n", stderr);
    std::abort();
  }
}

FakeEngineApi::~FakeEngineApi() {
  bool running;
  {
    // The flag is read under the mutex, but End is called after the guard is gone, because End
    // takes the same non-recursive mutex.
    std::lock_guard<std::mutex> guard(state_->mutex);
    running = state_->engine_running;
  }
  if (running) state_->End();
  // Cleared last, so API calls made during End still find the state.
  g_state = nullptr;
}

UiDesktopEngineRef FakeEngineApi::engine() const {
  return reinterpret_cast<UiDesktopEngineRef>(&state_->engine_tag);
}
UiDesktopMessengerRef FakeEngineApi::messenger() const {
  return state_->messenger;
}
UiDesktopViewControllerRef FakeEngineApi::controller() const {
  return reinterpret_cast<UiDesktopViewControllerRef>(&state_->controller_tag);
}
UiDesktopViewRef FakeEngineApi::view() const {
  return reinterpret_cast<UiDesktopViewRef>(&state_->view_tag);
}
HWND FakeEngineApi::view_window() const {
  return reinterpret_cast<HWND>(&state_->window_tag);
}

std::vector<std::string> FakeEngineApi::Calls() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->calls;
}

std::string FakeEngineApi::PointerText(const void* pointer) {
  return Pointer(pointer);
}

// Returns the arguments of each logged call to `function`: an exact match gives "", and "F a b"
// gives "a b". The prefix includes the space, so asking for UiDesktopMessengerSend does not pick
// up UiDesktopMessengerSendWithReply lines.
std::vector<std::string> FakeEngineApi::CallsOf(
    const std::string& function) const {
  std::vector<std::string> found;
  for (const std::string& call : Calls()) {
    if (call == function) {
      found.push_back("");
    } else if (call.compare(0, function.size() + 1, function + " ") == 0) {
      found.push_back(call.substr(function.size() + 1));
    }
  }
  return found;
}

std::vector<std::string> FakeEngineApi::Errors() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->errors;
}

int FakeEngineApi::Deliver(const std::string& channel,
                           const std::vector<uint8_t>& bytes) {
  std::pair<UiDesktopMessageCallback, void*> callback;
  int id;
  {
    // The callback is copied under the mutex and called after the guard is released, so the host
    // may call back into API functions that take the same mutex.
    std::lock_guard<std::mutex> guard(state_->mutex);
    auto found = state_->channels.find(channel);
    if (found == state_->channels.end()) return -1;
    callback = found->second;
    id = state_->next_message_id++;
    // Creates the empty response list, so UiDesktopMessengerSendResponse recognizes this id.
    state_->responses[id];
  }
  // A response handle is the message id plus one, never null.
  UiDesktopMessage message{};
  message.struct_size = sizeof(message);
  message.channel = channel.c_str();
  // An empty payload is passed as null data.
  message.message = bytes.empty() ? nullptr : bytes.data();
  message.message_size = bytes.size();
  // For example, id 0 becomes handle 1; UiDesktopMessengerSendResponse subtracts one to get id 0
  // back.
  message.response_handle =
      reinterpret_cast<const UiDesktopMessageResponseHandle*>(
          static_cast<uintptr_t>(id) + 1);
  callback.first(state_->messenger, &message, callback.second);
  return id;
}

std::vector<FakeResponse> FakeEngineApi::ResponsesTo(int id) const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  auto found = state_->responses.find(id);
  return found == state_->responses.end() ? std::vector<FakeResponse>()
                                          : found->second;
}

void FakeEngineApi::set_keep_responses(bool keep) {
  state_->keep_responses = keep;
}

long long FakeEngineApi::responses_counted() const {
  return state_->responses_counted.load();
}

void* FakeEngineApi::CallbackUserData(const std::string& channel) const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  auto found = state_->channels.find(channel);
  return found == state_->channels.end() ? nullptr : found->second.second;
}

void FakeEngineApi::EndEngine() { state_->End(); }

bool FakeEngineApi::messenger_alive() const {
  return state_->messenger_alive.load();
}

int FakeEngineApi::messenger_references() const {
  // The host's AddRef calls minus its Release calls; the engine's own reference is not counted.
  return state_->add_refs.load() - state_->releases.load();
}

int FakeEngineApi::lock_count() const { return state_->locks.load(); }

void FakeEngineApi::set_refuse_sends(bool refuse) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->refuse_sends = refuse;
}

size_t FakeEngineApi::pending_replies() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->pending_replies.size();
}

bool FakeEngineApi::AnswerPendingSend(const std::vector<uint8_t>& bytes) {
  std::pair<UiDesktopBinaryReply, void*> pending;
  {
    std::lock_guard<std::mutex> guard(state_->mutex);
    if (state_->pending_replies.empty()) return false;
    pending = state_->pending_replies.front();
    // Removed before the call, so each pending send is answered once and its reply runs outside
    // the mutex.
    state_->pending_replies.pop_front();
  }
  pending.first(bytes.empty() ? nullptr : bytes.data(), bytes.size(),
                pending.second);
  return true;
}

bool FakeEngineApi::RunFrame() {
  UiDesktopVoidCallback callback;
  void* user_data;
  {
    std::lock_guard<std::mutex> guard(state_->mutex);
    // The callback is not cleared after it runs, so each RunFrame calls it again until another one
    // is set.
    callback = state_->next_frame_callback;
    user_data = state_->next_frame_user_data;
  }
  if (callback == nullptr) return false;
  callback(user_data);
  return true;
}

void FakeEngineApi::set_fail_controller_create(bool fail) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->fail_controller_create = fail;
}

void FakeEngineApi::set_fail_engine_create(bool fail) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->fail_engine_create = fail;
}

void FakeEngineApi::ConsumeWindowMessage(UINT message, LRESULT result) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->consumed_messages[message] = result;
}

FakeEngineProperties FakeEngineApi::properties() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->properties;
}

}  // namespace testing
}  // namespace ui

using ui::testing::CurrentState;
using ui::testing::FakeEngineApi;
using ui::testing::FakeResponse;

extern "C" {

UiDesktopEngineRef UiDesktopEngineCreate(
    const UiDesktopEngineProperties* properties) {
  FakeEngineApi::State& state = CurrentState();
  ui::testing::FakeEngineProperties copy;
  // Null strings are stored as empty ones; entrypoint_null and entrypoint_argv_null keep the
  // difference between null and empty.
  copy.assets_path = properties->assets_path ? properties->assets_path : L"";
  copy.icu_data_path =
      properties->icu_data_path ? properties->icu_data_path : L"";
  copy.aot_library_path =
      properties->aot_library_path ? properties->aot_library_path : L"";
  copy.entrypoint_null = properties->entrypoint == nullptr;
  copy.entrypoint = properties->entrypoint ? properties->entrypoint : "";
  copy.entrypoint_argc = properties->entrypoint_argc;
  copy.entrypoint_argv_null = properties->entrypoint_argv == nullptr;
  // Copies entrypoint_argc entries only when argv is non-null; a zero or negative count copies
  // none.
  for (int32_t i = 0; properties->entrypoint_argv != nullptr &&
                      i < properties->entrypoint_argc;
       ++i) {
    copy.entrypoint_argv.push_back(properties->entrypoint_argv[i]);
  }
  copy.option_a = properties->option_a;
  copy.option_b = properties->option_b;
  {
    std::lock_guard<std::mutex> guard(state.mutex);
    state.properties = std::move(copy);
    state.calls.push_back("UiDesktopEngineCreate");
    // The properties and the call are recorded even when creation is set to fail.
    if (state.fail_engine_create) return nullptr;
  }
  return reinterpret_cast<UiDesktopEngineRef>(&state.engine_tag);
}

bool UiDesktopEngineDestroy(UiDesktopEngineRef engine) {
  FakeEngineApi::State& state = CurrentState();
  state.Log("UiDesktopEngineDestroy " + ui::testing::Pointer(engine));
  bool taken;
  {
    std::lock_guard<std::mutex> guard(state.mutex);
    taken = state.engine_taken;
  }
  // The engine is ended even after this error.
  if (taken)
    state.Fail("UiDesktopEngineDestroy on an engine a controller owns");
  state.End();
  return true;
}

UiDesktopMessengerRef UiDesktopEngineGetMessenger(UiDesktopEngineRef engine) {
  FakeEngineApi::State& state = CurrentState();
  state.Log("UiDesktopEngineGetMessenger " + ui::testing::Pointer(engine));
  return state.messenger;
}

UiDesktopPluginRegistrarRef UiDesktopEngineGetPluginRegistrar(
    UiDesktopEngineRef /*engine*/, const char* plugin_name) {
  FakeEngineApi::State& state = CurrentState();
  state.Log(std::string("UiDesktopEngineGetPluginRegistrar ") + plugin_name);
  std::lock_guard<std::mutex> guard(state.mutex);
  // The handle is the address of the stored copy of `plugin_name`, which LogPlugin maps back to
  // the name.
  state.registrars.push_back(plugin_name);
  return reinterpret_cast<UiDesktopPluginRegistrarRef>(
      &state.registrars.back());
}

void UiDesktopEngineSetNextFrameCallback(UiDesktopEngineRef /*engine*/,
                                         UiDesktopVoidCallback callback,
                                         void* user_data) {
  FakeEngineApi::State& state = CurrentState();
  state.Log("UiDesktopEngineSetNextFrameCallback " +
            ui::testing::Pointer(user_data));
  std::lock_guard<std::mutex> guard(state.mutex);
  state.next_frame_callback = callback;
  state.next_frame_user_data = user_data;
}

void UiDesktopEngineReloadSystemFonts(UiDesktopEngineRef engine) {
  CurrentState().Log("UiDesktopEngineReloadSystemFonts " +
                     ui::testing::Pointer(engine));
}

UiDesktopViewControllerRef UiDesktopViewControllerCreate(
    int width, int height, UiDesktopEngineRef engine) {
  FakeEngineApi::State& state = CurrentState();
  state.Log("UiDesktopViewControllerCreate " + std::to_string(width) + " " +
            std::to_string(height) + " " + ui::testing::Pointer(engine));
  std::lock_guard<std::mutex> guard(state.mutex);
  // A failed create leaves the engine unowned, so destroying the engine afterwards is not recorded
  // as an error.
  if (state.fail_controller_create) return nullptr;
  state.engine_taken = true;
  state.controller_alive = true;
  return reinterpret_cast<UiDesktopViewControllerRef>(&state.controller_tag);
}

void UiDesktopViewControllerDestroy(UiDesktopViewControllerRef controller) {
  FakeEngineApi::State& state = CurrentState();
  state.Log("UiDesktopViewControllerDestroy " +
            ui::testing::Pointer(controller));
  {
    std::lock_guard<std::mutex> guard(state.mutex);
    if (!state.controller_alive) {
      state.errors.push_back("UiDesktopViewControllerDestroy twice");
      return;
    }
    state.controller_alive = false;
  }
  // Destroying the controller also ends the engine it took over.
  state.End();
}

UiDesktopViewRef UiDesktopViewControllerGetView(
    UiDesktopViewControllerRef controller) {
  FakeEngineApi::State& state = CurrentState();
  state.Log("UiDesktopViewControllerGetView " +
            ui::testing::Pointer(controller));
  return reinterpret_cast<UiDesktopViewRef>(&state.view_tag);
}

void UiDesktopViewControllerForceRedraw(UiDesktopViewControllerRef controller) {
  CurrentState().Log("UiDesktopViewControllerForceRedraw " +
                     ui::testing::Pointer(controller));
}

bool UiDesktopViewControllerHandleTopLevelWindowProc(
    UiDesktopViewControllerRef controller, HWND window, UINT message,
    WPARAM wparam, LPARAM lparam, LRESULT* result) {
  FakeEngineApi::State& state = CurrentState();
  state.Log("UiDesktopViewControllerHandleTopLevelWindowProc " +
            ui::testing::Pointer(controller) + " " +
            ui::testing::Pointer(window) + " " + std::to_string(message) + " " +
            std::to_string(wparam) + " " + std::to_string(lparam));
  std::lock_guard<std::mutex> guard(state.mutex);
  auto found = state.consumed_messages.find(message);
  if (found == state.consumed_messages.end()) return false;
  *result = found->second;
  return true;
}

HWND UiDesktopViewGetHWND(UiDesktopViewRef view) {
  FakeEngineApi::State& state = CurrentState();
  state.Log("UiDesktopViewGetHWND " + ui::testing::Pointer(view));
  return reinterpret_cast<HWND>(&state.window_tag);
}

void UiDesktopMessengerSetCallback(UiDesktopMessengerRef messenger,
                                   const char* channel,
                                   UiDesktopMessageCallback callback,
                                   void* user_data) {
  FakeEngineApi::State& state = CurrentState();
  ui::testing::CheckMessenger(state, messenger,
                              "UiDesktopMessengerSetCallback");
  state.Log(std::string("UiDesktopMessengerSetCallback ") + channel + " " +
            (callback ? "callback" : "null") + " " +
            ui::testing::Pointer(user_data));
  std::lock_guard<std::mutex> guard(state.mutex);
  // A null callback unregisters the channel, so a later Deliver on it returns -1.
  if (callback == nullptr) {
    state.channels.erase(channel);
  } else {
    state.channels[channel] = {callback, user_data};
  }
}

bool UiDesktopMessengerSend(UiDesktopMessengerRef messenger,
                            const char* channel, const uint8_t* message,
                            size_t message_size) {
  FakeEngineApi::State& state = CurrentState();
  ui::testing::CheckMessenger(state, messenger, "UiDesktopMessengerSend");
  state.Log(
      std::string("UiDesktopMessengerSend ") + channel + " " +
      ui::testing::Hex(message, message_size, ui::testing::HexForm::kPacked));
  // Plain sends are only logged and always report success.
  return true;
}

bool UiDesktopMessengerSendWithReply(UiDesktopMessengerRef messenger,
                                     const char* channel,
                                     const uint8_t* message,
                                     size_t message_size,
                                     UiDesktopBinaryReply reply,
                                     void* user_data) {
  FakeEngineApi::State& state = CurrentState();
  ui::testing::CheckMessenger(state, messenger,
                              "UiDesktopMessengerSendWithReply");
  state.Log(
      std::string("UiDesktopMessengerSendWithReply ") + channel + " " +
      ui::testing::Hex(message, message_size, ui::testing::HexForm::kPacked));
  std::lock_guard<std::mutex> guard(state.mutex);
  // A refused send stores no reply callback.
  if (state.refuse_sends) return false;
  state.pending_replies.emplace_back(reply, user_data);
  return true;
}

void UiDesktopMessengerSendResponse(
    UiDesktopMessengerRef messenger,
    const UiDesktopMessageResponseHandle* handle, const uint8_t* data,
    size_t data_length) {
  FakeEngineApi::State& state = CurrentState();
  ui::testing::CheckMessenger(state, messenger,
                              "UiDesktopMessengerSendResponse");
  // The calling thread must hold the messenger lock. Availability is checked only in that case,
  // because `available` changes only under that lock.
  if (!ui::testing::LockedByThisThread(messenger)) {
    state.Fail("UiDesktopMessengerSendResponse outside the lock");
  } else if (!messenger->available) {
    state.Fail("UiDesktopMessengerSendResponse after the engine ended");
  }
  // Counted before the keep check, so the count includes responses that are not stored.
  state.responses_counted.fetch_add(1);
  if (!state.keep_responses.load()) return;
  FakeResponse response;
  response.null_data = data == nullptr;
  if (data != nullptr) response.bytes.assign(data, data + data_length);
  // Reverses Deliver's encoding, so handle 1 becomes id 0. A handle Deliver never issued finds no
  // entry and is recorded as unknown.
  const int id = static_cast<int>(reinterpret_cast<uintptr_t>(handle)) - 1;
  std::lock_guard<std::mutex> guard(state.mutex);
  auto found = state.responses.find(id);
  if (found == state.responses.end()) {
    state.errors.push_back("UiDesktopMessengerSendResponse: unknown handle");
    return;
  }
  // A second answer is recorded as an error but still stored, so ResponsesTo returns both.
  if (!found->second.empty()) {
    state.errors.push_back("UiDesktopMessengerSendResponse: handle " +
                           std::to_string(id) + " answered twice");
  }
  found->second.push_back(std::move(response));
}

UiDesktopMessengerRef UiDesktopMessengerAddRef(
    UiDesktopMessengerRef messenger) {
  FakeEngineApi::State& state = CurrentState();
  ui::testing::CheckMessenger(state, messenger, "UiDesktopMessengerAddRef");
  // The object's count decides when it is deleted; the State's count stays readable after
  // deletion.
  messenger->references.fetch_add(1);
  state.add_refs.fetch_add(1);
  return messenger;
}

void UiDesktopMessengerRelease(UiDesktopMessengerRef messenger) {
  FakeEngineApi::State& state = CurrentState();
  // Counted before the release, which may delete the messenger.
  state.releases.fetch_add(1);
  state.Release(messenger);
}

bool UiDesktopMessengerIsAvailable(UiDesktopMessengerRef messenger) {
  FakeEngineApi::State& state = CurrentState();
  if (!ui::testing::LockedByThisThread(messenger)) {
    state.Fail("UiDesktopMessengerIsAvailable outside the lock");
  }
  return messenger->available;
}

UiDesktopMessengerRef UiDesktopMessengerLock(UiDesktopMessengerRef messenger) {
  FakeEngineApi::State& state = CurrentState();
  messenger->lock.lock();
  // Stored only after the lock is taken, so only the current holder ever writes its own id.
  messenger->lock_owner.store(std::this_thread::get_id(),
                              std::memory_order_relaxed);
  state.locks.fetch_add(1);
  return messenger;
}

void UiDesktopMessengerUnlock(UiDesktopMessengerRef messenger) {
  // Cleared before unlocking, so the next holder never sees this thread's id.
  messenger->lock_owner.store(std::thread::id(), std::memory_order_relaxed);
  messenger->lock.unlock();
}

UINT UiDesktopGetDpiForMonitor(HMONITOR monitor) {
  CurrentState().Log("UiDesktopGetDpiForMonitor " +
                     ui::testing::Pointer(monitor));
  // Reports 96 for every monitor.
  return 96;
}

void UiDesktopResyncOutputStreams(void) {
  CurrentState().Log("UiDesktopResyncOutputStreams");
}

// Each registration function logs its own name and the name behind the registrar.
void FilePickerPluginRegister(UiDesktopPluginRegistrarRef registrar) {
  ui::testing::LogPlugin("FilePickerPluginRegister", registrar);
}
void PermissionsPluginRegister(UiDesktopPluginRegistrarRef registrar) {
  ui::testing::LogPlugin("PermissionsPluginRegister", registrar);
}
void SharePluginRegister(UiDesktopPluginRegistrarRef registrar) {
  ui::testing::LogPlugin("SharePluginRegister", registrar);
}
void TrayPluginRegister(UiDesktopPluginRegistrarRef registrar) {
  ui::testing::LogPlugin("TrayPluginRegister", registrar);
}
void LinkOpenerPluginRegister(UiDesktopPluginRegistrarRef registrar) {
  ui::testing::LogPlugin("LinkOpenerPluginRegister", registrar);
}

}  // extern "C"
