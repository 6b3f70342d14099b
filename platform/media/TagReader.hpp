#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::media {

// One tempo tag item as the file stores it: ID3v2 TBPM and Vorbis/FLAC/APE "BPM" are text;
// the MP4 "tmpo" atom is a number (its text is that number written out).
struct TempoTagItem {
    std::optional<double> number;
    std::optional<std::string> text;

    friend bool operator==(const TempoTagItem&, const TempoTagItem&) = default;
};

struct SongTags {
    std::optional<std::string> artist;  // the last non-empty artist value, when there is one
    std::vector<TempoTagItem> tempo;    // tempo items in the file's order
};

// Reads the tags of a song file through TagLib. Never throws: an unreadable file, or anything
// but a regular file, has no tags.
SongTags readTags(const std::filesystem::path& path);

}  // namespace quorvel::media
