#include "vpn/control_channel.h"

#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "base/secure_wipe.h"

namespace devozore {
namespace {

// Writes zeros over every string and byte list in `value`, however deeply
// nested. Map keys are names, not secrets, and are left as they are.
void WipeValue(ui::EncodableValue& value) {
  if (auto* text = std::get_if<std::string>(&value)) {
    SecureWipe(*text);
  } else if (auto* bytes = std::get_if<std::vector<uint8_t>>(&value)) {
    SecureWipe(bytes->data(), bytes->size());
  } else if (auto* list = std::get_if<ui::EncodableList>(&value)) {
    for (ui::EncodableValue& element : *list) WipeValue(element);
  } else if (auto* map = std::get_if<ui::EncodableMap>(&value)) {
    WipeArgumentValues(*map);
  }
}

// What a worker thread owns from its start until it ends. The reply is sent
// first; then the job (and with it the result and the arguments) is released
// by the worker. The arguments hold the user's token: they are wiped before
// they are freed, whichever thread frees them.
struct VpnJob {
  ~VpnJob() { WipeArgumentValues(arguments); }

  // A copy of the window's manager, sharing its constant state and seam.
  VpnManager manager;
  std::unique_ptr<ChannelResult> result;
  // A deep copy of the call's argument map; filled for "vpnStart" only.
  ui::EncodableMap arguments;
};

// One method of the VPN control channel that a worker thread carries.
struct WorkerMethod {
  const char* name;
  // The manager's operation; it blocks for as long as the service takes.
  OpResult (*run)(const VpnJob& job);
  // The code of the error answer, and of the answer given when no worker
  // thread can be started.
  const char* error_code;
  const char* success_text;
  // When set, a failure is written to the debugger output and answered with
  // the success text all the same.
  bool failure_answers_success;
  // Whether the call's arguments must be a map, handed to the operation.
  bool takes_map;
};

constexpr WorkerMethod kWorkerMethods[] = {
    {"vpnSetup", [](const VpnJob& job) { return job.manager.Setup(); },
     "VPN_SETUP_FAILED", "ok", false, false},
    {"vpnStart",
     [](const VpnJob& job) { return job.manager.Start(job.arguments); },
     "VPN_START_FAILED", "VPN Started", false, true},
    {"vpnStop", [](const VpnJob& job) { return job.manager.Stop(); },
     "VPN_STOP_FAILED", "VPN Stopped", true, false},
};

const WorkerMethod* FindWorkerMethod(const std::string& name) {
  for (const WorkerMethod& method : kWorkerMethods) {
    if (name == method.name) return &method;
  }
  return nullptr;
}

// The body of a worker thread: runs the operation, answers once and releases
// the job.
void RunWorker(const WorkerMethod& method, std::unique_ptr<VpnJob> job) {
  const OpResult outcome = method.run(*job);
  if (outcome.ok || method.failure_answers_success) {
    if (!outcome.ok) {
      job->manager.system().DebugOutput(std::string(method.name) +
                                        " failed: " + outcome.message + "\n");
    }
    job->result->Success(ui::EncodableValue(method.success_text));
  } else {
    job->result->Error(method.error_code, outcome.message);
  }
}

// Hands `job` to a new detached thread running `method`. When the thread
// cannot be created the job never left this thread, so it answers here with
// the method's error code.
void StartWorker(const WorkerMethod& method, std::unique_ptr<VpnJob> job) {
  const VpnSystem& system = job->manager.system();
  // The thread body is a std::function, which must be copyable, so the job
  // cannot be captured as the unique_ptr it is: the lambda holds a shared
  // slot instead. The slot holds a unique_ptr so that the job has one owner
  // at a time: the worker moves it out and releases it as RunWorker returns,
  // right after the answer, however long the thread keeps its copy of the
  // body; and when no thread starts, the job is still in the slot here for
  // the error answer.
  auto slot = std::make_shared<std::unique_ptr<VpnJob>>(std::move(job));
  try {
    system.StartDetachedThread(
        [slot, &method] { RunWorker(method, std::move(*slot)); });
  } catch (const std::exception&) {
    // Only reached when no thread was started: the slot is still ours.
    (*slot)->result->Error(method.error_code,
                           "Worker thread could not be started");
  }
}

// Checks the arguments of `method`, and hands the call to a worker.
void DispatchToWorker(const WorkerMethod& method, const ControlWindow& window,
                      const ChannelCall& call,
                      std::unique_ptr<ChannelResult> result) {
  ui::EncodableMap arguments;
  if (method.takes_map) {
    const ui::EncodableValue* value = call.GetArguments();
    if (value == nullptr) {
      result->Error("INVALID_ARGUMENTS",
                    std::string(method.name) + " requires arguments");
      return;
    }
    const auto* map = std::get_if<ui::EncodableMap>(value);
    if (map == nullptr) {
      result->Error("INVALID_ARGUMENTS",
                    std::string(method.name) + " expects a map");
      return;
    }
    arguments = *map;
  }
  StartWorker(method, std::unique_ptr<VpnJob>(
                          new VpnJob{window.vpn_manager(), std::move(result),
                                     std::move(arguments)}));
}

}  // namespace

void WipeArgumentValues(ui::EncodableMap& arguments) {
  for (auto& entry : arguments) WipeValue(entry.second);
}

void HandleVpnChannelCall(ControlWindow* window, const ChannelCall& call,
                          std::unique_ptr<ChannelResult> result) {
  const std::string& method = call.GetName();
  if (method == "showMainWindow") {
    window->ShowAndFocus();
    result->Success(ui::EncodableValue("ok"));
  } else if (const WorkerMethod* worker = FindWorkerMethod(method)) {
    DispatchToWorker(*worker, *window, call, std::move(result));
  } else if (method == "getLogFilePath") {
    result->Success(ui::EncodableValue(window->vpn_manager().GetLogFilePath()));
  } else {
    result->NotImplemented();
  }
}

void HandleWindowChannelCall(ControlWindow* window, const ChannelCall& call,
                             std::unique_ptr<ChannelResult> result) {
  const std::string& method = call.GetName();
  if (method == "showMainWindow") {
    window->ShowAndFocus();
    result->Success();
  } else if (method == "exitApp") {
    window->EndApplication();
    result->Success();
  } else {
    result->NotImplemented();
  }
}

}  // namespace devozore
