/*
 * Queues parts of a file on a player node as consecutive segments, with the end callback attached
 * only to the piece that reaches the file's last frame.
 */
#include "playback/player/NodeSchedule.hpp"

#include <algorithm>
#include <memory>

namespace quorvel::NodeSchedule {

namespace {

audio::Completion completion(bool countsAsEnd, const std::shared_ptr<std::function<void()>>& onEnd) {
    if (!countsAsEnd) return {};
    return [onEnd](audio::CompletionResult result) {
        if (result == audio::CompletionResult::playedBack && *onEnd) (*onEnd)();
    };
}

}  // namespace

void schedule(audio::PlayerNode& node, const PlaybackFile& file, std::int64_t from,
              const media::PCMBuffer& head, std::function<void()> onEnd) {
    // Shared, because the completion outlives this call and needs the callback when playback ends.
    auto end = std::make_shared<std::function<void()>>(std::move(onEnd));
    std::int64_t e = from + head.frameLength();
    // A head of 100 frames from frame 900 of a 1000-frame file already ends it, so the head
    // carries the callback and the loop adds nothing.
    node.scheduleBuffer(head, completion(e == file.length, end));
    while (e < file.length) {
        const std::int64_t count = std::min(file.length - e, maximumSegment);
        node.scheduleSegment(file.url, e, count, completion(e + count == file.length, end));
        e += count;
    }
}

void scheduleRange(audio::PlayerNode& node, const std::filesystem::path& url, std::int64_t from,
                   std::int64_t to) {
    while (from < to) {
        const std::int64_t count = std::min(to - from, maximumSegment);
        node.scheduleSegment(url, from, count);
        from += count;
    }
}

}  // namespace quorvel::NodeSchedule
