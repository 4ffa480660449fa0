// The connect-latency benchmark's baseline: a plain WinHTTP program that
// sends one POST to the local service for every line it is given, the same
// way the host sends one (a fresh session, connection and request, the
// status read, everything closed).
//
// post_probe --driver=PORT connects to 127.0.0.1:PORT, sends the line
// {"event":"ready"} and then reads lines
//   post PATH USER_AGENT_HEX HEADERS_HEX BODY_HEX
// (hex of UTF-8 text, "-" for empty); after each request it sends
// {"event":"posted","status":N} (0 when a step failed). With --thread each
// request is sent from a new thread (started with _beginthreadex and joined),
// as the host sends it from a worker thread of its own. With --relay as well,
// the line takes the host's whole path: a reader thread waits for it with
// select() and reads it, as the engine stand-in's reader does, and posts it
// to the main thread's window, whose message loop starts the sending thread.
// It ends when the connection closes.
#include <windows.h>
#include <winhttp.h>
#include <winsock2.h>
// After windows.h.
#include <process.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ui/testing/hex.h"

namespace {

using ui::testing::FromHex;

constexpr INTERNET_PORT kServicePort = 5431;
constexpr DWORD kReplyLimitMs = 90000;

struct Closer {
  HINTERNET handle;
  ~Closer() {
    if (handle != nullptr) WinHttpCloseHandle(handle);
  }
};

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(
      CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      wide.data(), length);
  return wide;
}

DWORD Post(const std::wstring& path, const std::wstring& user_agent,
           const std::wstring& headers, std::string body) {
  const Closer session{
      WinHttpOpen(user_agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)};
  if (session.handle == nullptr) return 0;
  const Closer connection{
      WinHttpConnect(session.handle, L"127.0.0.1", kServicePort, 0)};
  if (connection.handle == nullptr) return 0;
  const Closer request{
      WinHttpOpenRequest(connection.handle, L"POST", path.c_str(), nullptr,
                         WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0)};
  if (request.handle == nullptr) return 0;
  DWORD limit = kReplyLimitMs;
  WinHttpSetOption(request.handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT,
                   &limit, sizeof limit);
  const DWORD length = static_cast<DWORD>(body.size());
  if (!WinHttpSendRequest(request.handle, headers.c_str(),
                          static_cast<DWORD>(headers.size()),
                          body.empty() ? WINHTTP_NO_REQUEST_DATA : body.data(),
                          length, length, 0) ||
      !WinHttpReceiveResponse(request.handle, nullptr)) {
    return 0;
  }
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(
          request.handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
          WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
          WINHTTP_NO_HEADER_INDEX)) {
    return 0;
  }
  return status;
}

struct PostJob {
  std::wstring path, user_agent, headers;
  std::string body;
  DWORD status = 0;
};

unsigned __stdcall RunPost(void* parameter) {
  PostJob& job = *static_cast<PostJob*>(parameter);
  job.status = Post(job.path, job.user_agent, job.headers, job.body);
  return 0;
}

bool g_on_thread = false;

constexpr UINT kLineMessage = WM_APP + 1;
constexpr UINT kEndMessage = WM_APP + 2;

void SendLine(SOCKET link, const std::string& line) {
  send(link, line.data(), static_cast<int>(line.size()), 0);
}

// Runs one "post" line; other lines are ignored.
void Handle(SOCKET link, const std::string& line) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start <= line.size()) {
    const size_t end = line.find(' ', start);
    words.push_back(line.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (words.size() != 5 || words[0] != "post") return;
  PostJob job{Wide(words[1]), Wide(FromHex(words[2])), Wide(FromHex(words[3])),
              FromHex(words[4])};
  if (!g_on_thread) {
    RunPost(&job);
  } else {
    const HANDLE thread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, RunPost, &job, 0, nullptr));
    if (thread != nullptr) {
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    }
  }
  SendLine(link, "{\"event\":\"posted\",\"status\":" +
                     std::to_string(job.status) + "}\n");
}

// Splits what arrives on `link` into lines and hands each to `on_line`,
// until the connection closes.
template <typename OnLine>
void ReadLines(SOCKET link, bool wait_with_select, OnLine on_line) {
  std::string buffer;
  char chunk[65536];
  for (;;) {
    if (wait_with_select) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(link, &readable);
      if (select(0, &readable, nullptr, nullptr, nullptr) <= 0) break;
    }
    const int received = recv(link, chunk, sizeof chunk, 0);
    if (received <= 0) break;
    buffer.append(chunk, static_cast<size_t>(received));
    size_t end;
    while ((end = buffer.find('\n')) != std::string::npos) {
      on_line(buffer.substr(0, end));
      buffer.erase(0, end + 1);
    }
  }
}

struct Relay {
  SOCKET link;
  HWND window;
};

unsigned __stdcall RelayLines(void* parameter) {
  const Relay& relay = *static_cast<Relay*>(parameter);
  ReadLines(relay.link, true, [&relay](const std::string& line) {
    PostMessageW(relay.window, kLineMessage, 0,
                 reinterpret_cast<LPARAM>(new std::string(line)));
  });
  PostMessageW(relay.window, kEndMessage, 0, 0);
  return 0;
}

// The --relay loop: lines come from the reader thread as window messages.
void RunRelay(SOCKET link) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"POST_PROBE_RELAY";
  RegisterClassW(&window_class);
  Relay relay{link, CreateWindowW(window_class.lpszClassName, L"", 0, 0, 0, 0,
                                  0, HWND_MESSAGE, nullptr,
                                  window_class.hInstance, nullptr)};
  if (relay.window == nullptr) return;
  const HANDLE reader = reinterpret_cast<HANDLE>(
      _beginthreadex(nullptr, 0, RelayLines, &relay, 0, nullptr));
  if (reader == nullptr) return;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == kEndMessage) break;
    if (message.message == kLineMessage) {
      const std::unique_ptr<std::string> line(
          reinterpret_cast<std::string*>(message.lParam));
      Handle(link, *line);
    }
  }
  WaitForSingleObject(reader, INFINITE);
  CloseHandle(reader);
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  bool relay = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--driver=", 9) == 0) {
      port = std::atoi(argv[i] + 9);
    } else if (std::strcmp(argv[i], "--thread") == 0) {
      g_on_thread = true;
    } else if (std::strcmp(argv[i], "--relay") == 0) {
      g_on_thread = true;
      relay = true;
    }
  }
  if (port <= 0) return 2;
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
  const SOCKET link = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (link == INVALID_SOCKET ||
      connect(link, reinterpret_cast<sockaddr*>(&address), sizeof address) !=
          0) {
    return 1;
  }
  SendLine(link, "{\"event\":\"ready\"}\n");
  if (relay) {
    RunRelay(link);
  } else {
    ReadLines(link, false,
              [link](const std::string& line) { Handle(link, line); });
  }
  closesocket(link);
  WSACleanup();
  return 0;
}
