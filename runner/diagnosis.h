// The report of "devozore.exe --diagnose": what support asks a user to run
// when the VPN will not connect. The facts about the installation and its
// surroundings are read elsewhere (diagnosis_reading.h, and the Windows
// reads in diagnosis_system_win.h); this file holds them as plain data and
// turns them into the report's lines: one a check, each "ok", "problem" or
// "info", then the check's name and what was found, and the exit code.
// Plain C++, no system calls; every function may run on any thread.
#ifndef RUNNER_DIAGNOSIS_H_
#define RUNNER_DIAGNOSIS_H_

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vpn/vpn_system.h"

namespace devozore {

// The modules that ship in the program's folder, each checked for a
// signature, relative to the folder and written as Windows writes them.
const std::vector<std::string>& ShippedModules();
// What the program needs beside it: the modules but the program itself, the
// engine's data and the service's files ("data\" is a folder).
const std::vector<std::string>& ShippedFiles();

// --- the facts, one record a check ---
// Each record's `not_checked` is empty when its facts were read; otherwise
// it says why they could not be, and the other fields mean nothing.

struct VersionFacts {
  std::string not_checked;
  // The program's version record as "2.3.1+121"; empty when it has none.
  std::string program_version;
  // Windows' version, its build and its update revision (0: unknown).
  uint32_t windows_major = 0;
  uint32_t windows_minor = 0;
  uint32_t windows_build = 0;
  uint32_t windows_revision = 0;
  // "x64", "arm64", "x86"; the machine's may be empty when unknown.
  std::string process_architecture;
  std::string machine_architecture;
};

struct InstallationFacts {
  std::string not_checked;
  // The 64-bit Program Files folder; empty when the shell cannot give it.
  std::filesystem::path program_files;
  // The installer's record of its program (HKLM\Software\Devozore,
  // "Program"): read, absent (record_error 2), or unreadable (another
  // error).
  bool recorded = false;
  uint32_t record_error = 0;
  std::filesystem::path recorded_program;
};

struct FilesFacts {
  std::string not_checked;
  // The entries of ShippedFiles() that are not there, in that order.
  std::vector<std::string> missing;
};

struct SignatureFacts {
  std::string not_checked;
  struct Module {
    std::string name;  // as in ShippedModules()
    // WinVerifyTrust's answer: 0 verified, else the reason (an HRESULT).
    uint32_t result = 0;
  };
  // The modules of ShippedModules() that are there, in that order.
  std::vector<Module> modules;
};

struct ServiceRegistrationFacts {
  std::string not_checked;
  ServiceConfigOutcome config;
};

struct ServiceStateFacts {
  std::string not_checked;
  ServiceStatusOutcome status;
};

struct ListenerFacts {
  std::string not_checked;
  TcpListenersOutcome table;
  // The program (its full path, UTF-8) of each known owner of a listener
  // that a connection to 127.0.0.1 can reach; an owner whose program
  // cannot be told is missing.
  std::map<uint32_t, std::string> owner_programs;
};

enum class ConnectResult {
  kConnected,  // the connection was taken, and closed without a byte sent
  kRefused,    // nothing listens
  kTimedOut,   // no answer within the limit
  kFailed,     // another error, in `error_code`
};

struct ConnectFacts {
  std::string not_checked;
  ConnectResult result = ConnectResult::kFailed;
  uint32_t error_code = 0;
  uint32_t limit_ms = 0;  // how long the connection was given
};

// The step of the data folder's check that failed.
enum class DataFolderStep { kNone, kCreate, kWrite, kRemove };

struct DataFolderFacts {
  std::string not_checked;
  std::filesystem::path folder;  // empty when there is no local app data
  bool existed = false;          // false: the check made it, then removed it
  DataFolderStep failed_step = DataFolderStep::kNone;
  uint32_t error_code = 0;  // of the failed step
};

struct LogFileFacts {
  std::string not_checked;
  std::filesystem::path file;  // empty when there is no data folder
  bool exists = false;
  uint64_t size = 0;
  int64_t last_written = 0;  // seconds since 1970-01-01 UTC
};

struct CrashDumpFacts {
  std::string not_checked;
  std::filesystem::path folder;  // empty when there is no data folder
  size_t count = 0;
  int64_t newest_written = 0;  // seconds since 1970-01-01 UTC
  // The newest dump's exception code; none when it cannot be read.
  std::optional<uint32_t> newest_exception;
};

// One value that starts a program at sign-in.
struct RunValue {
  std::string key;  // e.g. "HKLM\Software\Microsoft\Windows\CurrentVersion\Run"
  std::filesystem::path::string_type command;  // the value's data
};

struct SignInFacts {
  std::string not_checked;
  std::vector<RunValue> values;  // the Run values named "Devozore"
};

struct InstanceFacts {
  std::string not_checked;
  uint32_t process_id = 0;        // the running instance's window's; 0: none
  std::filesystem::path program;  // its program, when it can be told
  bool claim_held = false;        // some process holds the instance claim
};

struct DiagnosisFacts {
  // This copy's devozore.exe; empty when its path is unknown.
  std::filesystem::path executable;
  VersionFacts version;
  InstallationFacts installation;
  FilesFacts files;
  SignatureFacts signatures;
  ServiceRegistrationFacts registration;
  ServiceStateFacts service;
  ListenerFacts listeners;
  ConnectFacts connect;
  DataFolderFacts data_folder;
  LogFileFacts log_file;
  CrashDumpFacts crash_dumps;
  SignInFacts sign_in;
  InstanceFacts instance;
};

// --- the report ---

enum class Verdict { kOk, kProblem, kInfo };

struct ReportLine {
  Verdict verdict = Verdict::kInfo;
  std::string check;    // e.g. "service state"
  std::string finding;  // plain English, UTF-8, one line
};

struct Report {
  std::vector<ReportLine> lines;  // one a check, in a fixed order
  int problems = 0;
  // 0 when there is no problem, 1 otherwise. (2, a report that could not
  // be written, is the writer's.)
  int exit_code = 0;
};

// The report of `facts`. A record that could not be read gives
// "problem <check>: could not be checked: <reason>".
Report Diagnose(const DiagnosisFacts& facts);

// The report as text: each line "<verdict> <check>: <finding>", the
// verdict padded to one width, then "<N> problem(s) found". Lines end in
// "\r\n".
std::string FormatReport(const Report& report);

// --- readers of files that the Windows reads hand over as bytes ---

// The exception code of a minidump's exception stream, or none when
// `dump` is no minidump or holds no such stream within its bytes.
std::optional<uint32_t> DumpExceptionCode(std::string_view dump);

// The version of a version record (an RT_VERSION resource's bytes) as
// "2.3.1+121" (major.minor.patch+build of the product version), or empty
// when `record` holds no fixed file information.
std::string VersionFromRecord(std::string_view record);

// "YYYY-MM-DD HH:MM:SS UTC" for seconds since 1970-01-01 UTC.
std::string UtcTimeText(int64_t seconds);

}  // namespace devozore

#endif  // RUNNER_DIAGNOSIS_H_
