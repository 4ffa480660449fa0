/*
 * Binds the nine WinHTTP entry points from winhttp.dll into one table for the whole process, on
 * the first WinHttp() call. The table is handed out only when every entry point was found. The
 * request code and InternetHandleCloser reach WinHTTP only through it.
 */
#include "vpn/winhttp_functions.h"

#include "base/win/system_library.h"

namespace devozore {
namespace {

// All of them, or none.
bool BindAll(WinHttpFunctions& functions) {
  const HMODULE library = LoadSystemLibrary(L"winhttp.dll");
  functions.open = DEVOZORE_FIND_FUNCTION(library, WinHttpOpen);
  functions.connect = DEVOZORE_FIND_FUNCTION(library, WinHttpConnect);
  functions.open_request = DEVOZORE_FIND_FUNCTION(library, WinHttpOpenRequest);
  functions.set_timeouts = DEVOZORE_FIND_FUNCTION(library, WinHttpSetTimeouts);
  functions.set_option = DEVOZORE_FIND_FUNCTION(library, WinHttpSetOption);
  functions.send_request = DEVOZORE_FIND_FUNCTION(library, WinHttpSendRequest);
  functions.receive_response =
      DEVOZORE_FIND_FUNCTION(library, WinHttpReceiveResponse);
  functions.query_headers =
      DEVOZORE_FIND_FUNCTION(library, WinHttpQueryHeaders);
  functions.close_handle = DEVOZORE_FIND_FUNCTION(library, WinHttpCloseHandle);
  // One missing entry point fails the whole bind. WinHttp() then hides the partly filled table, so
  // no caller ever holds a mix of bound and null pointers.
  return functions.open != nullptr && functions.connect != nullptr &&
         functions.open_request != nullptr &&
         functions.set_timeouts != nullptr && functions.set_option != nullptr &&
         functions.send_request != nullptr &&
         functions.receive_response != nullptr &&
         functions.query_headers != nullptr &&
         functions.close_handle != nullptr;
}

}  // namespace

const WinHttpFunctions* WinHttp() {
  static WinHttpFunctions functions{};
  // The static keeps the outcome of the single BindAll call, so a failed bind is not tried again
  // later in the process.
  static const bool bound = BindAll(functions);
  return bound ? &functions : nullptr;
}

}  // namespace devozore
