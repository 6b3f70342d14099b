/*
 * Runs a thread that pulls fixed-size blocks from a source into a preallocated buffer, sleeping
 * between blocks to hold real-time pace. start() does nothing while an earlier thread is unjoined,
 * and stop() sets the flag the loop checks, then joins. A later start() appends after the frames
 * already recorded.
 */
#include "tests/support/PacedOutput.hpp"

#include <chrono>

#include "platform/audio/AudioClock.hpp"

namespace quorvel::audio {

PacedOutput::PacedOutput(std::size_t blockFrames, std::size_t capacityFrames)
    : block_(blockFrames), recording_(capacityFrames * 2, 0.0f) {}

PacedOutput::~PacedOutput() { stop(); }

void PacedOutput::start(RenderSource& source) {
    if (thread_.joinable()) return;
    stopping_ = false;
    thread_ = std::thread([this, &source] { run(source); });
}

void PacedOutput::stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    thread_.join();
}

void PacedOutput::run(RenderSource& source) {
    using Clock = std::chrono::steady_clock;
    const auto origin = Clock::now();
    std::size_t handed = 0;
    const std::size_t capacity = recording_.size() / 2;
    while (!stopping_.load(std::memory_order_acquire)) {
        const std::size_t at = recorded_.load(std::memory_order_relaxed);
        if (at + block_ > capacity) return;
        source.render(recording_.data() + at * 2, block_);
        // Stored with release order after the samples are written, so a reader that acquires the
        // count sees them complete.
        recorded_.store(at + block_, std::memory_order_release);
        handed += block_;
        // Each deadline is counted from origin, so one late wake-up does not shift the blocks
        // after it.
        std::this_thread::sleep_until(
            origin + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(static_cast<double>(handed) / frameRate)));
    }
}

}  // namespace quorvel::audio
