#include "base/detached_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace devozore {
namespace {

// Keeps every core busy until destroyed; its threads are joined.
class BusyCores {
 public:
  BusyCores() {
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i) {
      spinners_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
    }
  }
  ~BusyCores() {
    stop_ = true;
    for (std::thread& spinner : spinners_) spinner.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> spinners_;
};

// What the bodies of one test share; it outlives every body.
struct Tally {
  explicit Tally(int bodies) : runs(bodies) {}
  std::vector<int> runs;  // how often each body ran
  int finished = 0;
  std::mutex mutex;
  std::condition_variable changed;
};

// Short bodies started back to back while the cores are busy: the thread
// that starts a body is often still returning from the start when the body
// ends. Every body must run exactly once. A lost body shows as a wait that
// ends at the limit, which is only there to turn a hang into a failure.
TEST(DetachedThreadTest, EveryShortBodyRunsExactlyOnceUnderLoad) {
  constexpr int kBodies = 3000;
  auto tally = std::make_shared<Tally>(kBodies);
  {
    const BusyCores busy;
    for (int i = 0; i < kBodies; ++i) {
      StartDetachedThread([tally, i] {
        std::lock_guard<std::mutex> lock(tally->mutex);
        ++tally->runs[i];
        ++tally->finished;
        tally->changed.notify_all();
      });
    }
    std::unique_lock<std::mutex> lock(tally->mutex);
    tally->changed.wait_for(lock, std::chrono::seconds(120),
                            [&] { return tally->finished >= kBodies; });
  }
  std::lock_guard<std::mutex> lock(tally->mutex);
  EXPECT_EQ(tally->finished, kBodies);
  for (int i = 0; i < kBodies; ++i) {
    ASSERT_EQ(tally->runs[i], 1) << "body " << i;
  }
}

// The new thread owns the body: what the body holds is destroyed once it has
// run, on that thread, and not kept by the caller.
TEST(DetachedThreadTest, TheBodyIsDestroyedAfterItRan) {
  struct Probe {
    std::mutex mutex;
    std::condition_variable changed;
    bool ran = false;
    bool destroyed = false;
  };
  // Tells the probe when the body, and with it this token, is destroyed.
  struct Token {
    explicit Token(std::shared_ptr<Probe> p) : probe(std::move(p)) {}
    ~Token() {
      std::lock_guard<std::mutex> lock(probe->mutex);
      probe->destroyed = true;
      probe->changed.notify_all();
    }
    std::shared_ptr<Probe> probe;
  };
  auto probe = std::make_shared<Probe>();
  auto token = std::make_shared<Token>(probe);
  StartDetachedThread([token] {
    std::lock_guard<std::mutex> lock(token->probe->mutex);
    token->probe->ran = true;
    token->probe->changed.notify_all();
  });
  token.reset();
  std::unique_lock<std::mutex> lock(probe->mutex);
  EXPECT_TRUE(probe->changed.wait_for(lock, std::chrono::seconds(60), [&] {
    return probe->ran && probe->destroyed;
  }));
}

}  // namespace
}  // namespace devozore
