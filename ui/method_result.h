// MethodResult: the abstract one-shot answer to one MethodCall. Exactly one of
// Success, Error or NotImplemented is to be called, once. It may be completed
// on any thread, but never from two threads at the same time. The value passed
// in is only read during the call.
#ifndef UI_METHOD_RESULT_H_
#define UI_METHOD_RESULT_H_

#include <string>

namespace ui {

template <typename T>
class MethodResult {
 public:
  MethodResult() = default;
  virtual ~MethodResult() = default;

  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;

  // Success; a null `result` means success without a value.
  virtual void Success(const T* result) = 0;
  // Error with a code, a message (may be empty) and optional details.
  virtual void Error(const std::string& error_code,
                     const std::string& error_message,
                     const T* error_details) = 0;
  // This side does not implement the method.
  virtual void NotImplemented() = 0;

  void Success() { Success(static_cast<const T*>(nullptr)); }
  void Success(const T& result) { Success(&result); }
  void Error(const std::string& error_code,
             const std::string& error_message = "") {
    Error(error_code, error_message, static_cast<const T*>(nullptr));
  }
};

}  // namespace ui

#endif  // UI_METHOD_RESULT_H_
