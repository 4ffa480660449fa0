#include "vpn/control_channel.h"

#include <exception>
#include <string>
#include <utility>

namespace devozore {
namespace {

using JobBody = void (*)(std::unique_ptr<VpnJob>);

// Hands `job` to a new detached thread running `body`. When the thread cannot
// be created the job never left this thread, so it answers here with
// `error_code`.
void StartWorker(JobBody body, std::unique_ptr<VpnJob> job,
                 const char* error_code) {
  const VpnSystem& system = job->manager.system();
  auto slot = std::make_shared<std::unique_ptr<VpnJob>>(std::move(job));
  try {
    system.StartDetachedThread([slot, body] { body(std::move(*slot)); });
  } catch (const std::exception&) {
    // Only reached when no thread was started: the slot is still ours.
    (*slot)->result->Error(error_code, "Worker thread could not be started");
  }
}

std::unique_ptr<VpnJob> MakeJob(const ControlWindow& window,
                                std::unique_ptr<ChannelResult> result) {
  return std::unique_ptr<VpnJob>(
      new VpnJob{window.vpn_manager(), std::move(result), {}});
}

}  // namespace

void ShowMainWindow(const ControlWindow& window) {
  const NativeWindow handle = window.NativeHandle();
  if (handle == nullptr) return;
  const VpnSystem& system = window.vpn_manager().system();
  system.ShowWindow(handle);
  system.SetForegroundWindow(handle);
  system.SetFocus(handle);
}

void HandleVpnChannelCall(ControlWindow* window, const ChannelCall& call,
                          std::unique_ptr<ChannelResult> result) {
  const std::string& method = call.GetName();
  if (method == "showMainWindow") {
    ShowMainWindow(*window);
    result->Success(ui::EncodableValue("ok"));
  } else if (method == "vpnSetup") {
    StartWorker(RunSetupJob, MakeJob(*window, std::move(result)),
                "VPN_SETUP_FAILED");
  } else if (method == "vpnStart") {
    const ui::EncodableValue* arguments = call.GetArguments();
    if (arguments == nullptr) {
      result->Error("INVALID_ARGUMENTS", "vpnStart requires arguments");
      return;
    }
    const auto* map = std::get_if<ui::EncodableMap>(arguments);
    if (map == nullptr) {
      result->Error("INVALID_ARGUMENTS", "vpnStart expects a map");
      return;
    }
    std::unique_ptr<VpnJob> job = MakeJob(*window, std::move(result));
    job->arguments = *map;
    StartWorker(RunStartJob, std::move(job), "VPN_START_FAILED");
  } else if (method == "vpnStop") {
    StartWorker(RunStopJob, MakeJob(*window, std::move(result)),
                "VPN_STOP_FAILED");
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
    ShowMainWindow(*window);
    result->Success();
  } else if (method == "exitApp") {
    window->SetCloseEndsApp(true);
    const NativeWindow handle = window->NativeHandle();
    if (handle != nullptr) {
      // Hold the seam through a copy: the destroy path may release the window.
      const VpnManager manager = window->vpn_manager();
      manager.system().DestroyWindow(handle);
    }
    result->Success();
  } else {
    result->NotImplemented();
  }
}

void RunSetupJob(std::unique_ptr<VpnJob> job) {
  const OpResult outcome = job->manager.Setup();
  if (outcome.ok) {
    job->result->Success(ui::EncodableValue("ok"));
  } else {
    job->result->Error("VPN_SETUP_FAILED", outcome.message);
  }
}

void RunStartJob(std::unique_ptr<VpnJob> job) {
  const OpResult outcome = job->manager.Start(job->arguments);
  if (outcome.ok) {
    job->result->Success(ui::EncodableValue("VPN Started"));
  } else {
    job->result->Error("VPN_START_FAILED", outcome.message);
  }
}

void RunStopJob(std::unique_ptr<VpnJob> job) {
  const OpResult outcome = job->manager.Stop();
  if (!outcome.ok) {
    job->manager.system().DebugOutput("vpnStop failed: " + outcome.message +
                                      "\n");
  }
  job->result->Success(ui::EncodableValue("VPN Stopped"));
}

}  // namespace devozore
