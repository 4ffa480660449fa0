/*
 * Start binds the loopback listener and starts AcceptLoop, which polls every 100 ms and hands each
 * accepted socket to a detached thread that runs Serve and then EndConnection. The connection
 * count, the log sequence and the log file are shared under mutex_, and changed_ wakes Stop and
 * Pause. Stop sets stopping_, joins the accept thread, then waits for the count to reach zero.
 * Serve reads one request, refuses it early or asks behaviour_ how to answer, logs it through
 * Append and replies.
 */
#include "request_server.h"

#include <ws2tcpip.h>
// The security headers below need windows.h, which Winsock includes.
#include <aclapi.h>
#include <sddl.h>

#include <chrono>
#include <cstdio>
#include <system_error>
#include <utility>

#include "base/detached_thread.h"
#include "base/win/scoped_handles.h"
#include "standins/common/files.h"
#include "standins/common/text.h"

namespace standin {
namespace {

// kPollMs bounds how long any loop runs without checking stopping_, which is how Stop ends threads
// within about 100 ms.
constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxBody = 16 * 1024 * 1024;
constexpr long kPollMs = 100;

// Waits up to kPollMs for `socket` to become readable: 1 readable, 0 not
// yet, -1 error.
int WaitReadable(SOCKET socket) {
  // Winsock ignores select's first argument. The timeout is in microseconds: 100 ms becomes {0,
  // 100000}.
  fd_set set;
  FD_ZERO(&set);
  FD_SET(socket, &set);
  timeval timeout{0, kPollMs * 1000};
  return select(0, &set, nullptr, nullptr, &timeout);
}

// ASCII-only lowercasing, so header names match without regard to case: "Content-Length" and
// "CONTENT-LENGTH" both become "content-length".
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Splits the head (without its final empty line) into the record's request
// line and headers. A line without a colon is kept as a header with an empty
// value.
void ParseHead(const std::string& head, RequestRecord* record) {
  // begin moves to end + 2, so after the last line it passes head.size() and the loop ends. An
  // empty head still runs once, giving an empty request line.
  size_t begin = 0;
  bool first = true;
  while (begin <= head.size()) {
    size_t end = head.find("\r\n", begin);
    if (end == std::string::npos) end = head.size();
    const std::string line = head.substr(begin, end - begin);
    begin = end + 2;
    if (first) {
      first = false;
      record->request_line = line;
      // "POST /start HTTP/1.1" gives method "POST", target "/start" and version "HTTP/1.1". A line
      // without a space leaves target and version empty, and "GET /x" leaves only the version
      // empty.
      const size_t space1 = line.find(' ');
      const size_t space2 =
          space1 == std::string::npos ? space1 : line.find(' ', space1 + 1);
      record->method = line.substr(0, space1);
      if (space1 != std::string::npos) {
        record->target = line.substr(space1 + 1, space2 == std::string::npos
                                                     ? std::string::npos
                                                     : space2 - space1 - 1);
      }
      if (space2 != std::string::npos)
        record->version = line.substr(space2 + 1);
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
      record->headers.emplace_back(line, "");
    } else {
      // The split is at the first colon, so "Host: a:1" gives name "Host" and value "a:1". Only
      // the value loses its surrounding spaces and tabs.
      record->headers.emplace_back(line.substr(0, colon),
                                   Trim(line.substr(colon + 1), " \t"));
    }
  }
}

// Unlisted codes get "Status", so every status line has a non-empty reason phrase.
const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Content Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Default routing matches the target exactly. Anything but "/start" or "/stop" is 404 whatever the
// method (so "/start?x" is 404), and a known target without POST is 405.
int RouteStatus(const RequestRecord& record) {
  if (record.target != "/start" && record.target != "/stop") return 404;
  return record.method == "POST" ? 200 : 405;
}

// For 200, the body says "started" only for "/start" and "stopped" for any other target.
// Content-Length counts the body, for example 20 for {"result":"started"}.
std::string Response(int status, const std::string& target) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " +
                     Reason(status) + "\r\nConnection: close\r\n";
  // 1xx, 204 and 304 answers carry no body.
  if (status < 200 || status == 204 || status == 304) return head + "\r\n";
  std::string body;
  if (status == 200) {
    body = target == "/start" ? "{\"result\":\"started\"}"
                              : "{\"result\":\"stopped\"}";
  } else {
    body = "{\"error\":" + std::to_string(status) + "}";
  }
  return head + "Content-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Creates the file at `path` when it is missing and, new or not, makes it
// readable and writable by SYSTEM and administrators only, whatever its
// folder hands down. False when the file cannot be opened or its access
// cannot be set.
bool ProtectLog(const std::wstring& path) {
  PSECURITY_DESCRIPTOR raw_descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
          L"D:P(A;;FA;;;SY)(A;;FA;;;BA)", SDDL_REVISION_1, &raw_descriptor,
          nullptr)) {
    return false;
  }
  const devozore::LocalMemory<void> descriptor(raw_descriptor);
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  // dacl points into the descriptor's memory, so descriptor must stay alive until SetSecurityInfo
  // has used it.
  if (!GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl,
                                 &defaulted) ||
      !present) {
    return false;
  }
  // These attributes take effect only when OPEN_ALWAYS creates the file. The handle asks only for
  // READ_CONTROL and WRITE_DAC because only the access list is changed here.
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
  const HANDLE opened =
      CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return false;
  const devozore::KernelHandle file(opened);
  // An existing file keeps the access it was created with: set it again.
  return SetSecurityInfo(
             file.get(), SE_FILE_OBJECT,
             DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
             nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
}

}  // namespace

