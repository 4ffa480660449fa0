// The program's per-user data folder: the VPN's work files and log, and the
// crash dumps, are written under it.
#ifndef BASE_DATA_FOLDER_H_
#define BASE_DATA_FOLDER_H_

#include <filesystem>

namespace devozore {

// `local_app_data` (the user's local application data folder) joined with
// "Devozore"; empty when `local_app_data` is empty, for there is then no
// data folder.
inline std::filesystem::path DataFolderIn(
    const std::filesystem::path& local_app_data) {
  if (local_app_data.empty()) return {};
  return local_app_data / "Devozore";
}

}  // namespace devozore

#endif  // BASE_DATA_FOLDER_H_
