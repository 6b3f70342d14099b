#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/async/OffMainAwaiter.hpp"
#include "platform/audio/AudioClock.hpp"
#include "platform/media/PCMBuffer.hpp"

namespace quorvel::audio {

class AudioEngine;
struct EngineCore;
struct NodeState;

// Why a completion ran: its data was played back to the output, or the node was stopped
// before it was.
enum class CompletionResult { playedBack, stopped };
using Completion = std::function<void(CompletionResult)>;

// A source in the engine's graph that plays scheduled PCM buffers and file segments in the
// order they were scheduled, from the host time it is started at. Made and owned by AudioEngine.
//
// Every method is called on the main thread. Completions run once per scheduled buffer or
// segment, on the main thread (through the Qt event loop), after the last frame was rendered
// and the output's latency has passed (playedBack), or at stop() for everything not yet played
// (stopped). Completions of one node run in schedule order.
class PlayerNode {
public:
    PlayerNode(const PlayerNode&) = delete;
    PlayerNode& operator=(const PlayerNode&) = delete;
    ~PlayerNode();

    // Queues a copy of `buffer`'s frames (float32 non-interleaved, 44.1 kHz, stereo; a mono
    // buffer plays on both channels). Throws PlatformError("Quorvel.Audio") for another format.
    void scheduleBuffer(const media::PCMBuffer& buffer, Completion completion = {});

    // Queues frames [startFrame, startFrame + frameCount) of the CAF (or any libsndfile) file at
    // `path`, which must be 44.1 kHz stereo or mono. The file is opened here (its errors are
    // thrown: PlatformError "libsndfile"; a range outside the file: PlatformError
    // "Quorvel.Audio"); its frames are read by the engine's feeder thread, never by the caller
    // (see readAhead()).
    void scheduleSegment(const std::filesystem::path& path, std::int64_t startFrame, std::int64_t frameCount,
                         Completion completion = {});

    // co_await inside a main-thread task: resumes once what is scheduled is read ahead `frames`
    // frames far (or wholly) by the engine's feeder thread, so a start that follows never waits
    // for the disk. The main thread goes on meanwhile.
    auto readAhead(std::size_t frames) {
        return async::detail::OffMainAwaiter(
            [](const async::CancellationToken&) {},
            [this, frames](std::function<void()> job) { whenReadAhead(frames, std::move(job)); });
    }

    // Starts the node's clock at `hostTime` (engine host time; see AudioEngine::hostTime()).
    // A time already rendered past counts as the start all the same: the frames that should
    // have played by then are skipped, so nodes started on one host time stay sample-aligned.
    // Without a time the node starts at the next rendered frame. Playing again does nothing.
    void play(std::optional<HostTime> hostTime = std::nullopt);

    // Stops the clock and drops everything scheduled (their completions run with `stopped`).
    // The audible tail is faded out over a few samples by the render thread.
    void stop();

    bool isPlaying() const;

    // Frames a volume change ramps over unless told otherwise: 1 ms.
    static constexpr std::uint32_t defaultVolumeRamp = 44;

    // Node gain 0...1 before the mixer. The render thread moves the gain per sample in a straight
    // line from the gain it has reached to `volume`, over `rampFrames` frames (at least one).
    // Several nodes changed as one: AudioEngine::setVolumes.
    void setVolume(float volume, std::uint32_t rampFrames = defaultVolumeRamp);
    // The gain set last: where the ramp goes.
    float volume() const;
    // The gain the render thread had reached at the end of its last cycle.
    float reachedVolume() const;

    // The host time at which the last render cycle of the engine started; none while the engine
    // has not rendered.
    std::optional<AudioTime> lastRenderTime() const;
    // The node's player time at `nodeTime` (frames since its start time; negative before it);
    // none while the node is not playing or `nodeTime` has no valid host time.
    std::optional<AudioTime> playerTime(const AudioTime& nodeTime) const;

    // Times this node ran out of data that was scheduled but not yet read ahead (render thread
    // played silence and skipped those frames to stay on time).
    std::uint64_t underruns() const;

private:
    friend class AudioEngine;
    void whenReadAhead(std::size_t frames, std::function<void()> job);
    PlayerNode(EngineCore& core, std::shared_ptr<NodeState> state);

    EngineCore& core_;
    std::shared_ptr<NodeState> state_;
};

}  // namespace quorvel::audio
