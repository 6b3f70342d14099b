#pragma once

#include <cstdint>

namespace quorvel::media {

// Sample type of an in-memory audio block.
enum class SampleType : std::uint8_t { float32, int16 };

// Description of in-memory audio: rate, channel count, sample type and layout.
// Formats are compared by value, never by identity.
struct AudioFormat {
    double sampleRate = 0;
    std::uint32_t channelCount = 0;
    bool interleaved = false;
    SampleType sampleType = SampleType::float32;

    friend constexpr bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

// 32-bit float, non-interleaved: the form every decoded block takes in memory.
constexpr AudioFormat standardFormat(double sampleRate, std::uint32_t channelCount) {
    return AudioFormat{sampleRate, channelCount, false, SampleType::float32};
}

}  // namespace quorvel::media
