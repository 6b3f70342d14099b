#include "platform/audio/NullOutput.hpp"

#include <array>
#include <chrono>

#include "platform/audio/AudioClock.hpp"
#include "platform/audio/ThreadPriority.hpp"

namespace quorvel::audio {

NullOutput::~NullOutput() { stop(); }

void NullOutput::start(RenderSource& source) {
    if (thread_.joinable()) return;
    stopping_ = false;
    thread_ = std::thread([this, &source] {
        nameThread("quorvel-render");
        raiseThreadPriority(ThreadRole::render);
        constexpr std::size_t blockFrames = 441;  // 10 ms
        std::array<float, blockFrames * 2> block{};
        const auto period = std::chrono::microseconds(10'000);
        auto next = std::chrono::steady_clock::now();
        while (!stopping_.load(std::memory_order_acquire)) {
            source.render(block.data(), blockFrames);
            next += period;
            const auto now = std::chrono::steady_clock::now();
            if (next < now - std::chrono::milliseconds(100)) {
                // The device would have run dry; resume from now.
                underruns_.fetch_add(1, std::memory_order_relaxed);
                next = now;
            }
            std::this_thread::sleep_until(next);
        }
    });
}

void NullOutput::stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    thread_.join();
}

}  // namespace quorvel::audio
