#pragma once

#include <chrono>
#include <functional>

class QObject;

namespace quorvel::async {

// Any thread: runs fn later on the main thread (the QCoreApplication's thread), unless `context`
// has been destroyed by then. A null context means no such condition.
void postToMain(QObject* context, std::function<void()> fn);

// Whether the calling thread is the main thread.
bool isMainThread();

// Reports a main-thread-only call from another thread and aborts: such a call is a race that may
// corrupt state silently, so checked builds stop at the first one.
[[noreturn]] void mainThreadViolation(const char* function);

// Main thread, for tests and shutdown: pumps the Qt event loop until pred() holds or the timeout
// passes; returns pred().
bool runEventLoopUntil(std::function<bool()> pred,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace quorvel::async

// Guards a main-thread-only entry point. On in every build configured with QUORVEL_THREAD_CHECKS
// (the default, and always in builds with tests); a release package may turn it off.
#if defined(QUORVEL_THREAD_CHECKS) && QUORVEL_THREAD_CHECKS
#define QUORVEL_ASSERT_MAIN_THREAD()                                                            \
    do {                                                                                        \
        if (!::quorvel::async::isMainThread()) ::quorvel::async::mainThreadViolation(__func__); \
    } while (false)
#else
#define QUORVEL_ASSERT_MAIN_THREAD() \
    do {                             \
    } while (false)
#endif
