#pragma once

#include <cstdint>
#include <filesystem>

#include "core/FrameRate.hpp"
#include "platform/async/CancellationToken.hpp"
#include "platform/media/AudioFormat.hpp"
#include "platform/media/PCMBuffer.hpp"

namespace quorvel::PCMCache {

// In-memory form of decoded audio: 32-bit float, at the frame rate, two channels, non-interleaved.
inline constexpr media::AudioFormat format = media::standardFormat(frameRate, 2);
// The same audio as a cache file lays it out: the two channels interleaved.
inline constexpr media::AudioFormat fileFormat{frameRate, 2, true, media::SampleType::float32};

// Decodes any mono or stereo song that FFmpeg reads into a cache file at `destination`
// (its folder must exist; an existing file is replaced). Blocks the calling thread; checks
// `token` after creating the destination and after every 32,768-frame block. On success the
// destination is a complete, closed cache file of at least one frame. Throws PlatformError
// (FFmpeg / libsndfile status with the stage text, or "Quorvel.PCM" codes) and
// CancellationError; a partly written destination is left on disk.
void convert(const std::filesystem::path& source, const std::filesystem::path& destination,
             const async::CancellationToken& token = {});

// Follows a conversion, so that a caller can analyse the song in the same pass instead of
// reading the cache file again: first the length the decoder expects (exact for most files,
// 0 when it cannot tell), then every block just after it was written, gains applied, in
// `fileFormat`, with the song frame it starts at.
class ConversionObserver {
public:
    virtual ~ConversionObserver() = default;
    virtual void expect(std::int64_t frames) = 0;
    virtual void written(const media::PCMBuffer& block, std::int64_t start) = 0;
};

// convert(), telling `observer` along the way.
void convert(const std::filesystem::path& source, const std::filesystem::path& destination,
             const async::CancellationToken& token, ConversionObserver& observer);

}  // namespace quorvel::PCMCache
