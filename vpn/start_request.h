// StartRequest: the builder of the body of POST /start. It checks the user
// interface's "vpnStart" argument map and writes one compact JSON object in a
// fixed field order, with the service folder's smart-route files and the
// per-user data folder that the manager computed.
#ifndef VPN_START_REQUEST_H_
#define VPN_START_REQUEST_H_

#include <filesystem>
#include <memory>
#include <string>

#include "ui/encodable_value.h"
#include "vpn/op_result.h"
#include "vpn/vpn_system.h"

namespace devozore {

// Immutable once built; Build may run on several threads at once.
class StartRequest {
 public:
  // `service_dir` holds the smart-route files "cncidr.dat" and "cndomain.dat"
  // (bare file names when it is empty); `data_dir` is sent as "work_dir"
  // (no field when it is empty or has no UTF-8 form). `system` must not be
  // null; it answers whether the smart-route files exist.
  StartRequest(std::shared_ptr<const VpnSystem> system,
               const std::filesystem::path& service_dir,
               const std::filesystem::path& data_dir);

  // Writes the JSON body for `arguments` into `*body`; leaves `*body`
  // untouched on failure, whose message names the argument at fault. A null
  // `body` fails with "Internal error: payload pointer is null". Does not
  // block beyond the two existence checks of the smart-route files.
  OpResult Build(const ui::EncodableMap& arguments, std::string* body) const;

 private:
  std::shared_ptr<const VpnSystem> system_;
  std::filesystem::path smart_cidr_file_;
  std::filesystem::path smart_domain_file_;
  // The UTF-8 texts the body carries (empty when a path has no UTF-8 form).
  std::string smart_cidr_file_text_;
  std::string smart_domain_file_text_;
  std::string data_dir_text_;
};

}  // namespace devozore

#endif  // VPN_START_REQUEST_H_
