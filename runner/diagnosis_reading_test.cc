/*
 * Checks DiagnosisReading against FakeDiagnosisSystem by giving each record's `not_checked` its
 * own name, so the facts read back show which read filled which record. MarkedSystem builds such a
 * system, Marks lists the marks of a DiagnosisFacts in Records' order, and ExpectedMarks gives
 * those marks with some of them replaced. Each test makes a reading, waits for its reads with
 * kHangLimit as the deadline, and compares the marks. The fake's hooks make one read hold until
 * Release, throw, or run without a known executable.
 */
#include "runner/diagnosis_reading.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "runner/testing/fake_diagnosis_system.h"
#include "vpn/testing/fake_vpn_system.h"

namespace devozore {
namespace {

using Clock = DiagnosisReading::Clock;

// Only turns a hang into a failure.
constexpr std::chrono::seconds kHangLimit{60};

// Each record of the facts by name, with its `not_checked`, which the
// reading passes on as the fake hands it out: a mark that tells the records
// apart.
using NotChecked = std::string& (*)(DiagnosisFacts&);
// The order here is the order Marks and ExpectedMarks use, so compared vectors line up entry by
// entry; its 13 entries match read_count().
const std::vector<std::pair<const char*, NotChecked>>& Records() {
  static const std::vector<std::pair<const char*, NotChecked>> records = {
      {"version",
       [](DiagnosisFacts& f) -> std::string& { return f.version.not_checked; }},
      {"installation",
       [](DiagnosisFacts& f) -> std::string& {
         return f.installation.not_checked;
       }},
      {"files",
       [](DiagnosisFacts& f) -> std::string& { return f.files.not_checked; }},
      {"signatures",
       [](DiagnosisFacts& f) -> std::string& {
         return f.signatures.not_checked;
       }},
      {"registration",
       [](DiagnosisFacts& f) -> std::string& {
         return f.registration.not_checked;
       }},
      {"service",
       [](DiagnosisFacts& f) -> std::string& { return f.service.not_checked; }},
      {"listeners",
       [](DiagnosisFacts& f) -> std::string& {
         return f.listeners.not_checked;
       }},
      {"connect",
       [](DiagnosisFacts& f) -> std::string& { return f.connect.not_checked; }},
      {"data folder",
       [](DiagnosisFacts& f) -> std::string& {
         return f.data_folder.not_checked;
       }},
      {"log file",
       [](DiagnosisFacts& f) -> std::string& {
         return f.log_file.not_checked;
       }},
      {"crash dumps",
       [](DiagnosisFacts& f) -> std::string& {
         return f.crash_dumps.not_checked;
       }},
      {"sign-in",
       [](DiagnosisFacts& f) -> std::string& { return f.sign_in.not_checked; }},
      {"instance",
       [](DiagnosisFacts& f) -> std::string& {
         return f.instance.not_checked;
       }},
  };
  return records;
}

// Takes the facts by value because each accessor needs a non-const reference.
std::vector<std::pair<std::string, std::string>> Marks(DiagnosisFacts facts) {
  std::vector<std::pair<std::string, std::string>> marks;
  for (const auto& [name, not_checked] : Records()) {
    marks.emplace_back(name, not_checked(facts));
  }
  return marks;
}

// A system whose every record is marked with its name.
std::shared_ptr<FakeDiagnosisSystem> MarkedSystem() {
  // The executable's folder, /pf/Devozore, is what the reads that take a program folder should be
  // given.
  auto system = std::make_shared<FakeDiagnosisSystem>();
  system->facts.executable = TestPath("/pf/Devozore/devozore.exe");
  for (const auto& [name, not_checked] : Records()) {
    // For example, the version record's `not_checked` becomes "version".
    not_checked(system->facts) = name;
  }
  return system;
}

// The marks of MarkedSystem() with `changes` made.
std::vector<std::pair<std::string, std::string>> ExpectedMarks(
    const std::vector<std::pair<std::string, std::string>>& changes) {
  // Starts from a fresh MarkedSystem's facts, so what is expected never depends on the reading
  // under test.
  std::vector<std::pair<std::string, std::string>> marks =
      Marks(MarkedSystem()->facts);
  for (auto& [record, mark] : marks) {
    for (const auto& [changed, now] : changes) {
      // With {{"service", "timed out"}}, only the service entry's mark changes.
      if (record == changed) mark = now;
    }
  }
  return marks;
}

TEST(DiagnosisReadingTest, EachReadFillsItsOwnRecord) {
  const auto system = MarkedSystem();
  DiagnosisLimits limits;
  // A value other than the default 2000 ms, so the test can tell that the limit given reached
  // TryConnect.
  limits.connect = std::chrono::milliseconds(1234);
  const DiagnosisReading reading(system, limits);
  ASSERT_TRUE(
      reading.WaitForReads(reading.read_count(), Clock::now() + kHangLimit));
  EXPECT_TRUE(reading.WaitForAll());
  const DiagnosisFacts facts = reading.Facts();
  EXPECT_EQ(Marks(facts), ExpectedMarks({}));
  EXPECT_EQ(facts.executable, system->facts.executable);
  EXPECT_EQ(reading.read_count(), 13u);
  EXPECT_EQ(system->calls().size(), 13u);
  EXPECT_EQ(system->connect_limit(), std::chrono::milliseconds(1234));
  // ReadFiles and ReadSignatures each receive the executable's folder once.
  const std::vector<std::filesystem::path> beside = {TestPath("/pf/Devozore"),
                                                     TestPath("/pf/Devozore")};
  EXPECT_EQ(system->program_folders(), beside);
}

TEST(DiagnosisReadingTest, AReadThatOverrunsIsReportedAsTimedOut) {
  const auto system = MarkedSystem();
  system->held_read = "ReadServiceState";
  DiagnosisLimits limits;
  // With 1 ms for all reads, WaitForAll gives up almost at once while the held read is still
  // blocked.
  limits.reads = std::chrono::milliseconds(1);
  const DiagnosisReading reading(system, limits);
  // Every other read has ended; the held one cannot.
  ASSERT_TRUE(reading.WaitForReads(reading.read_count() - 1,
                                   Clock::now() + kHangLimit));
  EXPECT_FALSE(reading.WaitForAll());
  EXPECT_EQ(reading.ended_count(), reading.read_count() - 1);
  EXPECT_EQ(Marks(reading.Facts()), ExpectedMarks({{"service", "timed out"}}));
  // A read that ends late is taken when it is there.
  system->Release();
  ASSERT_TRUE(
      reading.WaitForReads(reading.read_count(), Clock::now() + kHangLimit));
  EXPECT_EQ(Marks(reading.Facts()), ExpectedMarks({}));
}

TEST(DiagnosisReadingTest, AReadThatThrowsCannotStopTheOthers) {
  // A message passes through as the reason; an empty message, or something that is not a
  // std::exception, gives "the read failed".
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[] { throw std::runtime_error("the table is gone"); },
       "the table is gone"},
      {[] { throw std::runtime_error(""); }, "the read failed"},
      {[] { throw 42; }, "the read failed"},
  };
  for (const auto& [thrower, reason] : cases) {
    // Labels any failure with the reason expected in that case.
    SCOPED_TRACE(reason);
    const auto system = MarkedSystem();
    system->throwing_read = "ReadListeners";
    system->thrower = thrower;
    const DiagnosisReading reading(system);
    ASSERT_TRUE(
        reading.WaitForReads(reading.read_count(), Clock::now() + kHangLimit));
    EXPECT_EQ(Marks(reading.Facts()), ExpectedMarks({{"listeners", reason}}));
  }
}

TEST(DiagnosisReadingTest, NothingIsLookedForBesideAProgramOfUnknownPath) {
  const auto system = MarkedSystem();
  // An empty executable path leaves no program folder to look in.
  system->facts.executable.clear();
  const DiagnosisReading reading(system);
  ASSERT_TRUE(
      reading.WaitForReads(reading.read_count(), Clock::now() + kHangLimit));
  const std::string unknown = "the program's own path is unknown";
  EXPECT_EQ(Marks(reading.Facts()),
            ExpectedMarks({{"files", unknown}, {"signatures", unknown}}));
  // Neither ReadFiles nor ReadSignatures was called.
  EXPECT_TRUE(system->program_folders().empty());
}

}  // namespace
}  // namespace devozore
