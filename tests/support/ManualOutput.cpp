#include "tests/support/ManualOutput.hpp"

#include <algorithm>

namespace quorvel::audio {

void ManualOutput::start(RenderSource& source) {
    source_ = &source;
    running_ = true;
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
        const std::size_t count = std::min(piece, frames - done);
        if (running_ && source_) {
            if (prefetching_) source_->prefetch(count);
            source_->render(interleaved + done * 2, count);
        } else {
            std::fill_n(interleaved + done * 2, count * 2, 0.0f);
        }
        done += count;
    }
}

void ManualOutput::prefetch(std::size_t frames) {
    if (source_) source_->prefetch(frames);
}

void ManualOutput::raise(OutputEvent event, std::optional<ErrorInfo> failure) {
    if (event == OutputEvent::failed) {
        running_ = false;
        failure_ = std::move(failure);
    }
    if (handler_) handler_(event);
}

}  // namespace quorvel::audio
