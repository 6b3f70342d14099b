#include "platform/async/Background.hpp"

#include <QThread>
#include <QThreadPool>
#include <QtGlobal>
#include <algorithm>

#include "platform/async/BackgroundPriority.hpp"

namespace quorvel::async {
namespace {

QThreadPool& poolFor(Priority priority) {
    // Function-local statics: each pool waits for its running jobs when the program ends.
    static QThreadPool userInitiated;
    static QThreadPool utility;
    static const bool configured = [] {
        const int cores = std::max(1, QThread::idealThreadCount());
        userInitiated.setMaxThreadCount(std::max(2, cores));
        utility.setMaxThreadCount(std::max(1, cores / 2));
        return true;
    }();
    (void)configured;
    return priority == Priority::userInitiated ? userInitiated : utility;
}

// Pool threads are reused, so each utility thread lowers itself once.
void lowerThisThreadOnce() {
    thread_local bool lowered = false;
    if (lowered) return;
    lowered = true;
    lowerCurrentThreadPriority();
}

}  // namespace

namespace detail {

void startInPool(Priority priority, std::function<void()> job) {
    poolFor(priority).start([priority, job = std::move(job)] {
        if (priority == Priority::utility) lowerThisThreadOnce();
        job();
    });
}

}  // namespace detail

void detach(Priority priority, std::function<void()> fn) {
    detail::startInPool(priority, [fn = std::move(fn)] {
        try {
            fn();
        } catch (const std::exception& e) {
            qWarning("quorvel: background job failed: %s", e.what());
        } catch (...) {
            qWarning("quorvel: background job failed");
        }
    });
}

}  // namespace quorvel::async
