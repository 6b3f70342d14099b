#pragma once

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/async/CancellationToken.hpp"

class QObject;

// Main-thread tasks: a coroutine type bound to the Qt main thread. Every resumption of a task
// happens on the main thread through the event loop, so task code may touch main-thread state
// freely between suspension points.
namespace quorvel::async {

template <typename T = void>
class Task;

namespace detail {

// Bookkeeping of one spawned task (its token, owner, root frame, current wait). Main thread only,
// except that the token may be read anywhere.
class TaskState;

// Marks the task as suspended in `frame`; returns the id that a resumption must present.
std::uint64_t beginWait(TaskState& state, std::coroutine_handle<> frame);
// Resumes the task later on the main thread, if it is still waiting for `waitId`. Any thread.
void resumeLater(std::weak_ptr<TaskState> state, std::uint64_t waitId);
// Suspends the task for `duration` (main thread); cancel() wakes it early.
void startSleep(const std::shared_ptr<TaskState>& state, std::coroutine_handle<> frame,
                std::chrono::milliseconds duration);
const CancellationToken& tokenOf(const TaskState& state);
// Called when the outermost frame of a task reaches its end (main thread).
void finishRoot(TaskState& state, std::exception_ptr error) noexcept;

class PromiseBase {
public:
    // Lazy start: spawn() or the awaiting task starts the body once the task state is attached.
    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> frame) noexcept {
            PromiseBase& promise = frame.promise();
            if (promise.continuation) return promise.continuation;
            finishRoot(*promise.state, promise.error);
            return std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }

    std::shared_ptr<TaskState> state;
    std::coroutine_handle<> continuation;
    std::exception_ptr error;
};

template <class T>
class ValuePromise : public PromiseBase {
public:
    template <class U = T>
    void return_value(U&& value) {
        value_.emplace(std::forward<U>(value));
    }
    T takeResult() {
        if (error) std::rethrow_exception(error);
        return std::move(*value_);
    }

private:
    std::optional<T> value_;
};

template <>
class ValuePromise<void> : public PromiseBase {
public:
    void return_void() noexcept {}
    void takeResult() {
        if (error) std::rethrow_exception(error);
    }
};

}  // namespace detail

// A coroutine that runs on the main thread. Awaiting a Task from another Task runs it under the
// awaiting task's token and yields its result (or rethrows its exception). Move-only; destroying
// an unfinished Task destroys its frame.
template <typename T>
class [[nodiscard]] Task {
public:
    struct promise_type : detail::ValuePromise<T> {
        Task get_return_object() noexcept {
            return Task(std::coroutine_handle<promise_type>::from_promise(*this));
        }
    };

    Task(Task&& other) noexcept : frame_(std::exchange(other.frame_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            frame_ = std::exchange(other.frame_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { reset(); }

    struct Awaiter {
        std::coroutine_handle<promise_type> child;

        bool await_ready() const noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
            child.promise().state = parent.promise().state;
            child.promise().continuation = parent;
            return child;
        }
        T await_resume() { return child.promise().takeResult(); }
    };
    Awaiter operator co_await() & noexcept { return Awaiter{frame_}; }
    Awaiter operator co_await() && noexcept { return Awaiter{frame_}; }

    // Hands the frame over to the caller (spawn() uses it for the outermost frame).
    std::coroutine_handle<promise_type> release() noexcept { return std::exchange(frame_, {}); }

private:
    explicit Task(std::coroutine_handle<promise_type> frame) noexcept : frame_(frame) {}
    void reset() noexcept {
        if (frame_) std::exchange(frame_, {}).destroy();
    }

    std::coroutine_handle<promise_type> frame_;
};

// Refers to a spawned task. Copyable; a default-constructed handle is empty (done, never cancelled).
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}

    // Any thread. Sets the token; a pending sleep ends at once (on the main thread) with
    // CancellationError.
    void cancel() const;
    // Any thread: whether the task has finished or was dropped with its owner.
    bool isDone() const;
    CancellationToken token() const;
    explicit operator bool() const noexcept { return state_ != nullptr; }

private:
    std::shared_ptr<detail::TaskState> state_;
};

// Main thread. Starts body() now: it runs synchronously up to its first suspension. `owner` is
// held weakly; once it is destroyed the task is never resumed again and its frame is freed.
// A null owner means the task lives until it ends (a task still suspended when the
// application ends is not freed, so long waits belong to an owner). Exceptions escaping the body end the task
// (CancellationError silently, others are logged).
TaskHandle spawn(QObject* owner, std::function<Task<void>()> body);

// co_await inside a Task: waits on the main thread; throws CancellationError when the task is
// cancelled before or during the wait.
class SleepAwaiter {
public:
    explicit SleepAwaiter(std::chrono::milliseconds duration) : duration_(duration) {}

    bool await_ready() const noexcept { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> frame) {
        const auto& state = frame.promise().state;
        token_ = detail::tokenOf(*state);
        if (token_.isCancelled()) return false;
        detail::startSleep(state, frame, duration_);
        return true;
    }
    void await_resume() const { token_.throwIfCancelled(); }

private:
    std::chrono::milliseconds duration_;
    CancellationToken token_;
};

inline SleepAwaiter sleep(std::chrono::milliseconds duration) { return SleepAwaiter(duration); }

// co_await inside a Task: yields the running task's token without suspending.
class CurrentTokenAwaiter {
public:
    bool await_ready() const noexcept { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> frame) noexcept {
        token_ = detail::tokenOf(*frame.promise().state);
        return false;
    }
    CancellationToken await_resume() const noexcept { return token_; }

private:
    CancellationToken token_;
};

inline CurrentTokenAwaiter currentToken() { return {}; }

// Main thread, inside a running task: throws CancellationError when that task is cancelled.
// Does nothing outside a task.
void checkCancellation();

}  // namespace quorvel::async
