#pragma once

#include <filesystem>

#include "platform/async/CancellationToken.hpp"
#include "platform/media/AudioFormat.hpp"

namespace quorvel::PCMCache {

// In-memory form of decoded audio: 32-bit float, 44,100 Hz, two channels, non-interleaved.
inline constexpr media::AudioFormat format = media::standardFormat(44100.0, 2);

// Decodes any mono or stereo song that FFmpeg reads into a cache file at `destination`
// (its folder must exist; an existing file is replaced). Blocks the calling thread; checks
// `token` after creating the destination and after every 32,768-frame block. On success the
// destination is a complete, closed cache file of at least one frame. Throws PlatformError
// (FFmpeg / libsndfile status with the stage text, or "Quorvel.PCM" codes) and
// CancellationError; a partly written destination is left on disk.
void convert(const std::filesystem::path& source, const std::filesystem::path& destination,
             const async::CancellationToken& token = {});

}  // namespace quorvel::PCMCache
