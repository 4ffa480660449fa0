// kEventLimit: how long a test waits for an event before it calls it lost.
#ifndef UI_TESTING_EVENT_LIMIT_H_
#define UI_TESTING_EVENT_LIMIT_H_

#include <chrono>

namespace ui {
namespace testing {

// Long enough for a loaded machine, short enough to end a hung test. A limit
// that only turns a hang into a failure; no test waits it out when it passes.
inline constexpr std::chrono::seconds kEventLimit{60};

}  // namespace testing
}  // namespace ui

#endif  // UI_TESTING_EVENT_LIMIT_H_
