// Benchmarks of the VPN control: the start request builder against building
// and serialising the same object with nlohmann-json (the baseline, in the
// same run), and the platform thread's cost of one "vpnStart" dispatch, from
// handler entry to return, the worker's start included.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "vpn/control_channel.h"
#include "vpn/start_request.h"
#include "vpn/vpn_manager.h"

namespace devozore {
namespace {

using ui::EncodableList;
using ui::EncodableMap;
using ui::EncodableValue;

// The seam without the operating system: every file exists, the service
// answers 200 at once, time does not matter.
class QuietSystem : public VpnSystem {
 public:
  HttpOutcome PostHttp(const HttpPost&) const override {
    return {HttpStep::kNone, 200};
  }
  ServiceStatusOutcome ReadServiceStatus(const std::wstring&) const override {
    return {true, 0, 4};  // running
  }
  ServiceConfigOutcome ReadServiceConfig(const std::wstring&) const override {
    return {};
  }
  ServiceStartOutcome StartServiceProgram(const std::wstring&) const override {
    return {};
  }
  TcpListenersOutcome ReadTcpListeners() const override {
    return {true, 0, {}};  // no listener
  }
  bool PathExists(const std::filesystem::path&) const override { return true; }
  bool CreateFolders(const std::filesystem::path&) const override {
    return true;
  }
  std::filesystem::path ExecutablePath() const override {
    return "/opt/devozore/devozore.exe";
  }
  std::filesystem::path LocalAppDataFolder() const override {
    return "/home/user/AppData/Local";
  }
  std::filesystem::path ProgramFilesFolder() const override { return "/opt"; }
  std::filesystem::path SystemFolder() const override {
    return "/windows/system32";
  }
  LaunchOutcome RunElevatedAndWait(const ElevatedLaunch&) const override {
    return {true, 0, 0};
  }
  Clock::time_point Now() const override { return Clock::now(); }
  void SleepUntil(Clock::time_point) const override {}
  void DebugOutput(const std::string&) const override {}
};

// The folders a manager on QuietSystem computes: the service folder beside
// the executable and the data folder in the local application data.
const std::filesystem::path kServiceDir = "/opt/devozore/service";
const std::filesystem::path kDataDir = "/home/user/AppData/Local/Devozore";

// What the user interface sends with a typical "vpnStart".
EncodableMap TypicalArguments() {
  return EncodableMap{
      {"servers",
       EncodableList{"de1.vpn.example.net:443", "de2.vpn.example.net:443",
                     "nl1.vpn.example.net:443"}},
      {"backup_servers",
       EncodableList{"fr1.vpn.example.net:443", "be1.vpn.example.net:443"}},
      {"token",
       "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1c2VyLTQyIn0.c2lnbmF0dXJlLXRleHQ"},
      {"donotRoute",
       EncodableList{"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16",
                     "127.0.0.0/8", "169.254.0.0/16"}},
      {"settings", EncodableMap{{"dns", "1.1.1.1"},
                                {"httpProxy", "127.0.0.1:8080"},
                                {"socks5Proxy", "127.0.0.1:1080"},
                                {"enableSmartRoute", true},
                                {"disableTUN", false}}},
  };
}

const EncodableValue* Find(const EncodableMap& map, const char* key) {
  const auto it = map.find(EncodableValue(key));
  return it == map.end() ? nullptr : &it->second;
}

// The natural way to read a string list: keep the non-empty strings, join
// them with ",".
std::string JoinedList(const EncodableValue* value) {
  std::vector<std::string> kept;
  if (const auto* list = value ? std::get_if<EncodableList>(value) : nullptr) {
    for (const EncodableValue& element : *list) {
      const auto* text = std::get_if<std::string>(&element);
      if (text && !text->empty()) kept.push_back(*text);
    }
  }
  std::string joined;
  for (const std::string& text : kept) {
    if (!joined.empty()) joined += ",";
    joined += text;
  }
  return joined;
}

const std::string* FindString(const EncodableMap& map, const char* key) {
  const EncodableValue* value = Find(map, key);
  return value ? std::get_if<std::string>(value) : nullptr;
}

// The baseline: the same reading of the arguments and the same object, built
// as an nlohmann::ordered_json and serialised with dump().
std::string BuildWithNlohmann(const EncodableMap& arguments,
                              const std::filesystem::path& service_dir,
                              const std::filesystem::path& data_dir) {
  nlohmann::ordered_json body;
  body["servers"] = JoinedList(Find(arguments, "servers"));
  const std::string backup = JoinedList(Find(arguments, "backup_servers"));
  if (!backup.empty()) body["backup_servers"] = backup;
  body["token"] = *FindString(arguments, "token");
  const std::string protected_ip = JoinedList(Find(arguments, "donotRoute"));
  if (!protected_ip.empty()) body["protected_ip"] = protected_ip;
  const auto& settings = std::get<EncodableMap>(*Find(arguments, "settings"));
  for (const auto& [from, to] :
       {std::pair{"dns", "dns"}, std::pair{"httpProxy", "http_proxy"},
        std::pair{"socks5Proxy", "socks5_proxy"}}) {
    const std::string* text = FindString(settings, from);
    if (text && !text->empty()) body[to] = *text;
  }
  if (std::get<bool>(*Find(settings, "enableSmartRoute"))) {
    body["smart_cncidr_file"] = (service_dir / "cncidr.dat").string();
    body["smart_domain_file"] = (service_dir / "cndomain.dat").string();
  }
  body["enable_tun"] = !std::get<bool>(*Find(settings, "disableTUN"));
  body["work_dir"] = data_dir.string();
  body["dns_cache"] = true;
  return body.dump();
}

void BM_BuildStartPayload(benchmark::State& state) {
  const StartRequest request(std::make_shared<QuietSystem>(), kServiceDir,
                             kDataDir);
  const EncodableMap arguments = TypicalArguments();
  for (auto _ : state) {
    std::string body;
    request.Build(arguments, &body);
    benchmark::DoNotOptimize(body);
  }
}
BENCHMARK(BM_BuildStartPayload);

void BM_NlohmannBaseline(benchmark::State& state) {
  const StartRequest request(std::make_shared<QuietSystem>(), kServiceDir,
                             kDataDir);
  const EncodableMap arguments = TypicalArguments();
  std::string ours;
  request.Build(arguments, &ours);
  // Both sides must write the very same body, or the comparison is void.
  if (BuildWithNlohmann(arguments, kServiceDir, kDataDir) != ours) {
    state.SkipWithError("baseline writes a different body");
    return;
  }
  for (auto _ : state) {
    std::string body = BuildWithNlohmann(arguments, kServiceDir, kDataDir);
    benchmark::DoNotOptimize(body);
  }
}
BENCHMARK(BM_NlohmannBaseline);

class BenchWindow : public ControlWindow {
 public:
  BenchWindow() : manager_(std::make_shared<QuietSystem>()) {}
  void ShowAndFocus() override {}
  void EndApplication() override {}
  const VpnManager& vpn_manager() const override { return manager_; }

