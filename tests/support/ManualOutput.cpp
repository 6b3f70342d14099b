/*
 * Turns each render call into pulls from the RenderSource that start() stored, on the calling
 * thread. render() and renderInto() share one loop, which writes silence while stopped and counts
 * only the frames the source supplied. That count feeds timing(), and start() sets it back to
 * zero.
 */
#include "tests/support/ManualOutput.hpp"

#include <algorithm>

namespace quorvel::audio {

void ManualOutput::start(RenderSource& source) {
    source_ = &source;
    running_ = true;
    rendered_ = 0;
    failure_.reset();
}

void ManualOutput::stop() { running_ = false; }

std::vector<float> ManualOutput::render(std::size_t frames) {
    std::vector<float> samples(frames * 2, 0.0f);
    renderInto(samples.data(), frames);
    return samples;
}

void ManualOutput::renderInto(float* interleaved, std::size_t frames) {
    // Pieces no larger than a source reads ahead, so waiting for one always succeeds.
    constexpr std::size_t piece = 8192;
    std::size_t done = 0;
    while (done < frames) {
        // For 20000 frames the pieces are 8192, 8192 and 3616; offsets are doubled because each
        // frame holds two floats.
        const std::size_t count = std::min(piece, frames - done);
        if (running_ && source_) {
            if (prefetching_) source_->prefetch(count);
            source_->render(interleaved + done * 2, count);
            rendered_ += static_cast<std::int64_t>(count);
        } else {
            std::fill_n(interleaved + done * 2, count * 2, 0.0f);
        }
        done += count;
    }
}

std::optional<StreamTiming> ManualOutput::timing() const {
    if (!latency_) return std::nullopt;
    return StreamTiming{rendered_, *latency_, StreamTiming::Clock::now()};
}

void ManualOutput::prefetch(std::size_t frames) {
    if (source_) source_->prefetch(frames);
}

void ManualOutput::raise(OutputEvent event, std::optional<ErrorInfo> failure) {
    if (event == OutputEvent::failed) {
        running_ = false;
        failure_ = std::move(failure);
    }
    // Called last, so a handler told of a failure already finds isRunning() false and failure()
    // updated.
    if (handler_) handler_(event);
}

}  // namespace quorvel::audio
