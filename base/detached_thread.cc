#include "base/detached_thread.h"

#include <memory>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
// process.h declares _beginthreadex; it needs nothing from windows.h.
#include <process.h>

#include <cerrno>
#else
#include <thread>
#endif

namespace devozore {

#ifdef _WIN32
namespace {

using Body = std::function<void()>;

// noexcept: an exception leaving the body ends the process here instead of
// unwinding into the C runtime's thread start.
unsigned __stdcall RunBody(void* raw) noexcept {
  const std::unique_ptr<Body> body(static_cast<Body*>(raw));
  (*body)();
  return 0;
}

}  // namespace

void StartDetachedThread(std::function<void()> body) {
  auto owned = std::make_unique<Body>(std::move(body));
  const uintptr_t thread =
      _beginthreadex(nullptr, 0, &RunBody, owned.get(), 0, nullptr);
  if (thread == 0) {
    throw std::system_error(errno, std::generic_category(), "_beginthreadex");
  }
  owned.release();  // the new thread owns the body now
  CloseHandle(reinterpret_cast<HANDLE>(thread));
}

#else

void StartDetachedThread(std::function<void()> body) {
  std::thread(std::move(body)).detach();
}

#endif

}  // namespace devozore
