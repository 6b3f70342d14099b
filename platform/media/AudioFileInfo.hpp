#pragma once

#include <cstdint>
#include <filesystem>

namespace quorvel::media {

// Length and processing format of a song file as FFmpeg reports them without decoding.
struct AudioFileInfo {
    double sampleRate = 0;
    std::uint32_t channelCount = 0;
    std::int64_t frames = 0;  // in the file's own rate; estimated by the container for some formats
    double duration = 0;      // seconds

    // Throws PlatformError("FFmpeg", AVERROR) when the file has no audio this build can decode;
    // its description says why where the cause is known (DecoderErrors), else it is FFmpeg's text.
    static AudioFileInfo read(const std::filesystem::path& path);
};

}  // namespace quorvel::media
