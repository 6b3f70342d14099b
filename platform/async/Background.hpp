#pragma once

#include <functional>
#include <type_traits>
#include <utility>

#include "platform/async/OffMainAwaiter.hpp"

namespace quorvel::async {

// Two separate pools, so the current song's work never queues behind background analysis.
// Utility threads also run at a lower CPU priority.
enum class Priority { userInitiated, utility };

namespace detail {
// Any thread: queues a job on the pool of `priority`.
void startInPool(Priority priority, std::function<void()> job);
}  // namespace detail

// co_await inside a Task: fn(const CancellationToken&) -> R runs on a pool thread with the task's
// token; the task resumes on the main thread with R, or with fn's exception rethrown. A fn that
// takes no arguments is accepted too.
template <class F>
auto runInBackground(Priority priority, F fn) {
    auto work = [fn = std::move(fn)](const CancellationToken& token) mutable {
        if constexpr (std::is_invocable_v<F&, const CancellationToken&>) {
            return fn(token);
        } else {
            return fn();
        }
    };
    return detail::OffMainAwaiter<decltype(work)>(std::move(work), [priority](std::function<void()> job) {
        detail::startInPool(priority, std::move(job));
    });
}

// Any thread: runs fn() on a pool thread without anyone awaiting it (fire and forget).
// Exceptions are logged and dropped.
void detach(Priority priority, std::function<void()> fn);

}  // namespace quorvel::async
