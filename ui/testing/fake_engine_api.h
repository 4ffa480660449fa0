// FakeEngineApi: a recording stand-in for the engine library's UiDesktop*
// functions and the five plug-in registration functions, for unit tests of
// the engine client layer. While one instance lives, every one of those
// functions records its call and answers from the instance's settings. It
// models the engine where the host depends on it: a reference-counted
// messenger object (freed once the engine has ended and the last reference
// is gone), a lock that freezes availability, one response per handle.
// Messenger lock, unlock, availability, response, add-ref and release may be
// called from any thread; everything else belongs to the test's thread.
#ifndef UI_TESTING_FAKE_ENGINE_API_H_
#define UI_TESTING_FAKE_ENGINE_API_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/engine_api.h"

namespace ui {
namespace testing {

// One answer the host sent for a delivered message.
struct FakeResponse {
  std::vector<uint8_t> bytes;
  bool null_data = false;  // the host passed a null pointer
};

// What UiDesktopEngineCreate received, copied out during the call.
struct FakeEngineProperties {
  std::wstring assets_path;
  std::wstring icu_data_path;
  std::wstring aot_library_path;
  std::string entrypoint;
  bool entrypoint_null = false;
  int32_t entrypoint_argc = 0;
  bool entrypoint_argv_null = false;
  std::vector<std::string> entrypoint_argv;
  int32_t option_a = 0;
  int32_t option_b = 0;
};

class FakeEngineApi {
 public:
  // Installs this instance as the one the C functions use (at most one at a
  // time). The engine starts running, its messenger available.
  FakeEngineApi();
  // Ends the engine if it still runs and uninstalls the instance. Answer
  // callables still alive keep the messenger object until they die.
  ~FakeEngineApi();

  FakeEngineApi(const FakeEngineApi&) = delete;
  FakeEngineApi& operator=(const FakeEngineApi&) = delete;

  // The handles the fake hands out.
  UiDesktopEngineRef engine() const;
  UiDesktopMessengerRef messenger() const;
  UiDesktopViewControllerRef controller() const;
  UiDesktopViewRef view() const;
  HWND view_window() const;

  // Every call so far, in order, as "Function arg arg". The messenger's
  // lock, unlock, availability test, add-ref and release are counted, not
  // logged.
  std::vector<std::string> Calls() const;
  // How a handle or pointer appears in the log ("null" for null).
  static std::string PointerText(const void* pointer);
  // The logged calls of one function: the words after its name.
  std::vector<std::string> CallsOf(const std::string& function) const;
  // Breaches of the engine's contract seen so far (a response outside the
  // lock or after the end, a handle answered twice, a double destroy...).
  std::vector<std::string> Errors() const;

  // Delivers `bytes` on `channel` through the registered callback, on the
  // calling thread, and returns the message's id; -1 when the channel has
  // no callback.
  int Deliver(const std::string& channel, const std::vector<uint8_t>& bytes);
  // Every response the host sent for message `id`, in order.
  std::vector<FakeResponse> ResponsesTo(int id) const;
  // With `keep` false, responses are only counted (for benchmarks that
  // deliver through ForwardIncomingMessage directly, reusing one handle).
  void set_keep_responses(bool keep);
  long long responses_counted() const;
  // The user data registered for `channel`; null without a callback.
  void* CallbackUserData(const std::string& channel) const;

  // Ends the engine as the controller's destruction does: availability turns
  // false under the messenger lock, the channel callbacks are dropped and
  // the engine's own messenger reference is released.
  void EndEngine();
  // Whether the messenger object still exists.
  bool messenger_alive() const;
  // Add-refs minus releases made by the host.
  int messenger_references() const;
  int lock_count() const;

  // Makes UiDesktopMessengerSendWithReply refuse (return false) or accept.
  void set_refuse_sends(bool refuse);
  size_t pending_replies() const;
  // Answers the oldest accepted send with `bytes`; false when none waits.
  bool AnswerPendingSend(const std::vector<uint8_t>& bytes);

  // Calls the latest registered next-frame callback, as an engine that calls
  // it after every frame would; false when none was ever registered.
  bool RunFrame();
  // Makes UiDesktopViewControllerCreate fail (return null).
  void set_fail_controller_create(bool fail);
  // Makes UiDesktopEngineCreate fail (return null).
  void set_fail_engine_create(bool fail);
  // The controller consumes `message` and reports `result` for it.
  void ConsumeWindowMessage(UINT message, LRESULT result);
  FakeEngineProperties properties() const;

  struct State;  // shared with the C functions

 private:
  std::unique_ptr<State> state_;
};

}  // namespace testing
}  // namespace ui

#endif  // UI_TESTING_FAKE_ENGINE_API_H_
