#include "library/TrackSearchIndex.hpp"

#include <algorithm>
#include <cstring>

#include "library/SearchText.hpp"

namespace quorvel {

namespace {
// Never part of UTF-8, so no match of a folded text can reach from one song into the next.
constexpr char separator = '\xFF';
}  // namespace

TrackSearchIndex::TrackSearchIndex(const std::vector<Track>& tracks) {
    // Folding makes a text at most half as long again, and the room for that is made before the
    // text is written: the longest text's half more keeps the buffer from moving.
    std::size_t bytes = 0;
    std::size_t longest = 0;
    for (const Track& track : tracks) {
        bytes += track.title.size() + track.artist.size() + 2;
        longest = std::max({longest, track.title.size(), track.artist.size()});
    }
    text_.reserve(bytes + longest / 2 + 1);
    starts_.reserve(tracks.size() + 1);
    for (const Track& track : tracks) {
        starts_.push_back(static_cast<std::uint32_t>(text_.size()));
        SearchText::appendFolded(text_, track.title);
        text_.push_back(' ');
        SearchText::appendFolded(text_, track.artist);
        text_.push_back(separator);
    }
    starts_.push_back(static_cast<std::uint32_t>(text_.size()));
}

std::vector<std::size_t> TrackSearchIndex::find(std::string_view foldedNeedle) const {
    std::vector<std::size_t> found;
    const char* const begin = text_.data();
    const char* const end = begin + text_.size();
    const char* from = begin;
    std::size_t song = 0;
    while (from < end) {
        const void* match =
            ::memmem(from, static_cast<std::size_t>(end - from), foldedNeedle.data(), foldedNeedle.size());
        if (match == nullptr) break;
        const auto offset = static_cast<std::uint32_t>(static_cast<const char*>(match) - begin);
        while (starts_[song + 1] <= offset) ++song;
        found.push_back(song);
        from = begin + starts_[song + 1];
    }
    return found;
}

}  // namespace quorvel
