#pragma once

#include <cstdint>
#include <filesystem>

#include "core/FrameRate.hpp"
#include "platform/async/CancellationToken.hpp"
#include "platform/media/AudioFile.hpp"
#include "songcache/pcm/StereoPCM.hpp"

namespace quorvel {

// Reads any stretch of a cache file as a StereoPCM; frames before 0 and from totalFrames on
// are zeros. One reader per user; not shared between threads.
class StemPCMReader {
public:
    // Opening errors of the file pass on (PlatformError "libsndfile").
    explicit StemPCMReader(const std::filesystem::path& url);

    std::int64_t totalFrames() const noexcept { return totalFrames_; }

    // Exactly `count` frames starting at `start` (which may be negative). Throws
    // CancellationError, QuorvelError "Требуется подготовленная стереодорожка 44,1 кГц."
    // (not 44.1 kHz stereo), QuorvelError "Кэш песни неполный. Повторите подготовку."
    // (fewer frames than promised) and the file's read errors.
    StereoPCM read(std::int64_t start, std::int64_t count, const async::CancellationToken& token = {});

private:
    media::AudioFile file_;
    std::int64_t totalFrames_ = 0;
    static constexpr double rate_ = frameRate;
};

}  // namespace quorvel
