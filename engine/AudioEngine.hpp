#pragma once

#include <QObject>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>

#include "engine/PlayerNode.hpp"
#include "platform/audio/AudioClock.hpp"
#include "platform/audio/OutputBackend.hpp"

namespace quorvel::audio {

struct EngineCore;

// The real-time graph: two player nodes -> mixer (main output volume) -> look-ahead peak
// limiter (no sample above -0.3 dBFS) -> gate (output volume) -> output stream.
//
// Threads: created, configured and driven on the main thread (the Qt thread). The output's
// render thread only reads atomics and lock-free ring buffers; a feeder thread reads scheduled
// file segments ahead and posts completions to the main thread. configurationChanged() is
// emitted on the main thread.
class AudioEngine : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t playerNodeCount = 2;
    // Peak ceiling of the limiter: -0.3 dBFS.
    static constexpr float limiterCeiling = 0.96605087f;

    // Takes the output stream (PulseOutput, NullOutput, or a test's own). Nothing plays until
    // start().
    explicit AudioEngine(std::unique_ptr<OutputBackend> output, QObject* parent = nullptr);
    ~AudioEngine() override;

    PlayerNode& playerNode(std::size_t index);

    struct NodeVolume {
        PlayerNode& node;
        float volume;
    };
    // Sets the volumes of several nodes as one change: the render thread starts every ramp on the
    // same frame, each from the gain its node has reached, and runs them over `rampFrames`
    // frames. Two nodes whose gains sum to 1 and whose new volumes sum to 1 thus sum to 1 at
    // every frame: a crossfade. Main thread; never waits for the render thread.
    void setVolumes(std::initializer_list<NodeVolume> volumes,
                    std::uint32_t rampFrames = PlayerNode::defaultVolumeRamp);

    // Starts the output stream; throws PlatformError when it cannot. Starting twice does nothing.
    // Gains set while the stream was stopped hold from its first frame, without a ramp.
    void start();
    // Stops the output stream; nodes keep their schedules, host time stands still.
    void stop();
    bool isRunning() const;

    // Output device by id (AudioHardware id: PulseAudio sink index + 1; 0 = the server's
    // default). Throws PlatformError when the device cannot be used.
    std::uint32_t outputDevice() const;
    void setOutputDevice(std::uint32_t deviceID);

    // Main mixer output volume, 0...1, ramped per sample over 1 ms.
    void setMainVolume(float volume);
    float mainVolume() const;
    // Gate after the limiter, 0...1, ramped per sample over 1 ms.
    void setGateVolume(float volume);
    float gateVolume() const;
    // Opens the gate (volume 1) for nodes about to start at host time `from`; call it before
    // starting them. The gate stays shut until the render thread has seen a node play from
    // `from` and that start reaches the gate (after the limiter's look-ahead), so nothing older
    // sounds once the gate has closed, however the render cycles fall; its 1 ms ramp ends as
    // the start's first frame arrives. When the render thread has not yet seen the gate close,
    // it closes it first.
    void openGate(HostTime from);
    // The limiter is always in the graph; tests and benchmarks may bypass it.
    void setLimiterEnabled(bool enabled);

    // The host clock now: the first frame not yet handed to the render thread. A node started
    // at hostTime() + hostTicks(0.003) starts 3 ms of output later.
    HostTime hostTime() const;

    // Frames the output is behind the render (its latency).
    std::int64_t outputLatencyFrames() const;
    // The host time being heard now: what the nodes played at that host time is leaving the
    // speaker, after the limiter's look-ahead and the output's latency as its sound server
    // reports it. None when the output cannot tell; then the frames rendered are taken as heard.
    std::optional<HostTime> heardTime() const;
    // Late periods of the output stream plus the dry spells of every node.
    std::uint64_t underruns() const;
    // The sound server's underflow reports on the output stream.
    std::uint64_t serverUnderflows() const;

    OutputBackend& output();
    // Why the output stopped for good (after outputFailed()).
    ErrorInfo outputFailure() const;

signals:
    // The output device went away (the stream moved elsewhere) or the sound server restarted.
    void configurationChanged();
    // The output stream stopped for good (no sound server to play to): isRunning() is false now
    // and outputFailure() tells why; start() tries again.
    void outputFailed();

private:
    std::unique_ptr<EngineCore> core_;
    std::array<std::unique_ptr<PlayerNode>, playerNodeCount> nodes_;
};

}  // namespace quorvel::audio
