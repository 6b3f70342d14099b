/*
 * Maps a requested window onto the file: the result starts as zeros, the stretch that overlaps the
 * song is worked out, and just that stretch is read block by block into place. A window wholly
 * outside the song therefore returns silence before the format check and without reading the file.
 */
#include "songcache/pcm/StemPCMReader.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/errors/Error.hpp"

namespace quorvel {

namespace {

constexpr std::uint32_t readBlockFrames = 65536;

}  // namespace

StemPCMReader::StemPCMReader(const std::filesystem::path& url) : file_(url) {
    // Length in frames at 44,100 Hz: 96,000 frames at 48,000 Hz count as 88,200. A zero rate gives
    // no finite result, so the length becomes 0.
    const double frames = static_cast<double>(file_.length()) * rate_ / file_.processingFormat().sampleRate;
    totalFrames_ = std::isfinite(frames) ? std::llround(frames) : 0;
}

StereoPCM StemPCMReader::read(std::int64_t start, std::int64_t count, const async::CancellationToken& token) {
    // The token is looked at just once, here; a read under way runs to its end.
    token.throwIfCancelled();
    count = std::max<std::int64_t>(count, 0);
    StereoPCM pcm{std::vector<float>(static_cast<std::size_t>(count), 0.0f),
                  std::vector<float>(static_cast<std::size_t>(count), 0.0f)};
    const std::int64_t sourceStart = std::max<std::int64_t>(start, 0);
    // For start -100 and count 300, the first 100 frames stay zero and up to 200 are read from
    // frame 0.
    const std::int64_t offset = start < 0 ? std::min(-start, count) : 0;
    const std::int64_t available = totalFrames_ - sourceStart;
    const std::int64_t n = std::min(available, count - offset);
    if (n <= 0) return pcm;

    const media::AudioFormat& format = file_.processingFormat();
    if (format.sampleRate != rate_ || format.channelCount != 2 ||
        n > std::numeric_limits<std::uint32_t>::max())
        throw QuorvelError("Требуется подготовленная стереодорожка 44,1 кГц.");
    // Read in modest blocks straight into the result, so a 40 s window costs no second copy.
    auto block = media::PCMBuffer::make(
        format, static_cast<std::uint32_t>(std::min<std::int64_t>(n, readBlockFrames)));
    if (!block) throw QuorvelError("Требуется подготовленная стереодорожка 44,1 кГц.");

    file_.setFramePosition(sourceStart);
    std::int64_t done = 0;
    while (done < n) {
        file_.read(*block,
                   static_cast<std::uint32_t>(std::min<std::int64_t>(n - done, block->frameCapacity())));
        const std::uint32_t got = block->frameLength();
        // Short reads just continue the loop; an empty one ends it, and the check below then
        // throws.
        if (got == 0) break;
        std::copy_n(block->floatChannelData(0), got, pcm.left.begin() + offset + done);
        std::copy_n(block->floatChannelData(1), got, pcm.right.begin() + offset + done);
        done += got;
    }
    if (done < n) throw QuorvelError("Кэш песни неполный. Повторите подготовку.");
    return pcm;
}

}  // namespace quorvel