RequestServer::RequestServer(std::function<Behaviour()> behaviour,
                             std::wstring log_path, LogPolicy log_policy)
    : behaviour_(std::move(behaviour)),
      log_path_(std::move(log_path)),
      log_policy_(log_policy) {}

RequestServer::~RequestServer() { Stop(); }

// listener_ is set only after bind and listen succeed, so a failed Start leaves no listener and no
// accept thread.
int RequestServer::Start(int port) {
  Socket listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (!listener.valid()) return WSAGetLastError();
  const sockaddr_in address = LoopbackAddress(port);
  if (bind(listener.get(), reinterpret_cast<const sockaddr*>(&address),
           sizeof address) != 0 ||
      listen(listener.get(), SOMAXCONN) != 0) {
    return WSAGetLastError();
  }
  listener_ = std::move(listener);
  accept_thread_ = std::thread([this] { AcceptLoop(); });
  return 0;
}

// The order matters. Joining the accept thread first means no connection can be counted after the
// wait below starts. notify_all wakes any Pause, so delayed answers end early. A second call finds
// the thread unjoinable and the count already at zero.
void RequestServer::Stop() {
  stopping_ = true;
  changed_.notify_all();
  if (accept_thread_.joinable()) accept_thread_.join();
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return connections_ == 0; });
  listener_.Reset();
}

// A select error ends the loop, and a failed accept is skipped. The count goes up before the
// thread starts, so Stop cannot see zero while a connection is about to begin.
void RequestServer::AcceptLoop() {
  while (!stopping_) {
    const int ready = WaitReadable(listener_.get());
    if (ready < 0) return;
    if (ready == 0) continue;
    const SOCKET accepted = accept(listener_.get(), nullptr, nullptr);
    if (accepted == INVALID_SOCKET) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++connections_;
    }
    // Detached; Stop waits for the count of running connections to reach 0.
    try {
      devozore::StartDetachedThread([this, accepted] {
        Serve(accepted);
        EndConnection();
      });
    } catch (const std::system_error&) {
      // No thread: the connection is refused by closing it here.
      closesocket(accepted);
      EndConnection();
    }
  }
}

void RequestServer::EndConnection() {
  std::lock_guard<std::mutex> lock(mutex_);
  --connections_;
  changed_.notify_all();
}

