#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::audio {

using AudioDeviceID = std::uint32_t;

// The machine's audio devices as the host's hardware properties describe them. Each read may
// fail (none). Ids are valid while the device is present. Main thread; never blocks for long.
class AudioHardware {
public:
    virtual ~AudioHardware() = default;

    // Every device id; none when the list cannot be read. Also takes a fresh snapshot that the
    // other reads answer from.
    virtual std::optional<std::vector<AudioDeviceID>> deviceIDs() = 0;
    // Number of output streams of a device (0 for an input-only device).
    virtual std::optional<std::size_t> outputStreamCount(AudioDeviceID id) = 0;
    // Persistent UID of the device.
    virtual std::optional<std::string> deviceUID(AudioDeviceID id) = 0;
    // Human-readable name.
    virtual std::optional<std::string> deviceName(AudioDeviceID id) = 0;
    // The system's default output device.
    virtual std::optional<AudioDeviceID> defaultOutputDevice() = 0;

    // `handler` runs on any thread, quickly, when the devices may have changed (a hint to read
    // them again sooner than the next poll). Hardware that cannot tell never calls it.
    virtual void setChangeHandler(std::function<void()> handler) { static_cast<void>(handler); }
};

}  // namespace quorvel::audio
