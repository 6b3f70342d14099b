#include "platform/audio/NullOutput.hpp"

#include <array>

#include "platform/audio/AudioClock.hpp"
#include "platform/audio/ThreadPriority.hpp"

namespace quorvel::audio {
namespace {

using Clock = std::chrono::steady_clock;

Clock::duration framesToDuration(double frames) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frames / frameRate));
}

}  // namespace

NullOutput::~NullOutput() { stop(); }

void NullOutput::start(RenderSource& source) {
    if (thread_.joinable()) return;
    stopping_ = false;
    timing_.clear();
    thread_ = std::thread([this, &source] { run(source); });
}

void NullOutput::stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    thread_.join();
}

// Render thread. The imagined device plays frame n at `origin + n / rate`. A period is asked for
// when the buffer has room for it (as the sound server asks), so it has the rest of the buffer's
// time to arrive before the device reaches it.
void NullOutput::run(RenderSource& source) {
    nameThread("quorvel-render");
    raiseThreadPriority(ThreadRole::render);
    std::array<float, periodFrames * 2> block{};
    const auto margin = framesToDuration(static_cast<double>(bufferFrames - periodFrames));
    auto origin = Clock::now() + margin;
    std::uint64_t handed = 0;  // frames rendered so far
    while (!stopping_.load(std::memory_order_acquire)) {
        source.render(block.data(), periodFrames);
        const auto needed = origin + framesToDuration(static_cast<double>(handed));
        const auto done = Clock::now();
        if (done > needed) {
            // The device ran dry; every period it waited for is late. It resumes with this one.
            const double lateFrames = std::chrono::duration<double>(done - needed).count() * frameRate;
            latePeriods_.fetch_add(1 + static_cast<std::uint64_t>(lateFrames / periodFrames),
                                   std::memory_order_relaxed);
            origin = done - framesToDuration(static_cast<double>(handed));
        }
        handed += periodFrames;
        const auto now = Clock::now();
        const double ahead =
            std::chrono::duration<double>(origin + framesToDuration(static_cast<double>(handed)) - now)
                .count();
        timing_.write(StreamTiming{static_cast<std::int64_t>(handed),
                                   static_cast<std::int64_t>(ahead * frameRate), now});
        std::this_thread::sleep_until(origin + framesToDuration(static_cast<double>(handed)) - margin);
    }
}

}  // namespace quorvel::audio
