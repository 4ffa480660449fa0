// What the service stand-in is told on its command line and in its control
// file: where it listens and logs, and how it answers (another status, late,
// never, or by closing the connection). Plain C++, no Windows calls.
#ifndef DEVOZORE_STANDINS_SERVICE_SERVICE_OPTIONS_H_
#define DEVOZORE_STANDINS_SERVICE_SERVICE_OPTIONS_H_

#include <string>
#include <vector>

namespace standin {

// How a request is answered.
enum class AnswerMode {
  kAnswer,  // status line, headers and a small body after `delay_ms`
  kHang,    // read the request, never answer; close only when the peer does
  kClose,   // read the request, close the connection without a byte
};

// The misbehaviour knobs. The control file, when present, is read again for
// every request and at service start, and overrides the command line.
struct Behaviour {
  int status = 0;  // 0: 200 for POST /start and /stop, 404/405 otherwise
  long long delay_ms = 0;
  AnswerMode mode = AnswerMode::kAnswer;
  long long start_delay_ms = 0;  // service mode: wait before RUNNING
  long long stop_delay_ms = 0;   // service mode: wait before STOPPED
};

struct ServiceOptions {
  bool console = false;
  int port = 5431;
  std::string log_path;      // UTF-8; empty: requests.jsonl beside the exe
  std::string control_path;  // UTF-8; empty: control.txt beside the exe
  std::string ready_path;    // UTF-8; console mode writes it once listening
  Behaviour behaviour;
};

// Applies the flags in `args` (program name excluded) to `options`. Returns
// false and sets `error` for an unknown flag or a bad value; flags before the
// bad one stay applied.
bool ParseFlags(const std::vector<std::string>& args, ServiceOptions* options,
                std::string* error);

// Applies the "key=value" lines of a control file's `text` to `behaviour`.
// Blank lines and lines starting with '#' are skipped; unknown keys and bad
// values are ignored, so a half-written file never stops the stand-in.
void ApplyControlText(const std::string& text, Behaviour* behaviour);

}  // namespace standin

#endif  // DEVOZORE_STANDINS_SERVICE_SERVICE_OPTIONS_H_
