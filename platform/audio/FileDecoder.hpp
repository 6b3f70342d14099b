#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace quorvel::audio {

// Decodes the best audio stream of any file FFmpeg reads into interleaved float stereo at
// 44.1 kHz (mono is doubled, more channels are mixed down), with frame-exact seeking.
// Used by one thread at a time.
class FileDecoder {
public:
    // Throws PlatformError("FFmpeg", AVERROR) when the file is not playable audio.
    explicit FileDecoder(const std::filesystem::path& path);
    ~FileDecoder();
    FileDecoder(const FileDecoder&) = delete;
    FileDecoder& operator=(const FileDecoder&) = delete;

    // Length in 44.1 kHz frames (from the container, or counted when it does not say).
    std::int64_t lengthFrames() const { return length_; }

    // Next frames go from `frame` on. Throws PlatformError("FFmpeg") when the file cannot seek.
    void seek(std::int64_t frame);

    // Appends up to `maxFrames` frames (interleaved) to `out`; returns the count, 0 at the end.
    // Damaged packets are skipped; a read error of the file throws PlatformError("FFmpeg").
    std::size_t read(std::vector<float>& out, std::size_t maxFrames);

    struct State;

private:
    std::unique_ptr<State> state_;
    std::int64_t length_ = 0;
};

}  // namespace quorvel::audio
