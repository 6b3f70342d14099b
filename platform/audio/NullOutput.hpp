#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "platform/audio/OutputBackend.hpp"

namespace quorvel::audio {

// Output for a machine without a sound server: a thread pulls 10 ms blocks at real-time pace
// and drops them, so clocks, completions and ends behave as on a real device. A late block is
// made up at once, as a device buffer of 100 ms would allow; a longer stall is a dropout, counted
// as an underrun.
class NullOutput final : public OutputBackend {
public:
    NullOutput() = default;
    ~NullOutput() override;

    void start(RenderSource& source) override;
    void stop() override;
    bool isRunning() const override { return thread_.joinable(); }
    void setDevice(std::optional<std::string> device) override { device_ = std::move(device); }
    std::optional<std::string> device() const override { return device_; }
    std::int64_t latencyFrames() const override { return 0; }
    std::uint64_t underruns() const override { return underruns_.load(std::memory_order_relaxed); }
    void setEventHandler(std::function<void(OutputEvent)>) override {}

private:
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> underruns_{0};
    std::optional<std::string> device_;
};

}  // namespace quorvel::audio
