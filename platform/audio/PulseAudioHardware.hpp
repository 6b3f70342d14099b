#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/AudioHardware.hpp"

namespace quorvel::audio {

class PulseContext;

// The PulseAudio server's devices: every sink is an output device (one output stream) and every
// source that is not a sink monitor an input device (no output streams).
//   id      = sink index + 1 (sources: 0x10000 + source index + 1); 0 stays "no device"
//   uid     = sink / source name
//   name    = description
//   default = the server's default sink
// The reads answer from the device list that the process's one connection to the server keeps
// current in the background, so none of them waits for the server: while it is out of reach (or
// before the first list arrived) deviceIDs() fails. `server` is a libpulse server string; none =
// the usual lookup (PULSE_SERVER, PULSE_RUNTIME_PATH, XDG_RUNTIME_DIR).
class PulseAudioHardware final : public AudioHardware {
public:
    explicit PulseAudioHardware(std::optional<std::string> server = std::nullopt);
    ~PulseAudioHardware() override;

    std::optional<std::vector<AudioDeviceID>> deviceIDs() override;
    std::optional<std::size_t> outputStreamCount(AudioDeviceID id) override;
    std::optional<std::string> deviceUID(AudioDeviceID id) override;
    std::optional<std::string> deviceName(AudioDeviceID id) override;
    std::optional<AudioDeviceID> defaultOutputDevice() override;
    void setChangeHandler(std::function<void()> handler) override;

    // Sink index of a device id (none for 0 or a source id); for PulseOutput::setDevice.
    static std::optional<std::uint32_t> sinkIndex(AudioDeviceID id);

    struct Snapshot;

private:
    std::shared_ptr<PulseContext> pulse_;
    std::uint64_t listener_ = 0;
    std::unique_ptr<Snapshot> snapshot_;
    std::shared_ptr<std::function<void()>> changed_;
};

}  // namespace quorvel::audio
