// FakeDiagnosisSystem: a scriptable stand-in for the DiagnosisSystem seam,
// for the tests of the bounded reading. Each read returns its record of
// `facts`; one read can be held until the test releases it, one can throw.
// Every operation is thread-safe. Header only; test code only.
#ifndef RUNNER_TESTING_FAKE_DIAGNOSIS_SYSTEM_H_
#define RUNNER_TESTING_FAKE_DIAGNOSIS_SYSTEM_H_

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "runner/diagnosis_reading.h"

namespace devozore {

class FakeDiagnosisSystem : public DiagnosisSystem {
 public:
  // --- script: set before the reading starts ---
  // What each read returns; `facts.executable` is the executable's path.
  DiagnosisFacts facts;
  // The read (its operation's name, e.g. "ReadServiceState") that waits
  // until Release(), and the read that calls `thrower` instead of
  // returning.
  std::string held_read;
  std::string throwing_read;
  std::function<void()> thrower;

  void Release() {
    const std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  // --- records ---
  std::vector<std::string> calls() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::vector<std::filesystem::path> program_folders() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return program_folders_;
  }
  std::chrono::milliseconds connect_limit() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return connect_limit_;
  }

  std::filesystem::path ExecutablePath() const override {
    return facts.executable;
  }
  VersionFacts ReadVersion() const override {
    return Enter("ReadVersion", facts.version);
  }
  InstallationFacts ReadInstallation() const override {
    return Enter("ReadInstallation", facts.installation);
  }
  FilesFacts ReadFiles(const std::filesystem::path& folder) const override {
    NoteFolder(folder);
    return Enter("ReadFiles", facts.files);
  }
  SignatureFacts ReadSignatures(
      const std::filesystem::path& folder) const override {
    NoteFolder(folder);
    return Enter("ReadSignatures", facts.signatures);
  }
  ServiceRegistrationFacts ReadServiceRegistration() const override {
    return Enter("ReadServiceRegistration", facts.registration);
  }
  ServiceStateFacts ReadServiceState() const override {
    return Enter("ReadServiceState", facts.service);
  }
  ListenerFacts ReadListeners() const override {
    return Enter("ReadListeners", facts.listeners);
  }
  ConnectFacts TryConnect(std::chrono::milliseconds limit) const override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      connect_limit_ = limit;
    }
    return Enter("TryConnect", facts.connect);
  }
  DataFolderFacts TryDataFolder() const override {
    return Enter("TryDataFolder", facts.data_folder);
  }
  LogFileFacts ReadLogFile() const override {
    return Enter("ReadLogFile", facts.log_file);
  }
  CrashDumpFacts ReadCrashDumps() const override {
    return Enter("ReadCrashDumps", facts.crash_dumps);
  }
  SignInFacts ReadSignInStart() const override {
    return Enter("ReadSignInStart", facts.sign_in);
  }
  InstanceFacts ReadRunningInstance() const override {
    return Enter("ReadRunningInstance", facts.instance);
  }

 private:
  template <typename Record>
  Record Enter(const std::string& name, const Record& record) const {
    std::unique_lock<std::mutex> lock(mutex_);
    calls_.push_back(name);
    if (name == held_read) changed_.wait(lock, [this] { return released_; });
    if (name == throwing_read) {
      lock.unlock();
      thrower();
    }
    return record;
  }
  void NoteFolder(const std::filesystem::path& folder) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    program_folders_.push_back(folder);
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool released_ = false;
  mutable std::vector<std::string> calls_;
  mutable std::vector<std::filesystem::path> program_folders_;
  mutable std::chrono::milliseconds connect_limit_{0};
};

}  // namespace devozore

#endif  // RUNNER_TESTING_FAKE_DIAGNOSIS_SYSTEM_H_
