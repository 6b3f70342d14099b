#pragma once

#include <cstdint>
#include <filesystem>

namespace quorvel {

// One finished piece of instrumental: its first song frame, its length and its cache file.
struct StemChunk {
    std::int64_t start = 0;
    std::int64_t frames = 0;
    std::filesystem::path url;

    friend bool operator==(const StemChunk&, const StemChunk&) = default;
};

}  // namespace quorvel
