/*
 * Copies stereo samples into a player buffer and fades the parts of a buffer that lie at a song's
 * two ends, working from the buffer's position within the song.
 */
#include "songcache/pcm/CacheAudio.hpp"

#include <algorithm>
#include <limits>

#include "core/AudioEnvelope.hpp"
#include "platform/errors/Error.hpp"

namespace quorvel::CacheAudio {

media::PCMBuffer buffer(const StereoPCM& pcm) {
    const std::size_t frames = pcm.left.size();
    std::optional<media::PCMBuffer> block;
    // Capacity is at least 1, so empty audio still requests a real buffer and gets length 0 below.
    // A count beyond 32 bits leaves `block` empty and ends in the throw.
    if (frames <= std::numeric_limits<std::uint32_t>::max())
        block = media::PCMBuffer::make(format, static_cast<std::uint32_t>(std::max<std::size_t>(frames, 1)));
    if (!block) throw QuorvelError("Не удалось выделить аудиобуфер");
    std::copy_n(pcm.left.begin(), frames, block->floatChannelData(0));
    std::copy_n(pcm.right.begin(), std::min(frames, pcm.right.size()), block->floatChannelData(1));
    block->setFrameLength(static_cast<std::uint32_t>(frames));
    return std::move(*block);
}

void softenEdges(media::PCMBuffer& buffer, std::int64_t start, std::int64_t total) {
    const std::uint32_t channels = buffer.format().channelCount;
    for (std::uint32_t c = 0; c < channels; ++c)
        if (buffer.floatChannelData(c) == nullptr) return;
    const std::int64_t length = buffer.frameLength();
    auto fade = [&](std::int64_t from, std::int64_t to) {
        for (std::int64_t i = std::max<std::int64_t>(from, 0); i < std::min(to, length); ++i) {
            const float gain = AudioEnvelope::edgeGain(start + i, total, 220);
            if (gain >= 1.0f) continue;
            for (std::uint32_t c = 0; c < channels; ++c) buffer.floatChannelData(c)[i] *= gain;
        }
    };
    // Only the song's first and last 220 frames can have a gain below 1.
    const std::int64_t headEnd = 220 - start;
    // Starting no earlier than headEnd keeps a frame from being faded twice in a short song: with
    // start 0 and total 300, the tail would begin at 80 but is moved to 220.
    const std::int64_t tailStart = std::max(total - 220 - start, headEnd);
    fade(0, headEnd);
    fade(tailStart, length);
}

}  // namespace quorvel::CacheAudio
