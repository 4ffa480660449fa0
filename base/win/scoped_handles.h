// Sole owners of what the Windows API hands back to be released: a kernel
// HANDLE (CloseHandle), an SC_HANDLE (CloseServiceHandle), memory the system
// allocated with LocalAlloc (LocalFree) or CoTaskMemAlloc (CoTaskMemFree),
// and a COM apartment entered on the current thread. Declaring the owners in
// the order the handles are opened closes them in reverse order.
#ifndef BASE_WIN_SCOPED_HANDLES_H_
#define BASE_WIN_SCOPED_HANDLES_H_

#include <windows.h>
// The headers below need windows.h before them.
#include <objbase.h>
#include <winsvc.h>

#include <memory>
#include <type_traits>

namespace devozore {

// For a kernel HANDLE whose failure value is null (OpenProcess, CreateMutexW,
// a launched process). The file-style calls (CreateFileW, FindFirstFileExW,
// CreateToolhelp32Snapshot) fail with INVALID_HANDLE_VALUE instead, which an
// owner would take for a handle and close: their result is checked against
// it before an owner takes it.
struct KernelHandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using KernelHandle = std::unique_ptr<void, KernelHandleCloser>;

struct ServiceHandleCloser {
  void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
using ServiceHandle =
    std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceHandleCloser>;

// For what the system allocates with LocalAlloc, such as
// ConvertSidToStringSidW's string (LocalMemory<wchar_t>) and
// CommandLineToArgvW's array (LocalMemory<wchar_t*[]>).
struct LocalMemoryFreer {
  void operator()(void* memory) const { LocalFree(memory); }
};
template <typename T>
using LocalMemory = std::unique_ptr<T, LocalMemoryFreer>;

// For what the shell returns from CoTaskMemAlloc, such as a known folder.
struct CoTaskMemoryFreer {
  void operator()(void* memory) const { CoTaskMemFree(memory); }
};
using CoTaskString = std::unique_ptr<wchar_t, CoTaskMemoryFreer>;

// Enters a single-threaded apartment for its lifetime when the thread has no
// apartment yet; leaves an existing apartment of either kind untouched.
class ScopedComApartment {
 public:
  ScopedComApartment()
      : entered_(SUCCEEDED(CoInitializeEx(
            nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ScopedComApartment() {
    if (entered_) CoUninitialize();
  }
  ScopedComApartment(const ScopedComApartment&) = delete;
  ScopedComApartment& operator=(const ScopedComApartment&) = delete;

 private:
  const bool entered_;
};

}  // namespace devozore

#endif  // BASE_WIN_SCOPED_HANDLES_H_
