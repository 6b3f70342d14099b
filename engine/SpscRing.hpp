#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quorvel::audio {

// Lock-free single-producer single-consumer ring of interleaved stereo frames. The writer half
// (writable, write) belongs to one thread at a time (writers that take turns serialize through
// a mutex), the reader half (readable, read, discard) to another.
// Positions are running totals so both sides can tell how far the other has come.
class SpscFrameRing {
public:
    static constexpr std::size_t channels = 2;

    // Capacity is rounded up to a power of two frames; storage is allocated here only.
    explicit SpscFrameRing(std::size_t capacityFrames) {
        std::size_t capacity = 1;
        while (capacity < capacityFrames) capacity <<= 1;
        mask_ = capacity - 1;
        samples_.assign(capacity * channels, 0.0f);
    }

    std::size_t capacity() const noexcept { return mask_ + 1; }
    std::uint64_t writePosition() const noexcept { return write_.load(std::memory_order_acquire); }
    std::uint64_t readPosition() const noexcept { return read_.load(std::memory_order_acquire); }

    // Writer side.
    std::size_t writable() const noexcept {
        return capacity() - static_cast<std::size_t>(write_.load(std::memory_order_relaxed) -
                                                     read_.load(std::memory_order_acquire));
    }
    std::size_t write(const float* frames, std::size_t count) noexcept {
        count = std::min(count, writable());
        const std::uint64_t at = write_.load(std::memory_order_relaxed);
        copyIn(at, frames, count);
        write_.store(at + count, std::memory_order_release);
        return count;
    }

    // Reader side.
    std::size_t readable() const noexcept {
        return static_cast<std::size_t>(write_.load(std::memory_order_acquire) -
                                        read_.load(std::memory_order_relaxed));
    }
    std::size_t read(float* frames, std::size_t count) noexcept {
        count = std::min(count, readable());
        const std::uint64_t at = read_.load(std::memory_order_relaxed);
        copyOut(at, frames, count);
        read_.store(at + count, std::memory_order_release);
        return count;
    }
    // Copies frames from the read position on without consuming them.
    std::size_t peek(float* frames, std::size_t count) const noexcept {
        count = std::min(count, readable());
        copyOut(read_.load(std::memory_order_relaxed), frames, count);
        return count;
    }
    std::size_t discard(std::size_t count) noexcept {
        count = std::min(count, readable());
        read_.store(read_.load(std::memory_order_relaxed) + count, std::memory_order_release);
        return count;
    }

private:
    void copyIn(std::uint64_t at, const float* frames, std::size_t count) noexcept {
        const std::size_t start = static_cast<std::size_t>(at) & mask_;
        const std::size_t first = std::min(count, capacity() - start);
        std::memcpy(&samples_[start * channels], frames, first * channels * sizeof(float));
        std::memcpy(samples_.data(), frames + first * channels, (count - first) * channels * sizeof(float));
    }
    void copyOut(std::uint64_t at, float* frames, std::size_t count) const noexcept {
        const std::size_t start = static_cast<std::size_t>(at) & mask_;
        const std::size_t first = std::min(count, capacity() - start);
        std::memcpy(frames, &samples_[start * channels], first * channels * sizeof(float));
        std::memcpy(frames + first * channels, samples_.data(), (count - first) * channels * sizeof(float));
    }

    std::vector<float> samples_;
    std::size_t mask_ = 0;
    alignas(64) std::atomic<std::uint64_t> write_{0};
    alignas(64) std::atomic<std::uint64_t> read_{0};
};

// Lock-free single-producer single-consumer queue of small trivially copyable values.
template <typename T, std::size_t Capacity>
class SpscQueue {
    static_assert((Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");

public:
    bool push(const T& value) noexcept {
        const std::uint64_t at = write_.load(std::memory_order_relaxed);
        if (at - read_.load(std::memory_order_acquire) >= Capacity) return false;
        items_[at & (Capacity - 1)] = value;
        write_.store(at + 1, std::memory_order_release);
        return true;
    }
    const T* peek() const noexcept {
        const std::uint64_t at = read_.load(std::memory_order_relaxed);
        if (at == write_.load(std::memory_order_acquire)) return nullptr;
        return &items_[at & (Capacity - 1)];
    }
    void pop() noexcept { read_.store(read_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
    // Any thread: whether a push would fail now (a snapshot; the reader may free room at once).
    bool full() const noexcept {
        return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire) >= Capacity;
    }
    // Reader side: the value after the front one, if any.
    const T* peekSecond() const noexcept {
        const std::uint64_t at = read_.load(std::memory_order_relaxed) + 1;
        if (at >= write_.load(std::memory_order_acquire)) return nullptr;
        return &items_[at & (Capacity - 1)];
    }

private:
    T items_[Capacity] = {};
    alignas(64) std::atomic<std::uint64_t> write_{0};
    alignas(64) std::atomic<std::uint64_t> read_{0};
};

}  // namespace quorvel::audio
