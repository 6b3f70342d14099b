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

// Main thread, for tests and shutdown: pumps the Qt event loop until pred() holds or the timeout
// passes; returns pred().
bool runEventLoopUntil(std::function<bool()> pred,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace quorvel::async
