#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/OutputBackend.hpp"

namespace quorvel::audio {

// libpulse's domain for its error codes (PA_ERR_*).
inline constexpr const char* pulseDomain = "PulseAudio";

// A PulseAudio playback stream (float32 stereo 44.1 kHz, low latency) over the process's one
// connection to the server. Nothing here waits for the server: start() asks for a stream and
// returns, and the stream runs once the server answers. When the stream's sink goes away the
// server moves it elsewhere (deviceChanged); when the server itself goes away a new stream opens
// once it is back (serverRestarted). A stream that is not running `failAfter` after it was asked
// for or lost, or that the server stops asking audio of for that long, is given up: `failed` is
// reported, isRunning() turns false and failure() tells why; start() tries again.
class PulseOutput final : public OutputBackend {
public:
    // What the stream asks the server to keep buffered, and how much of it the server asks for at
    // a time (one period). A period is asked for once the buffer has room for it, so the render
    // thread has the rest of the buffer (80 ms) to answer: enough to ride out a busy machine
    // without real-time scheduling, at 25 wake-ups a second.
    static constexpr std::chrono::milliseconds targetLatency{120};
    static constexpr std::chrono::milliseconds period{40};

    struct Options {
        // A server string as libpulse takes it; none = the usual lookup (PULSE_SERVER,
        // PULSE_RUNTIME_PATH, XDG_RUNTIME_DIR).
        std::optional<std::string> server;
        std::string streamName = "Quorvel";
        std::chrono::milliseconds failAfter{5000};
    };

    explicit PulseOutput(std::optional<std::string> server = std::nullopt,
                         std::string streamName = "Quorvel");
    explicit PulseOutput(Options options);
    ~PulseOutput() override;

    void start(RenderSource& source) override;
    void stop() override;
    bool isRunning() const override;
    void setDevice(std::optional<std::string> device) override;
    std::optional<std::string> device() const override;
    std::int64_t latencyFrames() const override;
    std::optional<StreamTiming> timing() const override;
    std::uint64_t underruns() const override;
    std::uint64_t serverUnderflows() const override;
    std::optional<ErrorInfo> failure() const override;
    void setEventHandler(std::function<void(OutputEvent)> handler) override;

    // Name of the sink the stream plays on; none while no stream runs.
    std::optional<std::string> currentSinkName() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace quorvel::audio
