/*
 * Pulls audio from the attached source on the caller's own thread, each time a render call asks
 * for it; before start() and after stop() the same calls give zeros.
 */
#include "platform/audio/ManualOutput.hpp"

#include <algorithm>

namespace quorvel::audio {

void ManualOutput::start(RenderSource& source) {
    source_ = &source;
    running_ = true;
}

void ManualOutput::stop() { running_ = false; }

std::vector<float> ManualOutput::render(std::size_t frames) {
    std::vector<float> samples(frames * 2, 0.0f);
    renderInto(samples.data(), frames);
    return samples;
}

void ManualOutput::renderInto(float* interleaved, std::size_t frames) {
    // Pieces no larger than the engine reads ahead, so waiting for it always succeeds.
    constexpr std::size_t piece = 8192;
    std::size_t done = 0;
    while (done < frames) {
        // 20000 frames go as 8192, 8192 and 3616. Counts are in frames, so offsets into the stereo
        // buffer are doubled.
        const std::size_t count = std::min(piece, frames - done);
        if (running_ && source_) {
            if (readyWait_) readyWait_(count);
            source_->render(interleaved + done * 2, count);
        } else {
            std::fill_n(interleaved + done * 2, count * 2, 0.0f);
        }
        done += count;
    }
}

void ManualOutput::raise(OutputEvent event) {
    if (handler_) handler_(event);
}

}  // namespace quorvel::audio
