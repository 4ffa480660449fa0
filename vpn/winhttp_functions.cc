#include "vpn/winhttp_functions.h"

#include "base/win/system_library.h"

namespace devozore {
namespace {

// All of them, or none.
bool BindAll(WinHttpFunctions& functions) {
  const HMODULE library = LoadSystemLibrary(L"winhttp.dll");
  functions.open = FindFunction<decltype(WinHttpOpen)>(library, "WinHttpOpen");
  functions.connect =
      FindFunction<decltype(WinHttpConnect)>(library, "WinHttpConnect");
  functions.open_request =
      FindFunction<decltype(WinHttpOpenRequest)>(library, "WinHttpOpenRequest");
  functions.set_timeouts =
      FindFunction<decltype(WinHttpSetTimeouts)>(library, "WinHttpSetTimeouts");
  functions.set_option =
      FindFunction<decltype(WinHttpSetOption)>(library, "WinHttpSetOption");
  functions.send_request =
      FindFunction<decltype(WinHttpSendRequest)>(library, "WinHttpSendRequest");
  functions.receive_response = FindFunction<decltype(WinHttpReceiveResponse)>(
      library, "WinHttpReceiveResponse");
  functions.query_headers = FindFunction<decltype(WinHttpQueryHeaders)>(
      library, "WinHttpQueryHeaders");
  functions.close_handle =
      FindFunction<decltype(WinHttpCloseHandle)>(library, "WinHttpCloseHandle");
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
  static const bool bound = BindAll(functions);
  return bound ? &functions : nullptr;
}

}  // namespace devozore
