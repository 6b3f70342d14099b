#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/SpscRing.hpp"

namespace quorvel::audio {

// Frames of successive epochs in one lock-free ring. A new epoch begins at every seek or stop;
// the writer marks where each epoch's frames begin, and the reader drops the frames of epochs it
// has left behind, so stale audio read ahead for an old position never sounds.
//
// Writer half (beginEpoch, aheadIn, writable, write): one thread at a time (writers that take
// turns serialise through a mutex). Reader half (readableIn, skipStale, read, peek, discard,
// readerEpoch): the render thread. The positions and aheadIn() may be read by any thread.
class EpochRing {
public:
    explicit EpochRing(std::size_t capacityFrames) : ring_(capacityFrames) {}

    // Writer: marks that the next frames written belong to `epoch`, unless they already do.
    // False when too many epochs wait for the reader (nothing may be written for `epoch` then).
    bool beginEpoch(std::uint32_t epoch) noexcept {
        if (writerEpoch_.load(std::memory_order_relaxed) == epoch) return true;
        const std::uint64_t at = ring_.writePosition();
        if (!markers_.push(Marker{at, epoch})) return false;
        epochStart_.store(at, std::memory_order_release);
        writerEpoch_.store(epoch, std::memory_order_release);
        return true;
    }
    // Any thread: whether the frames written last belong to `epoch`.
    bool writing(std::uint32_t epoch) const noexcept {
        return writerEpoch_.load(std::memory_order_acquire) == epoch;
    }
    // Any thread: frames of `epoch` written and not yet read (0 for another epoch).
    std::size_t aheadIn(std::uint32_t epoch) const noexcept {
        if (!writing(epoch)) return 0;
        const std::uint64_t from =
            std::max(ring_.readPosition(), epochStart_.load(std::memory_order_acquire));
        const std::uint64_t to = ring_.writePosition();
        return to > from ? static_cast<std::size_t>(to - from) : 0;
    }
    // Any thread: whether a new epoch could not be marked now.
    bool markersFull() const noexcept { return markers_.full(); }
    std::size_t writable() const noexcept { return ring_.writable(); }
    std::size_t write(const float* frames, std::size_t count) noexcept { return ring_.write(frames, count); }

    // Reader: frames at the read position that belong to `epoch` (0 while the ring is elsewhere).
    std::size_t readableIn(std::uint32_t epoch) noexcept {
        advance();
        return readerEpoch_ == epoch ? readableInCurrent() : 0;
    }
    // Reader: drops frames of epochs older than `epoch`; newer ones stay.
    void skipStale(std::uint32_t epoch) noexcept {
        for (;;) {
            advance();
            if (readerEpoch_ >= epoch) return;
            const std::size_t stale = readableInCurrent();
            if (stale == 0) return;
            ring_.discard(stale);
        }
    }
    // Reader: the epoch of the frames at the read position.
    std::uint32_t readerEpoch() const noexcept { return readerEpoch_; }
    std::size_t read(float* frames, std::size_t count) noexcept { return ring_.read(frames, count); }
    std::size_t peek(float* frames, std::size_t count) const noexcept { return ring_.peek(frames, count); }
    std::size_t discard(std::size_t count) noexcept { return ring_.discard(count); }

    // Any thread.
    std::size_t readable() const noexcept { return ring_.readable(); }
    std::uint64_t readPosition() const noexcept { return ring_.readPosition(); }
    std::uint64_t writePosition() const noexcept { return ring_.writePosition(); }

private:
    struct Marker {
        std::uint64_t position = 0;
        std::uint32_t epoch = 0;
    };

    void advance() noexcept {
        const std::uint64_t readPos = ring_.readPosition();
        while (const Marker* marker = markers_.peek()) {
            if (marker->position > readPos) break;
            readerEpoch_ = marker->epoch;
            markers_.pop();
        }
    }
    std::size_t readableInCurrent() const noexcept {
        std::size_t count = ring_.readable();
        if (const Marker* next = markers_.peek()) {
            count = std::min<std::size_t>(count, next->position - ring_.readPosition());
        }
        return count;
    }

    SpscFrameRing ring_;
    SpscQueue<Marker, 64> markers_;
    std::atomic<std::uint32_t> writerEpoch_{0};
    std::atomic<std::uint64_t> epochStart_{0};
    std::uint32_t readerEpoch_ = 0;  // reader only
};

}  // namespace quorvel::audio
