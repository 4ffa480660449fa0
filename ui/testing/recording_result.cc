/*
 * Implements RecordingResult and the reads of its Reply. Every answer is recorded under the
 * Reply's mutex: only the first answer's kind, value, code and message are kept, every answer is
 * counted, and waiters are woken. The destructor marks the Reply released. Because the Reply is
 * held through a shared pointer, a test can keep it, wait on it from its own thread, and read it
 * after the result is destroyed.
 */
#include "ui/testing/recording_result.h"

#include <utility>

#include "ui/testing/event_limit.h"

namespace ui {
namespace testing {

bool Reply::Wait() const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate also covers an answer recorded before the call and spurious wakeups; the result
  // is false only if it still fails at the timeout.
  return changed_.wait_for(lock, kEventLimit, [&] { return completions_ > 0; });
}

bool Reply::WaitReleased() const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, kEventLimit, [&] { return released_; });
}

Reply::Kind Reply::kind() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return kind_;
}
std::optional<EncodableValue> Reply::value() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return value_;
}
std::string Reply::code() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return code_;
}
std::string Reply::message() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return message_;
}
int Reply::completions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return completions_;
}
bool Reply::released() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return released_;
}

RecordingResult::RecordingResult()
    : RecordingResult(std::make_shared<Reply>()) {}

RecordingResult::RecordingResult(std::shared_ptr<Reply> reply)
    : reply_(std::move(reply)) {}

RecordingResult::~RecordingResult() {
  // Setting the flag under the waiters' mutex keeps WaitReleased from missing this notify.
  std::lock_guard<std::mutex> lock(reply_->mutex_);
  reply_->released_ = true;
  reply_->changed_.notify_all();
}

std::unique_ptr<RecordingResult> RecordingResult::Make(
    std::shared_ptr<Reply>* reply) {
  *reply = std::make_shared<Reply>();
  return std::make_unique<RecordingResult>(*reply);
}

void RecordingResult::Success(const EncodableValue* result) {
  Record(Reply::Kind::kSuccess, result, {}, {});
}

void RecordingResult::Error(const std::string& error_code,
                            const std::string& error_message,
                            const EncodableValue* error_details) {
  Record(Reply::Kind::kError, error_details, error_code, error_message);
}

void RecordingResult::NotImplemented() {
  Record(Reply::Kind::kNotImplemented, nullptr, {}, {});
}

void RecordingResult::Record(Reply::Kind kind, const EncodableValue* value,
                             const std::string& code,
                             const std::string& message) {
  std::lock_guard<std::mutex> lock(reply_->mutex_);
  // The count rises before the check, so a Success after an Error keeps the Error and makes
  // completions() return 2.
  if (++reply_->completions_ == 1) {
    reply_->kind_ = kind;
    // A null pointer leaves value_ empty, as for NotImplemented.
    if (value != nullptr) reply_->value_ = *value;
    reply_->code_ = code;
    reply_->message_ = message;
  }
  reply_->changed_.notify_all();
}

}  // namespace testing
}  // namespace ui
