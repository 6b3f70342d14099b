#pragma once

#include <cstdint>
#include <string>

#include "platform/errors/Error.hpp"

namespace quorvel::audio {

// Domain of the audio layer's own usage errors (wrong format, range outside a file).
inline constexpr const char* audioDomain = "Quorvel.Audio";

enum class AudioErrorCode : std::int64_t {
    unsupportedFormat = 1,
    rangeOutsideFile = 2,
    outputStopped = 3,
};

inline PlatformError audioError(AudioErrorCode code, std::string description) {
    return PlatformError(audioDomain, static_cast<std::int64_t>(code), std::move(description));
}

}  // namespace quorvel::audio
