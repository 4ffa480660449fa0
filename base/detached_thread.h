// StartDetachedThread: the one way this project starts a thread that nobody
// joins. On Windows it creates the thread with _beginthreadex and closes the
// handle at once; elsewhere it detaches a std::thread.
//
// A detached std::thread is not used on Windows because the MinGW-w64 thread
// library can hand a finished thread's record back to its pool on detach()
// while that thread's exit path still points at it; under load the next
// thread then runs no body, or two threads run one body.
#ifndef BASE_DETACHED_THREAD_H_
#define BASE_DETACHED_THREAD_H_

#include <functional>

namespace devozore {

// Runs `body` once on a new thread with the default stack size and returns
// without waiting for it. Any thread may call it. The new thread owns `body`
// and destroys it when the body returns. An exception escaping `body` ends
// the process (std::terminate), as it would on a std::thread.
// Throws std::system_error only when no thread was started: `body` has then
// not run, never will, and has been destroyed.
void StartDetachedThread(std::function<void()> body);

}  // namespace devozore

#endif  // BASE_DETACHED_THREAD_H_
