#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "songcache/records/StemChunk.hpp"
#include "tests/playback/PlayerFixtures.hpp"

namespace quorvel::testing {

inline constexpr std::int64_t framesPerSecond = 44100;
inline constexpr std::int64_t crossfadeFrames = 24 * 220;

inline std::int64_t frames(double seconds) { return std::llround(seconds * 44100.0); }

// A song and its instrumental, made in the test. Both carry the same noise on the left, so the
// mix of the two nodes gives back that noise exactly when they play the same frame and their
// gains sum to 1. On the right the full song holds +level and the instrumental -level, so the
// right output tells how much of the mix is instrumental.
struct StemSong {
    static constexpr float level = 0.5f;
    Song full;
    Song music;

    static StemSong make(std::int64_t frames) {
        StemSong song;
        song.full = Song::make(frames);
        song.music = song.full;
        std::fill(song.full.right.begin(), song.full.right.end(), level);
        std::fill(song.music.right.begin(), song.music.right.end(), -level);
        return song;
    }

    // The instrumental's share of output frame i.
    static float musicShare(const Recording& recording, std::size_t i) {
        return (1.0f - recording.right[i] / level) / 2.0f;
    }
};

inline Song slice(const Song& song, std::int64_t from, std::int64_t count) {
    Song part;
    part.left.assign(song.left.begin() + from, song.left.begin() + from + count);
    part.right.assign(song.right.begin() + from, song.right.begin() + from + count);
    return part;
}

// Piece files of the instrumental as the separation writes them: "chunks/<start>.caf" in the
// record's audio folder, each holding its frames. `missing` frames are left off the end of every
// piece file (a piece file shorter than its piece).
inline std::vector<StemChunk> writePieces(const PreparedTrack& record, const Song& music,
                                          const std::vector<std::pair<double, double>>& seconds,
                                          std::int64_t missing = 0) {
    const auto folder = record.audioFolder() / "chunks";
    std::filesystem::create_directories(folder);
    std::vector<StemChunk> pieces;
    for (const auto& [from, to] : seconds) {
        const std::int64_t start = frames(from);
        const std::int64_t count = std::min(frames(to), music.frames()) - start;
        const auto path = folder / (std::to_string(start) + ".caf");
        writeSong(path, slice(music, start, count - missing), cafFloat);
        pieces.push_back(StemChunk{start, count, path});
    }
    return pieces;
}

// The finished instrumental of the record: audioFolder/"music.caf".
inline PreparedTrack writeFinished(PreparedTrack record, const Song& music) {
    writeSong(record.audioFolder() / "music.caf", music, cafFloat);
    record.stemsReady = true;
    return record;
}

// Index of the recording at which song frame `songFrame` sounds, found on the left channel
// (which both nodes share); -1 when nowhere.
inline std::int64_t songFrameAt(const Recording& recording, const Song& song, std::int64_t songFrame) {
    return recording.find(song, songFrame);
}

// Checks that recording frames [from, to) carry the song's left channel exactly, from song frame
// `songFrame` on: the nodes are sample-aligned, their gains sum to 1, nothing restarted.
inline ::testing::AssertionResult leftFollowsSong(const Recording& recording, const Song& song,
                                                  std::int64_t from, std::int64_t songFrame,
                                                  std::int64_t to) {
    for (std::int64_t i = from; i < to; ++i) {
        const std::int64_t f = songFrame + (i - from);
        if (f >= song.frames()) break;
        if (std::abs(recording.left[i] - song.left[f]) > 2e-5f) {
            return ::testing::AssertionFailure() << "output frame " << i << " (song frame " << f << ") is "
                                                 << recording.left[i] << " instead of " << song.left[f];
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace quorvel::testing
