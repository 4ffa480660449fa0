// One received HTTP request and its line in the request log: the log holds
// one JSON object per line, so a test or a person can read back exactly what
// the stand-in was sent. Plain C++, no Windows calls.
#ifndef DEVOZORE_STANDINS_SERVICE_REQUEST_RECORD_H_
#define DEVOZORE_STANDINS_SERVICE_REQUEST_RECORD_H_

#include <string>
#include <utility>
#include <vector>

namespace standin {

// A request as it arrived: the raw bytes and the pieces parsed from them.
struct RequestRecord {
  std::string request_line;  // without its line end
  std::string method;
  std::string target;
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;  // arrival order
  std::string body;
  std::string raw;     // every byte received for this request, head and body
  std::string answer;  // what the stand-in did: "200", "close", "hang", ...
};

// The record as one JSON object without a line end. Fields, in this order:
// "seq", "request_line", "method", "target", "version", "headers" (a list of
// [name, value] pairs), "body", "raw_hex", "answer". Strings are escaped as
// EscapeJson does with the short "\b" and "\f"; bytes that are not
// UTF-8 show as "\ufffd" there, and "raw_hex" keeps the exact bytes.
std::string FormatRecord(long long seq, const RequestRecord& record);

}  // namespace standin

#endif  // DEVOZORE_STANDINS_SERVICE_REQUEST_RECORD_H_
