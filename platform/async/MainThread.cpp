#include "platform/async/MainThread.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "platform/async/HandOffQueue.hpp"

namespace quorvel::async {

namespace {

// Never destroyed: threads may still post while the program ends.
detail::HandOffQueue& postedCalls() {
    static detail::HandOffQueue& calls = *new detail::HandOffQueue();
    return calls;
}

// What the event queue runs: the oldest posted call.
void runNextPosted() { postedCalls().pop()(); }

}  // namespace

void postToMain(QObject* context, std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // The context is only a liveness check.
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    postedCalls().push([guard, hasContext, fn = std::move(fn)] {
        if (hasContext && !guard) return;
        fn();
    });
    // Posted to the application object so it always runs on the main thread.
    QMetaObject::invokeMethod(app, &runNextPosted, Qt::QueuedConnection);
}

bool isMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void mainThreadViolation(const char* function) {
    std::fprintf(stderr, "Quorvel: %s called off the main thread\n", function);
    std::abort();
}

bool runEventLoopUntil(std::function<bool()> pred, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The ticker bounds each wait, so the deadline and pred() are checked at least every 5 ms.
    QTimer ticker;
    ticker.start(5);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

}  // namespace quorvel::async
