#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/async/Task.hpp"

namespace quorvel::async::detail {

// Result of work done off the main thread: written by the worker, read on the main thread after
// the queued resumption (the event queue orders the two).
template <class R>
struct Outcome {
    std::optional<R> value;
    std::exception_ptr error;

    R take() {
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <>
struct Outcome<void> {
    std::exception_ptr error;

    void take() {
        if (error) std::rethrow_exception(error);
    }
};

// Starts a job on some other thread; the job is copyable so thread pools can take it.
using Launcher = std::function<void(std::function<void()>)>;

// co_await inside a Task: runs work(token) through `launch`, then resumes the task on the main
// thread with the result or the work's exception. The outcome outlives the frame if the task is
// dropped while the work runs.
template <class Work>
class OffMainAwaiter {
public:
    using Result = std::invoke_result_t<Work&, const CancellationToken&>;

    OffMainAwaiter(Work work, Launcher launch)
        : work_(std::move(work)), launch_(std::move(launch)), outcome_(std::make_shared<Outcome<Result>>()) {}

    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> frame) {
        const auto& state = frame.promise().state;
        const std::uint64_t waitId = beginWait(*state, frame);
        auto job = std::make_shared<Job>(
            Job{std::move(work_), tokenOf(*state), outcome_, std::weak_ptr<TaskState>(state), waitId});
        launch_([job] { job->run(); });
    }
    Result await_resume() { return outcome_->take(); }

private:
    struct Job {
        Work work;
        CancellationToken token;
        std::shared_ptr<Outcome<Result>> outcome;
        std::weak_ptr<TaskState> state;
        std::uint64_t waitId;

        // Worker thread.
        void run() {
            try {
                if constexpr (std::is_void_v<Result>) {
                    work(token);
                } else {
                    outcome->value.emplace(work(token));
                }
            } catch (...) {
                outcome->error = std::current_exception();
            }
            // The outcome is the main thread's from here: this thread lets go of it first, so it
            // never frees a result (or an exception) that the main thread is reading.
            outcome.reset();
            resumeLater(std::move(state), waitId);
        }
    };

    Work work_;
    Launcher launch_;
    std::shared_ptr<Outcome<Result>> outcome_;
};

}  // namespace quorvel::async::detail
