#pragma once

#include <functional>
#include <vector>

#include "platform/audio/OutputBackend.hpp"

namespace quorvel::audio {

// An output that renders only when the caller asks, on the caller's thread, which should be the
// test's main thread (completions are posted to the Qt event loop and seen after processing
// events). It renders faster than real time, so before each piece it lets the source read ahead
// (RenderSource::prefetch) unless told to render flat out, as a device that outruns its feeder.
class ManualOutput final : public OutputBackend {
public:
    ManualOutput() = default;

    void start(RenderSource& source) override;
    void stop() override;
    bool isRunning() const override { return running_; }
    void setDevice(std::optional<std::string> device) override { device_ = std::move(device); }
    std::optional<std::string> device() const override { return device_; }
    std::int64_t latencyFrames() const override { return latency_.value_or(0); }
    // A device latency in frames: each rendered frame is heard that many frames of rendering
    // later (wall time plays no part). Without one the output cannot tell (timing() is none).
    void setLatency(std::optional<std::int64_t> frames) { latency_ = frames; }
    std::optional<StreamTiming> timing() const override;
    std::uint64_t underruns() const override { return 0; }
    std::optional<ErrorInfo> failure() const override { return failure_; }
    void setEventHandler(std::function<void(OutputEvent)> handler) override { handler_ = std::move(handler); }

    // Renders `frames` frames and returns them interleaved (L, R, L, R, ...). Silence while the
    // stream is not running.
    std::vector<float> render(std::size_t frames);
    void renderInto(float* interleaved, std::size_t frames);

    // Whether each piece waits (up to a second) for the source to have it read ahead.
    void setPrefetching(bool prefetching) { prefetching_ = prefetching; }
    // Waits until the source can render `frames` frames without running dry (or a second passed).
    void prefetch(std::size_t frames);

    // Plays the device going away, the server restarting or the stream failing for good (then
    // with `failure` as its reason, and the stream stopped).
    void raise(OutputEvent event, std::optional<ErrorInfo> failure = std::nullopt);

private:
    RenderSource* source_ = nullptr;
    bool running_ = false;
    bool prefetching_ = true;
    std::optional<std::string> device_;
    std::optional<ErrorInfo> failure_;
    std::optional<std::int64_t> latency_;
    std::int64_t rendered_ = 0;  // frames taken from the source since start()
    std::function<void(OutputEvent)> handler_;
};

}  // namespace quorvel::audio
