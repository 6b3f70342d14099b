#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/async/OffMainAwaiter.hpp"

namespace quorvel::async {

// An actor's thread: operations run one at a time, in the order they were queued, on the
// executor's own thread. The destructor runs what is still queued, then joins; it must not be
// called from the executor's own thread.
class SerialExecutor {
public:
    // lowPriority runs the thread below the main thread (lowerCurrentThreadPriority): model runs
    // must not starve playback.
    explicit SerialExecutor(std::string name, bool lowPriority = false);
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // co_await from a main-thread Task: fn() runs on the executor; the task resumes on the main
    // thread with its result or exception.
    template <class F>
    auto run(F fn) {
        auto work = [fn = std::move(fn)](const CancellationToken&) mutable { return fn(); };
        return detail::OffMainAwaiter<decltype(work)>(
            std::move(work), [this](std::function<void()> job) { enqueue(std::move(job)); });
    }

    // Any thread: fn() runs on the executor; the future carries its result or exception.
    template <class F>
    auto submit(F fn) -> std::future<std::invoke_result_t<F>> {
        using R = std::invoke_result_t<F>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
        auto future = task->get_future();
        enqueue([task] { (*task)(); });
        return future;
    }

    const std::string& name() const noexcept;
    // Whether the calling thread is this executor's thread.
    bool isCurrent() const noexcept;

private:
    // Any thread.
    void enqueue(std::function<void()> job);

    struct Worker;
    std::unique_ptr<Worker> worker_;
};

}  // namespace quorvel::async
