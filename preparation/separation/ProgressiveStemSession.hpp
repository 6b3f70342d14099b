#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>

#include "core/FrameRate.hpp"
#include "platform/async/Async.hpp"
#include "platform/media/PCMBuffer.hpp"
#include "preparation/separation/StemStep.hpp"
#include "preparation/separation/StemWorker.hpp"
#include "songcache/pcm/PCMCacheWriter.hpp"
#include "songcache/pcm/StemPCMReader.hpp"
#include "songcache/pcm/StereoPCM.hpp"
#include "songcache/records/PreparedTrack.hpp"

namespace quorvel {

// Makes the instrumental of a prepared song step by step: every step separates the next model
// window of "original.caf", keeps its middle, crossfades the head with the previous step and
// writes the next 7.5 s as "chunks/<start>.caf" and onto the growing "music.caf" in the stage
// folder; the last step moves the finished "music.caf" into the song's audio folder.
// An actor: steps run one at a time on the sessions' executor. Held by shared_ptr; a step in
// flight keeps its session alive. Releasing the session removes its stage folder.
// A step that failed may be run again: it advances the session only once its piece is written
// and its growing file extended, and a growing file left half-written is rebuilt from the pieces.
class ProgressiveStemSession : public std::enable_shared_from_this<ProgressiveStemSession> {
public:
    static constexpr std::int64_t leadIn =
        static_cast<std::int64_t>(frameRate);  // 1 s of context before the step's start

    // Window constants for a model window of `window` frames.
    static constexpr std::int64_t coreFrames(std::int64_t window) { return window - 2 * leadIn; }
    static constexpr std::int64_t keepFrames(std::int64_t window) { return window - 110250; }
    static constexpr std::int64_t overlapFrames(std::int64_t window) {
        return coreFrames(window) - keepFrames(window);
    }

    // Touches no file.
    static std::shared_ptr<ProgressiveStemSession> make(PreparedTrack record,
                                                        StemWorker& worker = StemWorker::shared());
    ~ProgressiveStemSession();
    ProgressiveStemSession(const ProgressiveStemSession&) = delete;
    ProgressiveStemSession& operator=(const ProgressiveStemSession&) = delete;

    // Main-thread task: runs the next step on the session's executor.
    async::Task<StemStep> step();
    // Any thread: queues the next step on the session's executor.
    std::future<StemStep> stepInBackground(async::CancellationToken token = {});

    const PreparedTrack& record() const noexcept { return record_; }
    const std::filesystem::path& stage() const noexcept { return stage_; }
    const std::filesystem::path& previews() const noexcept { return previews_; }

private:
    struct Key {};

public:
    ProgressiveStemSession(Key, PreparedTrack record, StemWorker& worker);

private:
    // Session executor only.
    StemStep advance(const async::CancellationToken& token);
    // Writes the step's piece file and reads its length back; leaves no partial file.
    std::filesystem::path writePiece(const media::PCMBuffer& buffer, std::int64_t frames);
    // Closes the growing file, checks it and moves it into place; returns the ready record.
    PreparedTrack finishMusic();
    // Writes the growing file anew from the pieces before start_ (each `keep` frames long).
    void rebuildMusic(std::int64_t keep);
    static StemStep advanceAndLetGo(std::shared_ptr<ProgressiveStemSession> session,
                                    const async::CancellationToken& token);

    const PreparedTrack record_;
    StemWorker& worker_;
    std::optional<StemPCMReader> reader_;
    std::optional<PCMCacheWriter> musicWriter_;
    // The growing file may hold part of a failed step; the next step writes it anew.
    bool musicStale_ = false;
    std::int64_t start_ = 0;
    std::optional<StereoPCM> tailMusic_;
    const std::filesystem::path stage_;
    const std::filesystem::path previews_;
};

}  // namespace quorvel
