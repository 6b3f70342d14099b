#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "engine/PlayerNode.hpp"
#include "platform/media/PCMBuffer.hpp"
#include "playback/player/PlaybackAssets.hpp"

namespace quorvel::NodeSchedule {

// Frame counts of one scheduled segment are 32-bit.
inline constexpr std::int64_t maximumSegment = 4'294'967'295;

// Schedules `file` on `node` from frame `from` to its end: first the fade-in `head` (which holds
// the file's frames from `from`), then the rest in segments. `onEnd` runs on the main thread once
// the file's last frame has been played back; a stopped schedule never calls it.
void schedule(audio::PlayerNode& node, const PlaybackFile& file, std::int64_t from,
              const media::PCMBuffer& head, std::function<void()> onEnd);

// Schedules frames [from, to) of the file at `url` on `node` in segments, without completions.
void scheduleRange(audio::PlayerNode& node, const std::filesystem::path& url, std::int64_t from,
                   std::int64_t to);

}  // namespace quorvel::NodeSchedule
