#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "platform/audio/OutputBackend.hpp"

namespace quorvel::audio {

// Output for tests and benchmarks: nothing renders until the caller asks. The calling thread
// acts as the render thread, so it should be the test's main thread (completions are posted to
// the Qt event loop and seen after processing events).
class ManualOutput final : public OutputBackend {
public:
    ManualOutput() = default;

    void start(RenderSource& source) override;
    void stop() override;
    bool isRunning() const override { return running_; }
    void setDevice(std::optional<std::string> device) override { device_ = std::move(device); }
    std::optional<std::string> device() const override { return device_; }
    std::int64_t latencyFrames() const override { return 0; }
    std::uint64_t underruns() const override { return 0; }
    void setEventHandler(std::function<void(OutputEvent)> handler) override { handler_ = std::move(handler); }

    // Renders `frames` frames and returns them interleaved (L, R, L, R, ...). Silence while the
    // stream is not running. Before rendering, waits (briefly, up to a second) for the source to
    // say it is ready, so file segments read ahead by a feeder thread are deterministic in tests.
    std::vector<float> render(std::size_t frames);
    void renderInto(float* interleaved, std::size_t frames);

    // Hook the engine installs: blocks until `frames` frames can be rendered without underrun.
    void setReadyWait(std::function<void(std::size_t frames)> wait) { readyWait_ = std::move(wait); }

    // Simulates the device going away or the server restarting: calls the event handler.
    void raise(OutputEvent event);

private:
    RenderSource* source_ = nullptr;
    bool running_ = false;
    std::optional<std::string> device_;
    std::function<void(OutputEvent)> handler_;
    std::function<void(std::size_t)> readyWait_;
};

}  // namespace quorvel::audio
