// Overwriting secrets (the user's token, a request that carries it) before
// their memory goes back to the heap, where a later allocation, a crash dump
// or a page written to disk would otherwise still show them.
#ifndef BASE_SECURE_WIPE_H_
#define BASE_SECURE_WIPE_H_

#include <cstddef>
#include <string>

namespace devozore {

// Writes zeros over `size` bytes at `data` in a way the compiler keeps even
// when the memory is freed right after (SecureZeroMemory on Windows, a
// volatile write elsewhere). Any thread; `data` may be null when `size` is 0.
void SecureWipe(void* data, size_t size);

// Writes zeros over the characters of `text`; its size stays the same.
void SecureWipe(std::string& text);

}  // namespace devozore

#endif  // BASE_SECURE_WIPE_H_
