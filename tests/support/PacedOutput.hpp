#pragma once

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "platform/audio/OutputBackend.hpp"

namespace quorvel::audio {

// An output whose own thread pulls blocks of a fixed size at real-time pace, as a sound server
// asking for that block size would, and keeps everything rendered (up to a capacity set at
// making, so the render thread never allocates). The test reads the recording once the output
// has stopped, or up to recorded() while it runs.
class PacedOutput final : public OutputBackend {
public:
    PacedOutput(std::size_t blockFrames, std::size_t capacityFrames);
    ~PacedOutput() override;

    void start(RenderSource& source) override;
    void stop() override;
    bool isRunning() const override { return thread_.joinable(); }
    void setDevice(std::optional<std::string> device) override { device_ = std::move(device); }
    std::optional<std::string> device() const override { return device_; }
    std::int64_t latencyFrames() const override { return 0; }
    std::uint64_t underruns() const override { return 0; }
    void setEventHandler(std::function<void(OutputEvent)>) override {}

    // Frames recorded so far (interleaved stereo in recording()); rendering stops at the capacity.
    std::size_t recorded() const { return recorded_.load(std::memory_order_acquire); }
    const std::vector<float>& recording() const { return recording_; }

private:
    void run(RenderSource& source);

    const std::size_t block_;
    std::vector<float> recording_;
    std::atomic<std::size_t> recorded_{0};
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::optional<std::string> device_;
};

}  // namespace quorvel::audio
