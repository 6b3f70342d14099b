#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

namespace quorvel::media {

// Converted samples waiting for a reader: one float array per channel, consumed from the front.
// The arrays keep their capacity, so a steady decode allocates nothing.
class SampleQueue {
public:
    void reset(std::size_t channels) {
        channels_.resize(channels);
        head_ = tail_ = 0;
    }
    void clear() noexcept { head_ = tail_ = 0; }

    std::size_t size() const noexcept { return tail_ - head_; }
    std::size_t channelCount() const noexcept { return channels_.size(); }

    // Write pointers for `frames` more frames after the last; commit() what was written.
    const std::vector<float*>& reserve(std::size_t frames) {
        const std::size_t used = size();
        if (tail_ + frames > capacity()) {
            for (auto& samples : channels_) {
                if (used > 0 && head_ > 0)
                    std::memmove(samples.data(), samples.data() + head_, used * sizeof(float));
                if (used + frames > samples.size()) samples.resize(used + frames);
            }
            head_ = 0;
            tail_ = used;
        }
        pointers_.resize(channels_.size());
        for (std::size_t c = 0; c < channels_.size(); ++c) pointers_[c] = channels_[c].data() + tail_;
        return pointers_;
    }
    void commit(std::size_t frames) noexcept { tail_ += frames; }

    const float* front(std::size_t channel) const noexcept { return channels_[channel].data() + head_; }
    void drop(std::size_t frames) noexcept { head_ += frames < size() ? frames : size(); }

private:
    std::size_t capacity() const noexcept { return channels_.empty() ? 0 : channels_.front().size(); }

    std::vector<std::vector<float>> channels_;
    std::vector<float*> pointers_;
    std::size_t head_ = 0;
    std::size_t tail_ = 0;
};

}  // namespace quorvel::media
