// RunWithStack: runs test code on a thread whose stack has a given size, for
// tests of how deep the codec may recurse on a program's default stack.
#ifndef UI_TESTING_RUN_WITH_STACK_H_
#define UI_TESTING_RUN_WITH_STACK_H_

#include <cstddef>
#include <functional>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace ui {
namespace testing {

// Runs `work` on a new thread whose stack is `stack_size` bytes, and waits
// for it. On Windows the size is the thread's reserved stack, as for the
// default 1 MiB of a program's threads. Throws std::runtime_error when the
// thread cannot be started.
inline void RunWithStack(size_t stack_size, const std::function<void()>& work) {
#ifdef _WIN32
  HANDLE thread = CreateThread(
      nullptr, stack_size,
      [](void* arg) -> DWORD {
        (*static_cast<const std::function<void()>*>(arg))();
        return 0;
      },
      const_cast<std::function<void()>*>(&work),
      STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) throw std::runtime_error("CreateThread failed");
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
#else
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t thread;
  const int error = pthread_create(
      &thread, &attributes,
      [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
      },
      const_cast<std::function<void()>*>(&work));
  pthread_attr_destroy(&attributes);
  if (error != 0) throw std::runtime_error("pthread_create failed");
  pthread_join(thread, nullptr);
#endif
}

}  // namespace testing
}  // namespace ui

#endif  // UI_TESTING_RUN_WITH_STACK_H_
