// One event line of the test-driver protocol (README.md, "Test-driver
// protocol"): a flat JSON object written field by field, with the "event"
// field first. Strings are escaped so that any bytes the host hands over
// (arguments, titles) give valid JSON text.
#ifndef STANDINS_ENGINE_JSON_LINE_H_
#define STANDINS_ENGINE_JSON_LINE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

class JsonLine {
 public:
  // Starts the object with "event": `event`. Any thread; not shared.
  explicit JsonLine(const std::string& event);

  JsonLine& Str(const char* key, const std::string& value);
  JsonLine& Int(const char* key, int64_t value);
  JsonLine& Bool(const char* key, bool value);
  JsonLine& StrList(const char* key, const std::vector<std::string>& values);

  // The finished object followed by "\n".
  std::string Finish() const;

 private:
  void Key(const char* key);

  std::string text_;
};

// `value` as a JSON string literal, quotes included. Control characters are
// escaped (backspace and form feed as "\u0008" and "\u000c"); bytes that are
// not valid UTF-8 become U+FFFD so the line stays valid JSON.
std::string JsonQuote(const std::string& value);

}  // namespace standin

#endif  // STANDINS_ENGINE_JSON_LINE_H_
