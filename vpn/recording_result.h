// RecordingResult: a MethodResult for tests that records how it was
// completed into a Reply shared with the test, so the test can wait for and
// inspect an answer given on a worker thread after the result is gone.
#ifndef VPN_RECORDING_RESULT_H_
#define VPN_RECORDING_RESULT_H_

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "client/encodable_value.h"
#include "client/method_result.h"

namespace devozore {

class Reply {
 public:
  enum class Kind { kNone, kSuccess, kError, kNotImplemented };

  // Waits up to 60 s for the first answer; false when none came.
  bool Wait() const;
  // Waits up to 60 s for the result object to be destroyed.
  bool WaitReleased() const;

  Kind kind() const;
  // The success value (null for a success without one) or the error details.
  std::optional<ui::EncodableValue> value() const;
  std::string code() const;
  std::string message() const;
  int completions() const;
  bool released() const;

 private:
  friend class RecordingResult;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Kind kind_ = Kind::kNone;
  std::optional<ui::EncodableValue> value_;
  std::string code_;
  std::string message_;
  int completions_ = 0;
  bool released_ = false;
};

class RecordingResult : public ui::MethodResult<ui::EncodableValue> {
 public:
  explicit RecordingResult(std::shared_ptr<Reply> reply)
      : reply_(std::move(reply)) {}
  ~RecordingResult() override;

  // Makes a result and the Reply it records into.
  static std::unique_ptr<RecordingResult> Make(std::shared_ptr<Reply>* reply);

  using ui::MethodResult<ui::EncodableValue>::Success;
  using ui::MethodResult<ui::EncodableValue>::Error;
  void Success(const ui::EncodableValue* result) override;
  void Error(const std::string& error_code, const std::string& error_message,
             const ui::EncodableValue* error_details) override;
  void NotImplemented() override;

 private:
  void Record(Reply::Kind kind, const ui::EncodableValue* value,
              const std::string& code, const std::string& message);

  std::shared_ptr<Reply> reply_;
};

}  // namespace devozore

#endif  // VPN_RECORDING_RESULT_H_
