#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/media/AudioFormat.hpp"

namespace quorvel::media {

// A block of audio in one AudioFormat with a fixed capacity and a current frame length.
// Non-interleaved float buffers hold one contiguous array per channel; interleaved ones
// hold a single array of frames.
class PCMBuffer {
public:
    // Returns nothing when the format has no channels or no positive rate, the capacity is
    // zero, or the storage cannot be allocated.
    static std::optional<PCMBuffer> make(const AudioFormat& format, std::uint32_t frameCapacity);

    const AudioFormat& format() const noexcept { return format_; }
    std::uint32_t frameCapacity() const noexcept { return capacity_; }
    std::uint32_t frameLength() const noexcept { return length_; }
    // Clamped to the capacity.
    void setFrameLength(std::uint32_t frames) noexcept { length_ = frames < capacity_ ? frames : capacity_; }

    // Float samples of one channel (non-interleaved float formats), nullptr otherwise.
    float* floatChannelData(std::uint32_t channel) noexcept;
    const float* floatChannelData(std::uint32_t channel) const noexcept;

    // The whole storage: interleaved frames, or the channel arrays one after another.
    float* data() noexcept { return samples_.data(); }
    const float* data() const noexcept { return samples_.data(); }

private:
    PCMBuffer(const AudioFormat& format, std::uint32_t capacity);

    AudioFormat format_;
    std::uint32_t capacity_ = 0;
    std::uint32_t length_ = 0;
    std::vector<float> samples_;
};

}  // namespace quorvel::media
