// One received HTTP request and its line in the request log: the log holds
// one JSON object per line, so a test or a person can read back exactly what
// the stand-in was sent. Plain C++, no Windows calls.
#ifndef DEVOZORE_STANDINS_SERVICE_REQUEST_RECORD_H_
#define DEVOZORE_STANDINS_SERVICE_REQUEST_RECORD_H_

#include <string>
#include <utility>
#include <vector>

namespace devozore_service {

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

// Returns `text` as the inside of a JSON string: quote, backslash and every
// control byte escaped (\b \f \n \r \t or \u00XX, DEL as \u007f); well-formed
// UTF-8 sequences pass through; each byte that is not part of one becomes
// \ufffd (the record's "raw_hex" keeps the exact bytes). Never fails.
std::string EscapeJson(const std::string& text);

// Lower-case hex of every byte of `bytes`, two digits each.
std::string ToHex(const std::string& bytes);

// The record as one JSON object without a line end. Fields, in this order:
// "seq", "request_line", "method", "target", "version", "headers" (a list of
// [name, value] pairs), "body", "raw_hex", "answer".
std::string FormatRecord(long long seq, const RequestRecord& record);

}  // namespace devozore_service

#endif  // DEVOZORE_STANDINS_SERVICE_REQUEST_RECORD_H_
