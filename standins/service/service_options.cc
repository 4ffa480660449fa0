/*
 * Turns command-line flags and control-file text into ServiceOptions and Behaviour. ParseFlags
 * handles port and paths itself and hands every other key to ApplyBehaviourKey, which
 * ApplyControlText also calls for each line, so both sources share the same behaviour keys and
 * ranges. A bad flag fails the whole parse; a bad control line is skipped.
 */
#include "service_options.h"

#include <cstdlib>

#include "standins/common/text.h"

namespace standin {
namespace {

// Parses a whole decimal number in [min, max].
bool ParseNumber(const std::string& text, long long min, long long max,
                 long long* value) {
  // Eighteen digits at most keeps strtoll inside long long, so no overflow is possible.
  if (text.empty() || text.size() > 18) return false;
  for (const char c : text) {
    // This also refuses signs, so "-1" and "+5" fail instead of being parsed.
    if (c < '0' || c > '9') return false;
  }
  // Leading zeros are accepted: "007" gives 7.
  const long long parsed = std::strtoll(text.c_str(), nullptr, 10);
  if (parsed < min || parsed > max) return false;
  *value = parsed;
  return true;
}

bool ParseMode(const std::string& text, AnswerMode* mode) {
  if (text == "answer") {
    *mode = AnswerMode::kAnswer;
  } else if (text == "hang") {
    *mode = AnswerMode::kHang;
  } else if (text == "close") {
    *mode = AnswerMode::kClose;
  } else {
    return false;
  }
  return true;
}

// One day: 24 × 3600 × 1000 = 86,400,000 ms.
constexpr long long kMaxDelayMs = 24LL * 3600 * 1000;

// Applies one behaviour key; false when the key is unknown or the value bad.
bool ApplyBehaviourKey(const std::string& key, const std::string& value,
                       Behaviour* behaviour) {
  long long number = 0;
  if (key == "status") {
    // A status must have exactly three digits.
    if (!ParseNumber(value, 100, 999, &number)) return false;
    behaviour->status = static_cast<int>(number);
  } else if (key == "delay-ms") {
    if (!ParseNumber(value, 0, kMaxDelayMs, &number)) return false;
    behaviour->delay_ms = number;
  } else if (key == "start-delay-ms") {
    if (!ParseNumber(value, 0, kMaxDelayMs, &number)) return false;
    behaviour->start_delay_ms = number;
  } else if (key == "stop-delay-ms") {
    if (!ParseNumber(value, 0, kMaxDelayMs, &number)) return false;
    behaviour->stop_delay_ms = number;
  } else if (key == "mode") {
    // ParseMode writes only on a match, so an unknown mode leaves the earlier mode in place.
    return ParseMode(value, &behaviour->mode);
  } else {
    return false;
  }
  return true;
}

// What surrounds a control file's keys and values.
constexpr char kSpaces[] = " \t\r\n";

}  // namespace

bool ParseFlags(const std::vector<std::string>& args, ServiceOptions* options,
                std::string* error) {
  for (const std::string& arg : args) {
    // Only this exact form counts; "--console=1" yields key "console", which ApplyBehaviourKey
    // refuses.
    if (arg == "--console") {
      options->console = true;
      continue;
    }
    const size_t equals = arg.find('=');
    // A bare word such as "console", or a flag with no '=' such as "--status", is refused here.
    if (arg.compare(0, 2, "--") != 0 || equals == std::string::npos) {
      *error = "unknown flag: " + arg;
      return false;
    }
    // For "--port=6001", equals is 6, so key is "port" and value is "6001".
    const std::string key = arg.substr(2, equals - 2);
    const std::string value = arg.substr(equals + 1);
    long long port = 0;
    // A flag given twice keeps its last value.
    if (key == "port") {
      if (!ParseNumber(value, 1, 65535, &port)) {
        *error = "bad value: " + arg;
        return false;
      }
      options->port = static_cast<int>(port);
    } else if (key == "log") {
      options->log_path = value;
    } else if (key == "control") {
      options->control_path = value;
    } else if (key == "ready-file") {
      options->ready_path = value;
    } else if (!ApplyBehaviourKey(key, value, &options->behaviour)) {
      *error = "unknown flag or bad value: " + arg;
      return false;
    }
  }
  return true;
}

void ApplyControlText(const std::string& text, Behaviour* behaviour) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    // Trimming removes the '\r' of CRLF lines and spaces around the text, so "status = 503\r"
    // still matches below.
    const std::string line = Trim(text.substr(begin, end - begin), kSpaces);
    // For a last line with no '\n', end is text.size(), so begin passes it and the loop stops.
    begin = end + 1;
    if (line.empty() || line[0] == '#') continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    // The result is dropped: an unknown key or bad value leaves that field unchanged.
    ApplyBehaviourKey(Trim(line.substr(0, equals), kSpaces),
                      Trim(line.substr(equals + 1), kSpaces), behaviour);
  }
}

}  // namespace standin
