#pragma once

#include <optional>

#include "songcache/records/PreparedTrack.hpp"
#include "songcache/records/StemChunk.hpp"

namespace quorvel {

// The result of one separation step: its new piece, and after the last step the song's record
// with the instrumental ready.
struct StemStep {
    StemChunk chunk;
    std::optional<PreparedTrack> ready;
};

}  // namespace quorvel
