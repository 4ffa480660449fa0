// The shell's known folders that the program writes into or trusts.
#ifndef BASE_WIN_KNOWN_FOLDERS_H_
#define BASE_WIN_KNOWN_FOLDERS_H_

#include <filesystem>

namespace devozore {

// The signed-in user's local application data folder
// (FOLDERID_LocalAppData), created when it is missing; empty when the shell
// cannot give it.
std::filesystem::path LocalAppDataFolder();

// The 64-bit Program Files folder (FOLDERID_ProgramFilesX64), where only
// administrators can write; empty when the shell cannot give it. Never
// created.
std::filesystem::path ProgramFilesFolder();

}  // namespace devozore

#endif  // BASE_WIN_KNOWN_FOLDERS_H_
