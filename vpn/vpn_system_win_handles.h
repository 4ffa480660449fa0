// Sole owners of the Windows handles that the VPN control's edge opens: an
// HINTERNET (WinHttpCloseHandle, bound from the system folder), an SC_HANDLE
// (CloseServiceHandle), a kernel HANDLE (CloseHandle), a string the shell
// allocated (CoTaskMemFree), and a COM apartment entered on the current thread.
// Declaring the owners in the order the handles are opened closes them in
// reverse order.
#ifndef VPN_VPN_SYSTEM_WIN_HANDLES_H_
#define VPN_VPN_SYSTEM_WIN_HANDLES_H_

#include <windows.h>
// The headers below need windows.h before them.
#include <objbase.h>
#include <winsvc.h>

#include <memory>
#include <type_traits>

#include "vpn/winhttp_functions.h"

namespace devozore {

// Only WinHTTP's own functions return such a handle, so WinHttp() is bound
// whenever one exists.
struct InternetHandleCloser {
  void operator()(HINTERNET handle) const { WinHttp()->close_handle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetHandleCloser>;

struct ServiceHandleCloser {
  void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
using ServiceHandle =
    std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceHandleCloser>;

struct KernelHandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using KernelHandle = std::unique_ptr<void, KernelHandleCloser>;

struct CoTaskMemFreer {
  void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};
using CoTaskString = std::unique_ptr<wchar_t, CoTaskMemFreer>;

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

#endif  // VPN_VPN_SYSTEM_WIN_HANDLES_H_
