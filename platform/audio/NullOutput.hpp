#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/audio/OutputBackend.hpp"

namespace quorvel::audio {

// Output without a device: a thread pulls periods at real-time pace and drops them, so clocks,
// completions and ends behave as on a real device. Its periods and buffer are those the
// PulseAudio stream asks its server for (40 ms of 120 ms), and a period that is not rendered by
// the time the buffer runs out is late, as it would be on a device: counted in underruns(), and
// the imagined device goes on from where the late period arrives.
class NullOutput final : public OutputBackend {
public:
    static constexpr std::size_t periodFrames = 1764;  // 40 ms
    static constexpr std::size_t bufferFrames = 3 * periodFrames;

    NullOutput() = default;
    ~NullOutput() override;

    void start(RenderSource& source) override;
    void stop() override;
    bool isRunning() const override { return thread_.joinable(); }
    void setDevice(std::optional<std::string> device) override { device_ = std::move(device); }
    std::optional<std::string> device() const override { return device_; }
    std::int64_t latencyFrames() const override { return static_cast<std::int64_t>(bufferFrames); }
    std::optional<StreamTiming> timing() const override { return timing_.read(); }
    std::uint64_t underruns() const override { return latePeriods_.load(std::memory_order_relaxed); }
    void setEventHandler(std::function<void(OutputEvent)>) override {}

private:
    void run(RenderSource& source);

    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> latePeriods_{0};
    StreamTimingCell timing_;
    std::optional<std::string> device_;
};

}  // namespace quorvel::audio
