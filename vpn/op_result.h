// OpResult: the outcome of every VpnManager operation and of its inner steps.
// Operations report expected failures through it and never throw for them.
#ifndef VPN_OP_RESULT_H_
#define VPN_OP_RESULT_H_

#include <string>
#include <utility>

namespace devozore {

struct OpResult {
  bool ok = false;
  // Empty on success; on failure one fixed English text (UTF-8), possibly
  // followed by a decimal number, that the control channel passes unchanged
  // to the user interface.
  std::string message;

  static OpResult Success() { return {true, {}}; }
  static OpResult Failure(std::string message) {
    return {false, std::move(message)};
  }
};

}  // namespace devozore

#endif  // VPN_OP_RESULT_H_