// early_status holds 501 for any Transfer-Encoding header, 400 for a malformed Content-Length, 413
// for one over kMaxBody, 431 for a head over kMaxHead, and -1 when the peer ended the request
// early.
void RequestServer::Serve(SOCKET accepted) {
  const Socket connection(accepted);
  std::string received;
  size_t head_end = std::string::npos;
  size_t body_length = 0;
  RequestRecord record;
  int early_status = 0;  // set when the request is refused before its body
  // Read the head, then as many body bytes as Content-Length names.
  while (!stopping_) {
    if (head_end == std::string::npos) {
      head_end = received.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        ParseHead(received.substr(0, head_end), &record);
        for (const auto& [name, value] : record.headers) {
          const std::string key = Lower(name);
          if (key == "transfer-encoding") early_status = 501;
          if (key != "content-length") continue;
          // At most 9 digits keeps stoul from overflowing. "+5", "" or "5x" gives 400, and
          // 20000000 gives 413 because it is over 16777216. With several Content-Length headers
          // the last valid one sets the length, and any invalid one sets 400.
          const bool digits =
              !value.empty() && value.size() <= 9 &&
              value.find_first_not_of("0123456789") == std::string::npos;
          if (!digits) {
            early_status = 400;
          } else {
            body_length = std::stoul(value);
            if (body_length > kMaxBody) early_status = 413;
          }
        }
        if (early_status != 0) break;
      } else if (received.size() > kMaxHead) {
        early_status = 431;
        break;
      }
    }
    // The request is whole once head_end + 4 + body_length bytes have arrived. For head_end 40 and
    // length 7, that is 51 bytes.
    if (head_end != std::string::npos &&
        received.size() >= head_end + 4 + body_length) {
      break;
    }
    const int ready = WaitReadable(connection.get());
    // A select error drops the connection without a log record.
    if (ready < 0) return;
    if (ready == 0) continue;
    char chunk[8192];
    const int n = recv(connection.get(), chunk, sizeof chunk, 0);
    if (n <= 0) {
      // The peer closed or failed before a whole request arrived; a partial
      // request is still worth a record.
      if (received.empty()) return;
      early_status = -1;
      break;
    }
    received.append(chunk, static_cast<size_t>(n));
  }
  // A request cut short by Stop is neither logged nor answered.
  if (stopping_) return;

  // With no blank line seen, whatever arrived is parsed as the head, so a partial request still
  // shows its request line.
  if (head_end == std::string::npos) ParseHead(received, &record);
  // The loop exits with early_status 0 only through the completeness check, so head_end is set
  // here. Bytes past the request are left out of raw.
  if (early_status == 0) {
    record.raw = received.substr(0, head_end + 4 + body_length);
    record.body = received.substr(head_end + 4, body_length);
  } else {
    // A refused or incomplete request keeps every byte received, and its body stays empty.
    record.raw = received;
  }

  if (early_status == -1) {
    record.answer = "incomplete";
    Append(&record);
    return;
  }
  if (early_status != 0) {
    record.answer = std::to_string(early_status);
    Append(&record);
    SendAll(connection.get(), Response(early_status, record.target));
    return;
  }

  // behaviour_ is read once per request, and only after the request is whole, so a change made
  // between requests takes effect on the next one.
  const Behaviour behaviour = behaviour_();
  switch (behaviour.mode) {
    case AnswerMode::kClose:
      record.answer = "close";
      Append(&record);
      return;
    case AnswerMode::kHang: {
      record.answer = "hang";
      Append(&record);
      // Hold the connection until the peer gives up or the server stops.
      char sink[512];
      // Anything the peer sends is discarded. The loop ends only when the peer closes, when select
      // fails, or when Stop runs.
      while (!stopping_) {
        const int ready = WaitReadable(connection.get());
        if (ready < 0) return;
        if (ready > 0 && recv(connection.get(), sink, sizeof sink, 0) <= 0) {
          return;
        }
      }
      return;
    }
    case AnswerMode::kAnswer:
      break;
  }
  // A delayed answer that Stop interrupts is neither logged nor sent.
  if (!Pause(behaviour.delay_ms)) return;
  // A Behaviour status of 0 means the default routing decides.
  const int status =
      behaviour.status != 0 ? behaviour.status : RouteStatus(record);
  record.answer = std::to_string(status);
  Append(&record);
  SendAll(connection.get(), Response(status, record.target));
  // Let the peer read the answer before the close: wait for its own close.
  shutdown(connection.get(), SD_SEND);
  // At most 20 polls of 100 ms, so about 2 s before the connection is closed anyway.
  char sink[512];
  for (int i = 0; i < 20 && !stopping_; ++i) {
    const int ready = WaitReadable(connection.get());
    if (ready < 0) return;
    if (ready > 0 && recv(connection.get(), sink, sizeof sink, 0) <= 0) return;
  }
}

// wait_for returns true when stopping_ turned true, so Pause returns false then. With ms 0 it
// returns at once, true unless stopping. The mutex is released while it waits.
bool RequestServer::Pause(long long ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !changed_.wait_for(lock, std::chrono::milliseconds(ms),
                            [this] { return stopping_.load(); });
}

// For kService, raw is cut back to the head and the body is cleared before logging. With no blank
// line, raw becomes empty and "raw_hex" is "". Protection is retried on each Append until it
// succeeds; until then records are dropped without using up a sequence number. The lock keeps
// lines whole and numbered in the order written. Binary append mode keeps "\n" from becoming CRLF.
void RequestServer::Append(RequestRecord* record) {
  if (log_policy_ == LogPolicy::kService) {
    const size_t head_end = record->raw.find("\r\n\r\n");
    record->raw.resize(head_end == std::string::npos ? 0 : head_end + 4);
    record->body.clear();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (log_policy_ == LogPolicy::kService && !log_protected_) {
    log_protected_ = ProtectLog(log_path_);
    if (!log_protected_) return;
  }
  const std::string line = FormatRecord(next_seq_++, *record) + "\n";
  const File file(_wfopen(log_path_.c_str(), L"ab"));
  if (!file) return;
  std::fwrite(line.data(), 1, line.size(), file.get());
}

}  // namespace standin
