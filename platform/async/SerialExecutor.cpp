/*
 * Runs queued jobs one after another on a single thread. The queue and the stop flag share one
 * mutex: enqueue appends and wakes the thread, which takes the oldest job and runs it with the
 * mutex released. Destruction raises the flag, and the thread leaves once the queue is empty.
 */
#include "platform/async/SerialExecutor.hpp"

#include <pthread.h>

#include <QtGlobal>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/async/BackgroundPriority.hpp"

namespace quorvel::async {

struct SerialExecutor::Worker {
    std::string name;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
    std::thread thread;

    // Executor thread: runs jobs until stopped and the queue is empty.
    void loop(bool lowPriority) {
        // Linux refuses thread names over 15 bytes, so longer ones are cut; "library-writer" has
        // 14 and stays whole.
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        if (lowPriority) lowerCurrentThreadPriority();
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !queue.empty(); });
                // An empty queue here means stopping; while jobs are left, the loop goes on even
                // with the flag set.
                if (queue.empty()) return;
                job = std::move(queue.front());
                queue.pop_front();
            }
            try {
                // An exception leaving the thread would end the program; one thrown by a submitted
                // fn goes into its future instead.
                job();
            } catch (const std::exception& e) {
                qWarning("quorvel: job on %s failed: %s", name.c_str(), e.what());
            } catch (...) {
                qWarning("quorvel: job on %s failed", name.c_str());
            }
        }
    }
};

SerialExecutor::SerialExecutor(std::string name, bool lowPriority) : worker_(std::make_unique<Worker>()) {
    worker_->name = std::move(name);
    // Started after the name is set, since loop reads it without the lock.
    worker_->thread = std::thread([worker = worker_.get(), lowPriority] { worker->loop(lowPriority); });
}

SerialExecutor::~SerialExecutor() {
    {
        std::lock_guard lock(worker_->mutex);
        worker_->stopping = true;
    }
    worker_->wake.notify_one();
    worker_->thread.join();
}

const std::string& SerialExecutor::name() const noexcept { return worker_->name; }

bool SerialExecutor::isCurrent() const noexcept {
    return std::this_thread::get_id() == worker_->thread.get_id();
}

void SerialExecutor::enqueue(std::function<void()> job) {
    {
        std::lock_guard lock(worker_->mutex);
        worker_->queue.push_back(std::move(job));
    }
    worker_->wake.notify_one();
}

}  // namespace quorvel::async
