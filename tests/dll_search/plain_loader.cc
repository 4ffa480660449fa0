// Loads each DLL named on its command line with a plain LoadLibraryW, the
// search of a program that restricts nothing, and keeps it loaded until it
// exits. Exits with the number of names that could not be loaded.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  int failed = 0;
  for (int i = 1; i < argc; ++i) {
    if (LoadLibraryW(argv[i]) == nullptr) ++failed;
  }
  return failed;
}
