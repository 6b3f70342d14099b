#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/OutputBackend.hpp"

namespace quorvel::audio {

// libpulse's domain for its error codes (PA_ERR_*).
inline constexpr const char* pulseDomain = "PulseAudio";

// A PulseAudio playback stream (float32 stereo 44.1 kHz, low latency) on a threaded main loop.
// The stream is moved by the server when its sink goes away (deviceChanged); when the server
// itself goes away, the output reconnects in the background and reports serverRestarted once a
// new stream runs. `server` is a server string as libpulse takes it; none = the usual lookup
// (PULSE_SERVER, PULSE_RUNTIME_PATH, XDG_RUNTIME_DIR).
class PulseOutput final : public OutputBackend {
public:
    explicit PulseOutput(std::optional<std::string> server = std::nullopt,
                         std::string streamName = "Quorvel");
    ~PulseOutput() override;

    void start(RenderSource& source) override;
    void stop() override;
    bool isRunning() const override;
    void setDevice(std::optional<std::string> device) override;
    std::optional<std::string> device() const override;
    std::int64_t latencyFrames() const override;
    std::uint64_t underruns() const override;
    void setEventHandler(std::function<void(OutputEvent)> handler) override;

    // Name of the sink the running stream plays on (none while not running).
    std::optional<std::string> currentSinkName() const;

    // Whether a PulseAudio server answers within `timeoutMs` (never hangs).
    static bool serverAvailable(std::optional<std::string> server = std::nullopt, int timeoutMs = 500);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace quorvel::audio
