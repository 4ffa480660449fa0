// The shell's per-user folders that the program writes into.
#ifndef BASE_WIN_KNOWN_FOLDERS_H_
#define BASE_WIN_KNOWN_FOLDERS_H_

#include <filesystem>

namespace devozore {

// The signed-in user's local application data folder
// (FOLDERID_LocalAppData), created when it is missing; empty when the shell
// cannot give it.
std::filesystem::path LocalAppDataFolder();

}  // namespace devozore

#endif  // BASE_WIN_KNOWN_FOLDERS_H_
