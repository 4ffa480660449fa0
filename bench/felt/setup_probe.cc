// The time of "vpnSetup" on a stopped service, as it is and as it was, under
// Wine with the real Service Control Manager and the service stand-in:
//   direct  VpnManager::Setup: the service, registered from this
//           installation's service folder and stopped, is started with
//           StartServiceW and waited for;
//   script  what Setup did before on the same stopped service: the install
//           script run elevated (it stops, deletes, registers and starts the
//           service and polls until it runs), then the same wait.
// Each round times both on a registered, stopped service, the order flipping
// every round, and prints both; the end prints the medians and their ratio.
// The service is removed at the end.
//
//   setup_probe [ROUNDS]   (10 by default)
//
// It copies the build's service folder to C:\devozore-setup-probe\service
// and takes the port of the local service: run it under the port lock.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/win/scoped_handles.h"
#include "vpn/service_supervisor.h"
#include "vpn/vpn_manager.h"
#include "vpn/vpn_system_win.h"

namespace {

namespace fs = std::filesystem;
using devozore::OpResult;
using devozore::ServiceHandle;
using devozore::ServiceStatusOutcome;
using devozore::ServiceSupervisor;
using devozore::VpnManager;
using devozore::VpnSystemWin;

// Under Program Files, the only place setup starts or elevates anything
// from.
const fs::path kInstallRoot = L"C:\\Program Files\\devozore-setup-probe";

class RelocatedSystem : public VpnSystemWin {
 public:
  fs::path ExecutablePath() const override {
    return kInstallRoot / "devozore.exe";
  }
};

fs::path ExeFolder() {
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return fs::path(std::wstring(buffer, length)).parent_path();
}

// Sends "DevozORE" a stop when it runs and waits (up to 20 s) until it is
// stopped; with `remove`, deletes it afterwards.
bool StopService(bool remove) {
  const ServiceHandle manager(
      OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  const ServiceHandle service(
      OpenServiceW(manager.get(), L"DevozORE",
                   SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
  if (!service) return false;
  SERVICE_STATUS status{};
  ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
  bool stopped = false;
  for (int i = 0; i < 200 && !stopped; ++i) {
    stopped = QueryServiceStatus(service.get(), &status) &&
              status.dwCurrentState == SERVICE_STOPPED;
    if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (remove) DeleteService(service.get());
  return stopped;
}

// Milliseconds `setup` took, or -1 when it failed.
template <typename Setup>
double TimeSetup(const Setup& setup) {
  if (!StopService(false)) return -1;
  const auto start = std::chrono::steady_clock::now();
  const OpResult result = setup();
  const auto end = std::chrono::steady_clock::now();
  if (!result.ok) {
    std::fprintf(stderr, "setup_probe: %s\n", result.message.c_str());
    return -1;
  }
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int rounds = argc > 1 ? _wtoi(argv[1]) : 10;
  if (rounds < 1) return 2;
  std::error_code ignored;
  StopService(true);
  fs::remove_all(kInstallRoot, ignored);
  fs::create_directories(kInstallRoot);
  fs::copy(ExeFolder() / DEVOZORE_SERVICE_DIR_FROM_PROBE,
           kInstallRoot / "service", fs::copy_options::recursive);

  const auto system = std::make_shared<RelocatedSystem>();
  const VpnManager manager(system);
  // A supervisor like the manager's, for the steps of Setup as it was.
  const ServiceSupervisor supervisor(system, kInstallRoot / "service",
                                     L"DevozORE");
  // Registered from the copy, by the script, once.
  if (!manager.Setup().ok) return 1;
  const auto setup = [&](bool direct) {
    if (direct) return manager.Setup();
    const OpResult installed = supervisor.InstallService();
    if (!installed.ok) return installed;
    return supervisor.WaitForServiceRunning(30000)
               ? OpResult::Success()
               : OpResult::Failure("not running 30 s after the script");
  };
  std::vector<double> direct_ms, script_ms;
  for (int round = 0; round < rounds; ++round) {
    const bool direct_first = round % 2 == 0;
    for (const bool direct : {direct_first, !direct_first}) {
      const double ms = TimeSetup([&] { return setup(direct); });
      if (ms < 0) return 1;
      (direct ? direct_ms : script_ms).push_back(ms);
    }
    std::printf("round %d: direct %.1f ms, script %.1f ms\n", round + 1,
                direct_ms.back(), script_ms.back());
    std::fflush(stdout);
  }
  StopService(true);
  fs::remove_all(kInstallRoot, ignored);
  const double direct_median = Median(direct_ms);
  const double script_median = Median(script_ms);
  std::printf(
      "medians of %d rounds: direct %.1f ms (%.1f - %.1f), script %.1f ms "
      "(%.1f - %.1f); direct / script %.3f\n",
      rounds, direct_median,
      *std::min_element(direct_ms.begin(), direct_ms.end()),
      *std::max_element(direct_ms.begin(), direct_ms.end()), script_median,
      *std::min_element(script_ms.begin(), script_ms.end()),
      *std::max_element(script_ms.begin(), script_ms.end()),
      direct_median / script_median);
  return 0;
}
