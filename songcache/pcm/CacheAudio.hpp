#pragma once

#include <cstdint>

#include "platform/media/AudioFormat.hpp"
#include "platform/media/PCMBuffer.hpp"
#include "songcache/pcm/PCMCache.hpp"
#include "songcache/pcm/StereoPCM.hpp"

namespace quorvel::CacheAudio {

// The player's graph format and the session's buffer format; equal to PCMCache::format.
inline constexpr media::AudioFormat format = PCMCache::format;

// A buffer in `format` holding `pcm` (left in channel 0, right in channel 1), with its frame
// length set to the frame count. Throws QuorvelError when no buffer of that size can be made.
media::PCMBuffer buffer(const StereoPCM& pcm);

// Fades a buffer holding song frames `start` onward of a song `total` frames long with the
// song's 220-frame edge gain; frames away from both ends are untouched.
void softenEdges(media::PCMBuffer& buffer, std::int64_t start, std::int64_t total);

}  // namespace quorvel::CacheAudio
