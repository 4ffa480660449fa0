/*
 * Zeroes secrets with writes the optimizer keeps; the string form wipes its characters in place.
 */
#include "base/secure_wipe.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace devozore {

void SecureWipe(void* data, size_t size) {
  // A null `data` with size 0 is never touched.
  if (size == 0) return;
#ifdef _WIN32
  SecureZeroMemory(data, size);
#else
  volatile unsigned char* bytes = static_cast<volatile unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) bytes[i] = 0;
#endif
}

void SecureWipe(std::string& text) { SecureWipe(text.data(), text.size()); }

}  // namespace devozore
