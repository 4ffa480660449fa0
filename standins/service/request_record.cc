/*
 * Builds one log line as JSON text by hand, field by field in a fixed order. Each string goes
 * through the shared JSON escaper, and the raw bytes are written as hex so that nothing is lost.
 */
#include "request_record.h"

#include <cstdint>

#include "standins/common/hex.h"
#include "standins/common/json_escape.h"

namespace standin {
namespace {

// Every string field in the line goes through this overload, so the whole line uses the short \b
// and \f escapes.
std::string EscapeJson(const std::string& text) {
  return EscapeJson(text, BackspaceFormFeed::kShortEscapes);
}

// Starts with a comma because the object always opens with "seq", so each later field follows
// another one.
void AppendField(std::string* out, const char* name, const std::string& value) {
  out->append(",\"").append(name).append("\":\"");
  out->append(EscapeJson(value)).append("\"");
}

}  // namespace

std::string FormatRecord(long long seq, const RequestRecord& record) {
  std::string out = "{\"seq\":" + std::to_string(seq);
  AppendField(&out, "request_line", record.request_line);
  AppendField(&out, "method", record.method);
  AppendField(&out, "target", record.target);
  AppendField(&out, "version", record.version);
  out += ",\"headers\":[";
  // A comma goes before every pair but the first; a record with no headers gives "headers":[].
  for (size_t i = 0; i < record.headers.size(); ++i) {
    if (i > 0) out += ",";
    out += "[\"" + EscapeJson(record.headers[i].first) + "\",\"" +
           EscapeJson(record.headers[i].second) + "\"]";
  }
  out += "]";
  AppendField(&out, "body", record.body);
  out += ",\"raw_hex\":\"" +
         ToHex(reinterpret_cast<const uint8_t*>(record.raw.data()),
               record.raw.size()) +
         "\"";
  AppendField(&out, "answer", record.answer);
  out += "}";
  return out;
}

}  // namespace standin
