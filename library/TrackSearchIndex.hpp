#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "library/Track.hpp"

namespace quorvel {

// The search texts of one collection's songs (title + " " + artist, folded as SearchText does),
// kept in one buffer so that a search runs through it in a single pass.
class TrackSearchIndex {
public:
    TrackSearchIndex() = default;
    explicit TrackSearchIndex(const std::vector<Track>& tracks);

    // Positions, in ascending order, of the songs whose text contains `foldedNeedle` (a folded text).
    std::vector<std::size_t> find(std::string_view foldedNeedle) const;

    std::size_t size() const { return starts_.empty() ? 0 : starts_.size() - 1; }

private:
    std::string text_;                   // each song's text followed by a byte that UTF-8 never uses
    std::vector<std::uint32_t> starts_;  // where each song's text starts; the last entry is the end
};

}  // namespace quorvel
