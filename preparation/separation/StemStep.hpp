#pragma once

#include <optional>

#include "preparation/records/PreparedTrack.hpp"
#include "preparation/records/StemChunk.hpp"

namespace quorvel {

// The result of one separation step: its new piece, and after the last step the song's record
// with the instrumental ready.
struct StemStep {
    StemChunk chunk;
    std::optional<PreparedTrack> ready;
};

}  // namespace quorvel
