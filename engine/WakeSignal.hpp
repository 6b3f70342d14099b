#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace quorvel::audio {

// Wakes one waiting thread. notify() is safe on the render thread: no lock, no allocation, and a
// system call only when the notice is new (the waiter has not been told since it last woke).
class WakeSignal {
public:
    // Any thread.
    void notify() noexcept {
        if (pending_.exchange(1, std::memory_order_acq_rel) == 0) {
            syscall(SYS_futex, word(), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
        }
    }

    // The one waiting thread: returns when notified, or once `timeout` passed (none: no limit).
    // The notice is used up on return, so a notify() from then on wakes the next wait; work
    // should be looked at after this returns.
    void wait(std::optional<std::chrono::nanoseconds> timeout = std::nullopt) noexcept {
        if (pending_.exchange(0, std::memory_order_acq_rel) == 1) return;
        timespec limit{};
        if (timeout) {
            limit.tv_sec = static_cast<time_t>(timeout->count() / 1'000'000'000);
            limit.tv_nsec = static_cast<long>(timeout->count() % 1'000'000'000);
        }
        syscall(SYS_futex, word(), FUTEX_WAIT_PRIVATE, 0, timeout ? &limit : nullptr, nullptr, 0);
        // Taken with an exchange, not a plain store: a notice that came in meanwhile is used up
        // here, so what its sender did before notify() must be seen too (a stop request, say), or
        // the next wait would sleep through it.
        pending_.exchange(0, std::memory_order_acq_rel);
    }

private:
    std::uint32_t* word() noexcept { return reinterpret_cast<std::uint32_t*>(&pending_); }

    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    std::atomic<std::uint32_t> pending_{0};
};

}  // namespace quorvel::audio
