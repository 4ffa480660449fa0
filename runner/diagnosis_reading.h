// Reading the facts of the diagnosis (diagnosis.h) within a time limit:
// DiagnosisSystem, the seam, has one read a check (the Windows calls in
// diagnosis_system_win.h; a fake in the tests); DiagnosisReading runs them
// all at once, each on a thread of its own, and takes what has come by a
// deadline. A read that overruns is "timed out", one that throws reports
// what it threw: no read can hold up or crash the report.
#ifndef RUNNER_DIAGNOSIS_READING_H_
#define RUNNER_DIAGNOSIS_READING_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "runner/diagnosis.h"

namespace devozore {

// The reads of the diagnosis. Each may be called from any thread,
// concurrently with the others, and may block (the Service Control
// Manager, a connection, a slow disk): DiagnosisReading bounds them. Each
// reports what it could not read in its record's `not_checked`, and
// changes nothing it does not put back.
class DiagnosisSystem {
 public:
  virtual ~DiagnosisSystem() = default;

  // This copy's devozore.exe; empty when unknown. Does not block.
  virtual std::filesystem::path ExecutablePath() const = 0;

  virtual VersionFacts ReadVersion() const = 0;
  // Program Files and the installer's record of its program.
  virtual InstallationFacts ReadInstallation() const = 0;
  // Which of ShippedFiles() are missing from `program_folder`.
  virtual FilesFacts ReadFiles(
      const std::filesystem::path& program_folder) const = 0;
  // The signature of each of ShippedModules() that is in `program_folder`.
  virtual SignatureFacts ReadSignatures(
      const std::filesystem::path& program_folder) const = 0;
  virtual ServiceRegistrationFacts ReadServiceRegistration() const = 0;
  virtual ServiceStateFacts ReadServiceState() const = 0;
  // The machine's TCP listeners, with the programs of the owners of those
  // on the service's port that a connection to 127.0.0.1 can reach.
  virtual ListenerFacts ReadListeners() const = 0;
  // A plain TCP connection to the service's endpoint within `limit`,
  // closed without a byte sent.
  virtual ConnectFacts TryConnect(std::chrono::milliseconds limit) const = 0;
  // Whether the data folder exists or can be made, and a file can be
  // written and removed there. What it makes, it removes.
  virtual DataFolderFacts TryDataFolder() const = 0;
  virtual LogFileFacts ReadLogFile() const = 0;
  virtual CrashDumpFacts ReadCrashDumps() const = 0;
  virtual SignInFacts ReadSignInStart() const = 0;
  // Finds the running instance without claiming or asking it anything.
  virtual InstanceFacts ReadRunningInstance() const = 0;
};

struct DiagnosisLimits {
  // How long all the reads together may take: the report is written within
  // 10 s of the start, with room for the start and the writing.
  std::chrono::milliseconds reads{8000};
  // How long the connection to the service's endpoint is given.
  std::chrono::milliseconds connect{2000};
};

// Made and destroyed on one thread; its waits and Facts may be called from
// any thread.
class DiagnosisReading {
 public:
  using Clock = std::chrono::steady_clock;

  // Reads the executable's path, then starts every other read on a thread
  // of its own. A thread that cannot be started makes its read "could not
  // be checked" at once. `system` must not be null; the threads share it.
  DiagnosisReading(std::shared_ptr<const DiagnosisSystem> system,
                   DiagnosisLimits limits = DiagnosisLimits());
  // Joins every thread: blocks until every read has ended. A process that
  // cannot wait for a read that overran ends without destroying this
  // object (see diagnose_command.h).
  ~DiagnosisReading();

  DiagnosisReading(const DiagnosisReading&) = delete;
  DiagnosisReading& operator=(const DiagnosisReading&) = delete;

  // Waits until `count` reads have ended, or until `deadline`. True when
  // they had.
  bool WaitForReads(size_t count, Clock::time_point deadline) const;
  // Waits until every read has ended, or until `limits.reads` after the
  // start. True when they all had.
  bool WaitForAll() const;
  // The number of reads, and how many have ended.
  size_t read_count() const { return reads_.size(); }
  size_t ended_count() const;

  // The facts read so far; a read that has not ended is "timed out".
  DiagnosisFacts Facts() const;

 private:
  // One read: `read` runs on its own thread and returns what stores its
  // facts; `fail` stores a reason in their record instead.
  struct Read {
    std::function<std::function<void(DiagnosisFacts&)>()> read;
    std::function<void(DiagnosisFacts&, const std::string&)> fail;
  };
  // The read that `read` makes into `field`.
  template <typename Record>
  static Read ReadInto(Record DiagnosisFacts::*field,
                       std::function<Record()> read);

  // The body of read `index`'s thread.
  void Run(size_t index);
  size_t EndedLocked() const;

  const Clock::time_point started_;
  const DiagnosisLimits limits_;
  std::vector<Read> reads_;
  mutable std::mutex mutex_;
  mutable std::condition_variable ended_;
  DiagnosisFacts facts_;    // guarded by mutex_
  std::vector<bool> done_;  // guarded by mutex_
  std::vector<std::thread> threads_;
};

}  // namespace devozore

#endif  // RUNNER_DIAGNOSIS_READING_H_
