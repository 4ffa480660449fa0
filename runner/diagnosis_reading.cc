/*
 * Runs each diagnosis read on its own thread and gathers the records into one DiagnosisFacts under
 * a mutex. The constructor builds one Read per check and starts a thread for each; a Read pairs a
 * read, which returns a function that stores its record, with a fail that blanks the record and
 * sets its reason. Callers wait with WaitForReads or WaitForAll against deadlines counted from
 * construction. Facts then copies what has arrived and marks each unfinished record "timed out".
 * The destructor joins every started thread, so it blocks until those reads return, whatever the
 * deadline.
 */
#include "runner/diagnosis_reading.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace devozore {
namespace {

// The files and the signatures are looked for beside the program, which
// needs its path.
const std::filesystem::path& KnownProgramFolder(
    const std::filesystem::path& folder) {
  // The throw reaches Run, which turns it into the reason in the files and signatures records.
  if (folder.empty()) {
    throw std::runtime_error("the program's own path is unknown");
  }
  return folder;
}

}  // namespace

template <typename Record>
DiagnosisReading::Read DiagnosisReading::ReadInto(
    Record DiagnosisFacts::*field, std::function<Record()> read) {
  Read made;
  // The read itself runs outside the lock; only the returned function, which moves the record into
  // its field, runs under it. The shared_ptr keeps the record inside a copyable std::function.
  made.read = [field, read = std::move(read)] {
    auto record = std::make_shared<Record>(read());
    return std::function<void(DiagnosisFacts&)>(
        [field, record](DiagnosisFacts& facts) {
          facts.*field = std::move(*record);
        });
  };
  // The record is reset first, so no field from an earlier store stays beside the reason.
  made.fail = [field](DiagnosisFacts& facts, const std::string& reason) {
    facts.*field = Record();
    (facts.*field).not_checked = reason;
  };
  return made;
}

DiagnosisReading::DiagnosisReading(
    std::shared_ptr<const DiagnosisSystem> system, DiagnosisLimits limits)
    : started_(Clock::now()), limits_(limits) {
  // Every read lambda holds its own copy of s, so the system stays alive for as long as any read
  // does.
  const std::shared_ptr<const DiagnosisSystem> s = std::move(system);
  facts_.executable = s->ExecutablePath();
  const std::filesystem::path folder = facts_.executable.parent_path();
  const std::chrono::milliseconds connect_limit = limits_.connect;
  reads_ = {
      ReadInto<VersionFacts>(&DiagnosisFacts::version,
                             [s] { return s->ReadVersion(); }),
      ReadInto<InstallationFacts>(&DiagnosisFacts::installation,
                                  [s] { return s->ReadInstallation(); }),
      ReadInto<FilesFacts>(
          &DiagnosisFacts::files,
          [s, folder] { return s->ReadFiles(KnownProgramFolder(folder)); }),
      ReadInto<SignatureFacts>(&DiagnosisFacts::signatures,
                               [s, folder] {
                                 return s->ReadSignatures(
                                     KnownProgramFolder(folder));
                               }),
      ReadInto<ServiceRegistrationFacts>(
          &DiagnosisFacts::registration,
          [s] { return s->ReadServiceRegistration(); }),
      ReadInto<ServiceStateFacts>(&DiagnosisFacts::service,
                                  [s] { return s->ReadServiceState(); }),
      ReadInto<ListenerFacts>(&DiagnosisFacts::listeners,
                              [s] { return s->ReadListeners(); }),
      ReadInto<ConnectFacts>(
          &DiagnosisFacts::connect,
          [s, connect_limit] { return s->TryConnect(connect_limit); }),
      ReadInto<DataFolderFacts>(&DiagnosisFacts::data_folder,
                                [s] { return s->TryDataFolder(); }),
      ReadInto<LogFileFacts>(&DiagnosisFacts::log_file,
                             [s] { return s->ReadLogFile(); }),
      ReadInto<CrashDumpFacts>(&DiagnosisFacts::crash_dumps,
                               [s] { return s->ReadCrashDumps(); }),
      ReadInto<SignInFacts>(&DiagnosisFacts::sign_in,
                            [s] { return s->ReadSignInStart(); }),
      ReadInto<InstanceFacts>(&DiagnosisFacts::instance,
                              [s] { return s->ReadRunningInstance(); }),
  };
  // This is sized before any thread starts, because Run writes done_[index].
  done_.assign(reads_.size(), false);
  for (size_t index = 0; index < reads_.size(); ++index) {
    try {
      threads_.emplace_back(&DiagnosisReading::Run, this, index);
    } catch (const std::system_error& error) {
      // Threads started earlier may already be writing facts_, so the lock is needed even here.
      // Marking the read done keeps waits from stalling on a read that never runs.
      const std::lock_guard<std::mutex> lock(mutex_);
      reads_[index].fail(facts_,
                         std::string("no thread to read it: ") + error.what());
      done_[index] = true;
    }
  }
}

DiagnosisReading::~DiagnosisReading() {
  for (std::thread& thread : threads_) thread.join();
}

void DiagnosisReading::Run(size_t index) {
  const Read& read = reads_[index];
  std::function<void(DiagnosisFacts&)> store;
  std::string failure;
  try {
    store = read.read();
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "the read failed";
  }
  // A reason that says nothing still marks the record as not read.
  if (!store && failure.empty()) failure = "the read failed";
  const std::lock_guard<std::mutex> lock(mutex_);
  if (store) {
    store(facts_);
  } else {
    read.fail(facts_, failure);
  }
  done_[index] = true;
  ended_.notify_all();
}

// Callers must hold mutex_.
size_t DiagnosisReading::EndedLocked() const {
  return static_cast<size_t>(std::count(done_.begin(), done_.end(), true));
}

size_t DiagnosisReading::ended_count() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return EndedLocked();
}

bool DiagnosisReading::WaitForReads(size_t count,
                                    Clock::time_point deadline) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // This returns false if the deadline passes first. The predicate also covers reads that ended
  // before the wait began.
  return ended_.wait_until(lock, deadline,
                           [&] { return EndedLocked() >= count; });
}

bool DiagnosisReading::WaitForAll() const {
  // The deadline is limits_.reads after construction, not after this call, so a late call waits
  // less.
  return WaitForReads(reads_.size(), started_ + limits_.reads);
}

DiagnosisFacts DiagnosisReading::Facts() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  DiagnosisFacts facts = facts_;
  for (size_t index = 0; index < reads_.size(); ++index) {
    // Only the copy is failed, so a read that ends later still stores its real record for a later
    // call.
    if (!done_[index]) reads_[index].fail(facts, "timed out");
  }
  return facts;
}

}  // namespace devozore
