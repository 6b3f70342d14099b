#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

namespace quorvel::media {

// Converted samples waiting for a reader, consumed from the front: one float array per plane,
// each holding `width` samples per frame (one plane per channel, or a single plane of
// interleaved frames). The arrays keep their capacity, so a steady decode allocates nothing.
class SampleQueue {
public:
    void reset(std::size_t planes, std::size_t width) {
        planes_.resize(planes);
        width_ = width;
        head_ = tail_ = 0;
    }
    void clear() noexcept { head_ = tail_ = 0; }

    // In frames.
    std::size_t size() const noexcept { return tail_ - head_; }
    std::size_t planeCount() const noexcept { return planes_.size(); }
    std::size_t width() const noexcept { return width_; }

    // Write pointers for `frames` more frames after the last; commit() what was written.
    const std::vector<float*>& reserve(std::size_t frames) {
        const std::size_t used = size();
        if (tail_ + frames > capacity()) {
            for (auto& samples : planes_) {
                if (used > 0 && head_ > 0)
                    std::memmove(samples.data(), samples.data() + head_ * width_,
                                 used * width_ * sizeof(float));
                if ((used + frames) * width_ > samples.size()) samples.resize((used + frames) * width_);
            }
            head_ = 0;
            tail_ = used;
        }
        pointers_.resize(planes_.size());
        for (std::size_t p = 0; p < planes_.size(); ++p) pointers_[p] = planes_[p].data() + tail_ * width_;
        return pointers_;
    }
    void commit(std::size_t frames) noexcept { tail_ += frames; }

    const float* front(std::size_t plane) const noexcept { return planes_[plane].data() + head_ * width_; }
    void drop(std::size_t frames) noexcept { head_ += frames < size() ? frames : size(); }

private:
    std::size_t capacity() const noexcept {
        return planes_.empty() || width_ == 0 ? 0 : planes_.front().size() / width_;
    }

    std::vector<std::vector<float>> planes_;
    std::vector<float*> pointers_;
    std::size_t width_ = 1;
    std::size_t head_ = 0;
    std::size_t tail_ = 0;
};

}  // namespace quorvel::media
