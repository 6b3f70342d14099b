#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <vector>

namespace quorvel::media {

// Where each packet of a song's audio stream lies and how many frames the stream decodes to,
// found by reading its packets without decoding them.
struct SongIndex {
    struct Entry {
        std::int64_t position = 0;   // byte offset in the file
        std::int64_t timestamp = 0;  // in the stream's time base
    };
    std::vector<Entry> entries;
    // Frames at the stream's own rate from its start time to its end, less the padding the
    // container marks for dropping.
    std::int64_t frames = 0;

    // Whether the container named `formatName` (FFmpeg's demuxer name) has no index of its own,
    // so that a seek far into the file reads every packet up to there (MP3, ADTS AAC).
    static bool helpsSeeking(const char* formatName);

    // Reads the packets of stream `stream` of `path`. False when the file cannot be read or
    // `stop` was requested.
    static bool scan(const std::filesystem::path& path, int stream, const std::stop_token& stop,
                     SongIndex& out);
};

}  // namespace quorvel::media
