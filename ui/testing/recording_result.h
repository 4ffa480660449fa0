// RecordingResult: a MethodResult for tests that records how it was
// completed into a Reply shared with the test, so the test can wait for and
// inspect an answer given on a worker thread after the result is gone, or
// read at once the answer a codec decoded into it.
#ifndef UI_TESTING_RECORDING_RESULT_H_
#define UI_TESTING_RECORDING_RESULT_H_

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ui/encodable_value.h"
#include "ui/method_result.h"

namespace ui {
namespace testing {

// What a RecordingResult was told: the first answer, how many answers came,
// and whether the result object is gone. Any thread may call every member.
class Reply {
 public:
  enum class Kind { kNone, kSuccess, kError, kNotImplemented };

  // Waits up to kEventLimit for the first answer; false when none came.
  bool Wait() const;
  // Waits up to kEventLimit for the result object to be destroyed.
  bool WaitReleased() const;

  // kNone until the first answer.
  Kind kind() const;
  // The success value or the error details of the first answer; empty for an
  // answer without one.
  std::optional<EncodableValue> value() const;
  // The error code and message of the first answer ("" for any other).
  std::string code() const;
  std::string message() const;
  // Every answer counts, the first and any later one.
  int completions() const;
  bool released() const;

 private:
  friend class RecordingResult;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Kind kind_ = Kind::kNone;
  std::optional<EncodableValue> value_;
  std::string code_;
  std::string message_;
  int completions_ = 0;
  bool released_ = false;
};

class RecordingResult : public MethodResult<EncodableValue> {
 public:
  // Records into a Reply of its own, read through reply().
  RecordingResult();
  // Records into `reply`, which may outlive the result.
  explicit RecordingResult(std::shared_ptr<Reply> reply);
  ~RecordingResult() override;

  // Makes a result and the Reply it records into.
  static std::unique_ptr<RecordingResult> Make(std::shared_ptr<Reply>* reply);

  const Reply& reply() const { return *reply_; }

  using MethodResult<EncodableValue>::Success;
  using MethodResult<EncodableValue>::Error;
  void Success(const EncodableValue* result) override;
  void Error(const std::string& error_code, const std::string& error_message,
             const EncodableValue* error_details) override;
  void NotImplemented() override;

 private:
  void Record(Reply::Kind kind, const EncodableValue* value,
              const std::string& code, const std::string& message);

  std::shared_ptr<Reply> reply_;
};

}  // namespace testing
}  // namespace ui

#endif  // UI_TESTING_RECORDING_RESULT_H_
