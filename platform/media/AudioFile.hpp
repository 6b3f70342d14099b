#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/media/AudioFormat.hpp"
#include "platform/media/PCMBuffer.hpp"

typedef struct sf_private_tag SNDFILE;

namespace quorvel::media {

// libsndfile's domain for its error numbers.
inline constexpr const char* sndfileDomain = "libsndfile";

struct SndFileCloser {
    void operator()(SNDFILE* file) const noexcept;
};
using SndFileHandle = std::unique_ptr<SNDFILE, SndFileCloser>;

// An audio file opened for reading through libsndfile (CAF, WAV, AIFF, FLAC, Ogg, MP3):
// its length in its own frames and its processing format, which is 32-bit float,
// non-interleaved, at the file's rate and channel count. Reads continue from the current
// frame position. One reader per user; not shared between threads.
class AudioFile {
public:
    // Throws PlatformError(domain "libsndfile") when the file cannot be opened.
    explicit AudioFile(const std::filesystem::path& path);

    std::int64_t length() const noexcept { return frames_; }
    const AudioFormat& processingFormat() const noexcept { return format_; }
    std::int64_t framePosition() const noexcept { return position_; }

    // Throws PlatformError("libsndfile") when the position cannot be reached.
    void setFramePosition(std::int64_t frame);

    // Reads up to `frames` (at most the buffer's capacity) from the current position into
    // `buffer`, which must be in the processing format; sets its frame length to the count
    // read (0 at the end). Throws PlatformError("libsndfile") on a read error or a buffer in
    // another format.
    void read(PCMBuffer& buffer, std::uint32_t frames);
    void read(PCMBuffer& buffer) { read(buffer, buffer.frameCapacity()); }

    // Reads up to `frames` frames from the current position as they lie in the file, channels
    // interleaved, into `out` (room for frames × channels); returns the count, 0 at the end.
    // Throws PlatformError("libsndfile") on a read error.
    std::uint32_t readInterleaved(float* out, std::uint32_t frames);

private:
    SndFileHandle handle_;
    AudioFormat format_;
    std::int64_t frames_ = 0;
    std::int64_t position_ = 0;
    static constexpr std::uint32_t scratchFrames = 4096;
    std::vector<float> interleaved_;
};

}  // namespace quorvel::media
