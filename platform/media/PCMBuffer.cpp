/*
 * Allocates sample blocks and finds each channel's array inside their single storage vector.
 */
#include "platform/media/PCMBuffer.hpp"

#include <new>
#include <stdexcept>

namespace quorvel::media {

PCMBuffer::PCMBuffer(const AudioFormat& format, std::uint32_t capacity)
    : format_(format), capacity_(capacity), samples_(std::size_t{capacity} * format.channelCount) {}

std::optional<PCMBuffer> PCMBuffer::make(const AudioFormat& format, std::uint32_t frameCapacity) {
    // Written as a negated comparison so that a NaN rate is refused too.
    if (format.channelCount == 0 || !(format.sampleRate > 0) || frameCapacity == 0) return std::nullopt;
    try {
        return PCMBuffer(format, frameCapacity);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
}

float* PCMBuffer::floatChannelData(std::uint32_t channel) noexcept {
    if (format_.interleaved || format_.sampleType != SampleType::float32 || channel >= format_.channelCount)
        return nullptr;
    // Channels are spaced by capacity, not by current length: with a capacity of 4096, channel 1
    // starts at sample 4096 however few frames are filled.
    return samples_.data() + std::size_t{channel} * capacity_;
}

const float* PCMBuffer::floatChannelData(std::uint32_t channel) const noexcept {
    return const_cast<PCMBuffer*>(this)->floatChannelData(channel);
}

}  // namespace quorvel::media
