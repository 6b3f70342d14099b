#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <vector>

#include "platform/media/AudioFormat.hpp"
#include "platform/media/PCMBuffer.hpp"

namespace quorvel::media {

// Domain of FFmpeg's AVERROR status codes.
inline constexpr const char* ffmpegDomain = "FFmpeg";

// The coded format of a song's audio stream.
struct SongFileFormat {
    double sampleRate = 0;
    std::uint32_t channelCount = 0;
};

// Reads the best audio stream of any file FFmpeg can demux and decode, converting it with
// libswresample (soxr, high quality) to a 32-bit float client format at the requested rate. Every song is
// read on one timeline: frame 0 is the first frame of a decode from the start (the container's start time and
// the codec's priming and padding samples honoured), and a seek lands on exactly the frame such a decode
// gives at that index. Both the decoded-audio cache and the direct file player read songs through this class,
// so they hear the same samples.
//
// Like the host's extended audio file service it reports plain status codes (0 or a negative
// AVERROR) and leaves the wording to its caller. Not shared between threads.
class SongDecoder {
public:
    ~SongDecoder();
    SongDecoder(const SongDecoder&) = delete;
    SongDecoder& operator=(const SongDecoder&) = delete;

    // Opens `path`: container, best audio stream and its decoder. A stop request through `stop`
    // ends the opening, any reading of the file and measureLength() early (AVERROR_EXIT).
    static int open(const std::filesystem::path& path, std::unique_ptr<SongDecoder>& out,
                    std::stop_token stop = {});

    int fileFormat(SongFileFormat& out) const;

    // `client` must be float32, planar or interleaved, at any positive rate, with the stream's
    // channel count, or with 2 channels for a stream of another count: more are mixed down with
    // libswresample's default matrix, a mono stream plays on both sides at full level. Reading
    // starts again from frame 0.
    int setClientFormat(const AudioFormat& client);

    // The song's length in client frames as the container tells it, without decoding: exact for
    // PCM and FLAC, an estimate for formats whose container does not count the padding; 0 when
    // the container does not say. Needs a client format.
    std::int64_t lengthEstimate() const;

    // Whether the container states the song's length (a FLAC file written to a pipe does not).
    bool declaresLength() const;

    // Reads the stream's packets once on a thread of its own, so that seeks in a container
    // without an index (MP3: the first seek far into it would read every packet up to there)
    // find their packet at once, and length() becomes exact; in a container that does not state
    // the length, so that length() learns it. Does nothing for other containers. The thread ends
    // with the decoder, within one packet.
    void indexInBackground();

    // The song's length in client frames: exact once the background index is complete, else
    // lengthEstimate(). Needs a client format.
    std::int64_t length();

    // The length a decode from the start gives, in client frames, found without decoding: from
    // the container, and for one that does not count its padding (MP3) or states no length at all
    // by reading its packets once on the calling thread (a few milliseconds for a song of
    // minutes, seconds for one of hours), which indexes them for seeking as well. Still an
    // expectation: a damaged file may decode to less; 0 when even the packets do not tell, or the
    // decoder's stop was requested during the count.
    std::int64_t measureLength();

    // The next read starts with client frame `frame` (0 and below: the start). Frames beyond the
    // end make the next read return nothing. Needs a client format.
    int seek(std::int64_t frame);

    // Fills `block` (in the client format) with up to its capacity of frames; `frames` is the
    // count read, 0 once the song has ended. Damaged packets are skipped, as players do.
    int read(PCMBuffer& block, std::uint32_t& frames);
    // Same, up to `maxFrames` (at most the capacity); the frames after them stay for the next read.
    int read(PCMBuffer& block, std::uint32_t maxFrames, std::uint32_t& frames);

private:
    struct State;
    // Only open() makes decoders; the key keeps the constructor usable by std::make_unique.
    struct Key {
        explicit Key() = default;
    };

public:
    SongDecoder(Key, std::unique_ptr<State> state);

private:
    std::unique_ptr<State> state_;
};

}  // namespace quorvel::media
