#include "platform/async/MainThread.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace quorvel::async {

void postToMain(QObject* context, std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // Posted to the application object so it always runs on the main thread; the context is
    // only a liveness check.
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    QMetaObject::invokeMethod(
        app,
        [guard, hasContext, fn = std::move(fn)] {
            if (hasContext && !guard) return;
            fn();
        },
        Qt::QueuedConnection);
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