 private:
  VpnManager manager_;
};

class CountingResult : public ChannelResult {
 public:
  explicit CountingResult(std::atomic<int64_t>* answered)
      : answered_(answered) {}
  void Success(const EncodableValue*) override { ++*answered_; }
  void Error(const std::string&, const std::string&,
             const EncodableValue*) override {
    ++*answered_;
  }
  void NotImplemented() override { ++*answered_; }

 private:
  std::atomic<int64_t>* answered_;
};

// Time on the platform thread per "vpnStart" call: the map copy, the job and
// the start of the detached worker. The counter median_us is the median of
// the single calls.
void BM_VpnStartDispatch(benchmark::State& state) {
  BenchWindow window;
  std::atomic<int64_t> answered{0};
  int64_t sent = 0;
  std::vector<double> micros;
  micros.reserve(static_cast<size_t>(state.max_iterations));
  for (auto _ : state) {
    auto call = ChannelCall(
        "vpnStart", std::make_unique<EncodableValue>(TypicalArguments()));
    auto result = std::make_unique<CountingResult>(&answered);
    const auto start = std::chrono::steady_clock::now();
    HandleVpnChannelCall(&window, call, std::move(result));
    const auto end = std::chrono::steady_clock::now();
    micros.push_back(
        std::chrono::duration<double, std::micro>(end - start).count());
    ++sent;
    // Keep the number of live workers bounded, as a user interface does.
    while (sent - answered.load() > 8) std::this_thread::yield();
  }
  while (answered.load() < sent) std::this_thread::yield();
  std::nth_element(micros.begin(), micros.begin() + micros.size() / 2,
                   micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
}
BENCHMARK(BM_VpnStartDispatch)->Iterations(5000);

}  // namespace
}  // namespace devozore

BENCHMARK_MAIN();
