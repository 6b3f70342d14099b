#pragma once

// Internal to the engine: the render graph and the feeder thread behind AudioEngine.

#include <QObject>
#include <QPointer>
#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/audio/GainRamp.hpp"
#include "platform/audio/NodeState.hpp"
#include "platform/audio/OutputBackend.hpp"
#include "platform/audio/PeakLimiter.hpp"

namespace quorvel::audio {

struct EngineCore final : RenderSource {
    static constexpr std::size_t nodeCount = 2;
    static constexpr std::size_t chunkFrames = 256;

    EngineCore(std::unique_ptr<OutputBackend> backend, QObject* context, float ceiling);
    ~EngineCore() override;

    // Render thread.
    void render(float* interleaved, std::size_t frames) noexcept override;

    // Main thread.
    // Puts the in-memory frames of the node's next items into its ring at once. Under the node
    // mutex.
    void feedNow(NodeState& node);
    void wakeFeeder();
    void waitUntilReadAhead(std::size_t frames);
    void post(std::function<void()> fn);
    // While the output is stopped: every gain starts at its latest setting.
    void settleGains() noexcept;
    // Brackets writes of node volumes that the render thread must take as one change.
    void beginVolumeChange() noexcept;
    void endVolumeChange() noexcept;

    // Immutable after construction.
    std::unique_ptr<OutputBackend> output;
    QPointer<QObject> context;
    std::array<std::shared_ptr<NodeState>, nodeCount> nodes;

    // Thread-safe atomics.
    GainControl mainVolume{1.0f};
    GainControl gate{1.0f};
    std::atomic<bool> limiterEnabled{true};
    std::atomic<HostTime> clock{0};             // first frame not yet handed to the render thread
    std::atomic<HostTime> lastRenderStart{-1};  // start of the last render cycle
    std::atomic<std::int64_t> latency{0};       // copied from the output by the feeder
    // Sequence lock over the node volume commands: odd while the main thread writes them.
    std::atomic<std::uint32_t> volumeSequence{0};

    // Main thread only.
    std::uint32_t deviceID = 0;

private:
    void renderChunk(float* interleaved, HostTime start, std::size_t frames) noexcept;
    void takeNodeVolumes() noexcept;
    void feederLoop();
    bool feedNode(NodeState& node);
    bool completeNode(NodeState& node);  // true while items wait
    bool readAhead(NodeState& node, std::size_t frames);

    // Render thread only.
    PeakLimiter limiter_;
    GainRamp mainRamp_{mainVolume};
    GainRamp gateRamp_{gate};
    std::array<float, chunkFrames> mixLeft_{};
    std::array<float, chunkFrames> mixRight_{};
    std::array<float, chunkFrames * 2> nodeFrames_{};
    std::array<float, chunkFrames> gains_{};
    std::array<Transport, nodeCount> transports_{};

    // Feeder thread.
    std::thread feeder_;
    std::mutex feederMutex_;
    std::condition_variable feederWake_;
    std::condition_variable fed_;
    bool feederPoked_ = false;
    bool quit_ = false;
    std::vector<float> feedScratch_;
    std::optional<media::PCMBuffer> feedBlock_;
};

}  // namespace quorvel::audio
