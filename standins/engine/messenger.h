// The engine's messenger object behind UiDesktopMessengerRef: a reference
// count that keeps it valid for as long as anyone holds it, the engine lock,
// and a link to the engine that is cut when the engine ends. Responses from
// any thread go through it to the engine while the link holds.
#ifndef STANDINS_ENGINE_MESSENGER_H_
#define STANDINS_ENGINE_MESSENGER_H_

#include <atomic>
#include <mutex>

#include "ui/engine_api.h"

struct UiDesktopEngine;

struct UiDesktopMessenger {
 public:
  // Starts with one reference, the engine's own.
  explicit UiDesktopMessenger(UiDesktopEngine* engine);

  // Any thread. Release deletes the object with its last reference.
  void AddRef();
  void Release();

  // The engine lock; recursive, so a response given on the window thread from
  // inside a message callback may take it again. Any thread.
  void Lock();
  void Unlock();

  // Under the lock: the engine, or null once it has ended.
  UiDesktopEngine* engine() const { return engine_; }

  // Cuts the link to the engine under the lock; after it returns no thread
  // reaches the engine through this messenger. Window thread.
  void Detach();

 private:
  ~UiDesktopMessenger() = default;

  std::atomic<int> references_{1};
  std::recursive_mutex lock_;
  UiDesktopEngine* engine_;
};

#endif  // STANDINS_ENGINE_MESSENGER_H_
