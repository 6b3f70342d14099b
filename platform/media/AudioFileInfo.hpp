#pragma once

#include <cstdint>
#include <filesystem>

namespace quorvel::media {

// Length and processing format of a song file, as FFmpeg reports them without decoding when the
// container states the length.
struct AudioFileInfo {
    double sampleRate = 0;
    std::uint32_t channelCount = 0;
    // In the file's own rate: as the container states it (estimated by the container for some
    // formats); when it states none, counted from the stream's packets; 0 when neither tells.
    std::int64_t frames = 0;
    double duration = 0;  // seconds, from `frames`
    // Whether the container states the length.
    bool lengthDeclared = false;
    // Whether the stream holds any audio: by the stated length, or, when there is none, by
    // decoding the start of the stream. Not looked at for more than two channels.
    bool hasAudio = false;

    // Throws PlatformError("FFmpeg", AVERROR) when the file has no audio this build can decode;
    // its description says why where the cause is known (DecoderErrors), else it is FFmpeg's text.
    static AudioFileInfo read(const std::filesystem::path& path);
};

}  // namespace quorvel::media
