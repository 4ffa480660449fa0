// The WinHTTP functions the HTTP client calls, bound at run time from the
// system folder (base/win/system_library.h) rather than imported: winhttp.dll
// is not a Known DLL, so an imported copy would be looked for beside the
// program first. Each member has the type of the system's declaration. The
// owner of a WinHTTP handle is here too, for it closes through them.
#ifndef VPN_WINHTTP_FUNCTIONS_H_
#define VPN_WINHTTP_FUNCTIONS_H_

#include <windows.h>
// winhttp.h needs windows.h before it.
#include <winhttp.h>

#include <memory>

namespace devozore {

struct WinHttpFunctions {
  decltype(WinHttpOpen)* open;
  decltype(WinHttpConnect)* connect;
  decltype(WinHttpOpenRequest)* open_request;
  decltype(WinHttpSetTimeouts)* set_timeouts;
  decltype(WinHttpSetOption)* set_option;
  decltype(WinHttpSendRequest)* send_request;
  decltype(WinHttpReceiveResponse)* receive_response;
  decltype(WinHttpQueryHeaders)* query_headers;
  decltype(WinHttpCloseHandle)* close_handle;
};

// The functions, bound on the first call (any thread; concurrent first calls
// bind once) and kept for the life of the process. Null when winhttp.dll
// cannot be loaded from the system folder or lacks one of them: a request
// then fails at its first step, as one whose WinHttpOpen fails.
const WinHttpFunctions* WinHttp();

// Only WinHTTP's own functions return such a handle, so WinHttp() is bound
// whenever one exists.
struct InternetHandleCloser {
  void operator()(HINTERNET handle) const { WinHttp()->close_handle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetHandleCloser>;

}  // namespace devozore

#endif  // VPN_WINHTTP_FUNCTIONS_H_
