#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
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
// libswresample (soxr, high quality) to a 32-bit float, non-interleaved client format at the
// requested rate. Like the host's extended audio file service it reports plain status codes
// (0 or a negative AVERROR) and leaves the wording to its caller. Not shared between threads.
class SongDecoder {
public:
    ~SongDecoder();
    SongDecoder(const SongDecoder&) = delete;
    SongDecoder& operator=(const SongDecoder&) = delete;

    // Opens `path`: container, best audio stream and its decoder.
    static int open(const std::filesystem::path& path, std::unique_ptr<SongDecoder>& out);

    int fileFormat(SongFileFormat& out) const;

    // `client` must be float32, non-interleaved, with the stream's channel count.
    int setClientFormat(const AudioFormat& client);

    // Fills `block` (in the client format) with up to its capacity of frames; `frames` is the
    // count read, 0 once the song has ended. Damaged packets are skipped, as players do.
    int read(PCMBuffer& block, std::uint32_t& frames);

private:
    struct State;
    // Only open() makes decoders; the key keeps the constructor usable by std::make_unique.
    struct Key {
        explicit Key() = default;
    };

public:
    SongDecoder(Key, std::unique_ptr<State> state);

private:
    int produce();
    int convert(const std::uint8_t* const* input, int inputFrames);

    std::unique_ptr<State> state_;
};

}  // namespace quorvel::media
