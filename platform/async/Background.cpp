#include "platform/async/Background.hpp"

#include <QThreadPool>
#include <QtGlobal>
#include <algorithm>

#include "platform/async/BackgroundPriority.hpp"
#include "platform/async/HandOffQueue.hpp"
#include "platform/cpu/AllowedCpus.hpp"

namespace quorvel::async {
namespace {

struct Pool {
    // Declared first so that it goes last: the threads finish their jobs before it is gone.
    detail::HandOffQueue jobs;
    QThreadPool threads;
};

Pool& poolFor(Priority priority) {
    // Function-local statics: each pool waits for its running jobs when the program ends.
    static Pool userInitiated;
    static Pool utility;
    static const bool configured = [] {
        // The CPUs the process may use (affinity mask, cgroup limit), not the machine's.
        const int cores = cpu::usableCpus();
        userInitiated.threads.setMaxThreadCount(std::max(2, cores));
        utility.threads.setMaxThreadCount(std::max(1, cores / 2));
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

// What a pool thread runs: the oldest waiting job of its pool. Plain functions, so that nothing
// of the job passes through Qt's hands.
void runNextUserInitiated() { poolFor(Priority::userInitiated).jobs.pop()(); }

void runNextUtility() {
    lowerThisThreadOnce();
    poolFor(Priority::utility).jobs.pop()();
}

}  // namespace

namespace detail {

void startInPool(Priority priority, std::function<void()> job) {
    Pool& pool = poolFor(priority);
    pool.jobs.push(std::move(job));
    pool.threads.start(priority == Priority::utility ? &runNextUtility : &runNextUserInitiated);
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
