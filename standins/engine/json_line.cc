/*
 * Builds one event line as a growing string. The constructor opens the object with the "event"
 * field, and each setter appends a comma, the quoted key, a colon and the value. Finish returns a
 * copy with the closing brace and a newline and leaves the object unchanged, so it can be finished
 * again.
 */
#include "json_line.h"

#include "standins/common/json_escape.h"

namespace standin {

std::string JsonQuote(const std::string& value) {
  return '"' + EscapeJson(value, BackspaceFormFeed::kUnicodeEscapes) + '"';
}

JsonLine::JsonLine(const std::string& event) {
  text_ = "{\"event\":" + JsonQuote(event);
}

void JsonLine::Key(const char* key) {
  text_ += ',';
  text_ += JsonQuote(key);
  text_ += ':';
}

JsonLine& JsonLine::Str(const char* key, const std::string& value) {
  Key(key);
  text_ += JsonQuote(value);
  return *this;
}

JsonLine& JsonLine::Int(const char* key, int64_t value) {
  Key(key);
  text_ += std::to_string(value);
  return *this;
}

JsonLine& JsonLine::Bool(const char* key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
  return *this;
}

JsonLine& JsonLine::StrList(const char* key,
                            const std::vector<std::string>& values) {
  Key(key);
  text_ += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i != 0) text_ += ',';
    text_ += JsonQuote(values[i]);
  }
  text_ += ']';
  return *this;
}

std::string JsonLine::Finish() const { return text_ + "}\n"; }

}  // namespace standin
