#pragma once

// Internal to the engine: the render graph and the feeder thread behind AudioEngine.

#include <QObject>
#include <QPointer>
#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/GainRamp.hpp"
#include "engine/GateRamp.hpp"
#include "engine/NodeState.hpp"
#include "engine/PeakLimiter.hpp"
#include "engine/WakeSignal.hpp"
#include "platform/audio/OutputBackend.hpp"

namespace quorvel::audio {

struct EngineCore final : RenderSource {
    static constexpr std::size_t nodeCount = 2;
    static constexpr std::size_t chunkFrames = 256;

    EngineCore(std::unique_ptr<OutputBackend> backend, QObject* context, float ceiling);
    ~EngineCore() override;

    // Render thread.
    void render(float* interleaved, std::size_t frames) noexcept override;
    // Offline rendering (any thread but the render thread): until every playing node has
    // `frames` frames read ahead or all of its schedule.
    void prefetch(std::size_t frames) override;

    // Main thread.
    // Puts the in-memory frames of the node's next items into its ring at once. Under the node
    // mutex.
    void feedNow(NodeState& node);
    // Any thread (the render thread too): the feeder looks at every node again.
    void wakeFeeder() noexcept { feederWake_.notify(); }
    // Main thread: runs `job` on the feeder thread once the node's schedule is read ahead by
    // `frames` frames (or wholly), at once when it already is.
    void whenReadAhead(NodeState& node, std::size_t frames, std::function<void()> job);
    void post(std::function<void()> fn);
    // While the output is stopped: every gain starts at its latest setting.
    void settleGains() noexcept;
    // Brackets writes of node volumes that the render thread must take as one change.
    void beginVolumeChange() noexcept;
    void endVolumeChange() noexcept;
    // Main thread or feeder, under the node mutex: the render thread's hints follow the items.
    void publishHints(NodeState& node);

    // Immutable after construction.
    std::unique_ptr<OutputBackend> output;
    QPointer<QObject> context;
    std::array<std::shared_ptr<NodeState>, nodeCount> nodes;

    // Thread-safe atomics.
    GainControl mainVolume{1.0f};
    GateControl gate;
    std::atomic<bool> limiterEnabled{true};
    std::atomic<HostTime> clock{0};             // first frame not yet handed to the render thread
    std::atomic<HostTime> lastRenderStart{-1};  // start of the last render cycle
    std::atomic<HostTime> streamOrigin{0};      // host time of the output's first frame since its start
    std::atomic<std::int64_t> latency{0};       // copied from the output by the feeder
    // Sequence lock over the node volume commands: odd while the main thread writes them.
    std::atomic<std::uint32_t> volumeSequence{0};

    // Main thread only.
    std::uint32_t deviceID = 0;

private:
    void renderChunk(float* interleaved, HostTime start, std::size_t frames) noexcept;
    void takeNodeVolumes() noexcept;
    void hintFeeder() noexcept;

    // Feeder thread.
    void feederLoop();
    bool feedNode(NodeState& node);
    // The host time the next completion of the node waits for, if one does.
    std::optional<HostTime> completeNode(NodeState& node);
    void runReadyWaiters(NodeState& node);

    // Render thread only.
    PeakLimiter limiter_;
    GainRamp mainRamp_{mainVolume};
    GateRamp gateRamp_{gate};
    HostTime gateDelay_ = 0;  // frames the graph before the gate trails its input this cycle
    std::array<float, chunkFrames> mixLeft_{};
    std::array<float, chunkFrames> mixRight_{};
    std::array<float, chunkFrames * 2> nodeFrames_{};
    std::array<float, chunkFrames> gains_{};
    std::array<Transport, nodeCount> transports_{};

    // Feeder thread. It sleeps until the render thread runs low or passes the end of an item,
    // or the main thread schedules, starts or stops a node.
    std::thread feeder_;
    WakeSignal feederWake_;
    std::atomic<bool> quit_{false};
    std::vector<float> feedScratch_;
    std::optional<media::PCMBuffer> feedBlock_;
    // Offline rendering waits for the feeder's passes.
    std::mutex fedMutex_;
    std::condition_variable fed_;
    std::uint64_t passes_ = 0;
};

}  // namespace quorvel::audio
