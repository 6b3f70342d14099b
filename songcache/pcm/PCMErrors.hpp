#pragma once

#include <cstdint>

#include "platform/errors/Error.hpp"

namespace quorvel::PCMErrors {

inline constexpr const char* domain = "Quorvel.PCM";

enum Code : std::int64_t {
    noSourceHandle = 1,
    unsupportedChannels = 2,
    bufferAllocation = 3,
    emptySong = 4,
    noCacheHandle = 5,
    wrongBufferFormat = 6,
};

// The "Quorvel.PCM" error of `code`, with its own description or the generic one.
PlatformError make(Code code);

}  // namespace quorvel::PCMErrors
