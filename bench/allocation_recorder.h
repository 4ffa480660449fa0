// Replaces the global operator new and delete of the program that includes
// this header (from one source file only) with plain malloc and free that can
// record the sizes of the blocks allocated while a piece of work runs: the
// codec benchmarks take the blocks of their allocation floor from there.
#ifndef BENCH_ALLOCATION_RECORDER_H_
#define BENCH_ALLOCATION_RECORDER_H_

#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <new>
#include <vector>

namespace allocation_recorder {

inline bool recording = false;
inline size_t count = 0;
inline size_t sizes[64];

// Runs `work` and sets `*recorded` to the sizes of the blocks it allocated,
// in order. False when it allocated more blocks than are recorded.
template <typename Work>
bool Record(const Work& work, std::vector<size_t>* recorded) {
  count = 0;
  recording = true;
  work();
  recording = false;
  if (count > std::size(sizes)) return false;
  recorded->assign(sizes, sizes + count);
  return true;
}

}  // namespace allocation_recorder

void* operator new(size_t size) {
  if (allocation_recorder::recording) {
    if (allocation_recorder::count < std::size(allocation_recorder::sizes)) {
      allocation_recorder::sizes[allocation_recorder::count] = size;
    }
    ++allocation_recorder::count;
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
// GCC takes the free() in a replacement operator delete for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

#endif  // BENCH_ALLOCATION_RECORDER_H_
