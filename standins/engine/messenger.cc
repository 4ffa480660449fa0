/*
 * Increments are relaxed while the decrement is acquire-release, so the thread deleting the
 * messenger sees every other holder's writes; Detach clears the engine under the callers'
 * recursive lock.
 */
#include "messenger.h"

UiDesktopMessenger::UiDesktopMessenger(UiDesktopEngine* engine)
    : engine_(engine) {}

void UiDesktopMessenger::AddRef() {
  references_.fetch_add(1, std::memory_order_relaxed);
}

void UiDesktopMessenger::Release() {
  if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void UiDesktopMessenger::Lock() { lock_.lock(); }

void UiDesktopMessenger::Unlock() { lock_.unlock(); }

void UiDesktopMessenger::Detach() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  engine_ = nullptr;
}
