// MethodCall: one call on a method channel, a method name and one argument
// value. Immutable after construction; it owns its arguments.
#ifndef UI_METHOD_CALL_H_
#define UI_METHOD_CALL_H_

#include <memory>
#include <string>
#include <utility>

namespace ui {

template <typename T>
class MethodCall {
 public:
  // `arguments` may be null: a call without arguments. Calls decoded by the
  // standard method codec always carry a value (null when none was sent).
  MethodCall(const std::string& method_name, std::unique_ptr<T> arguments)
      : method_name_(method_name), arguments_(std::move(arguments)) {}
  virtual ~MethodCall() = default;

  MethodCall(const MethodCall&) = delete;
  MethodCall& operator=(const MethodCall&) = delete;

  const std::string& GetName() const { return method_name_; }
  // Null when the call carries no arguments object at all.
  const T* GetArguments() const { return arguments_.get(); }

 private:
  std::string method_name_;
  std::unique_ptr<T> arguments_;
};

}  // namespace ui

#endif  // UI_METHOD_CALL_H_
