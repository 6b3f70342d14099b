#pragma once

#include <cstddef>
#include <cstdint>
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
};

// Fake for tests: a plain list the test edits. A device with no value for a read makes that read
// fail; listFails / defaultFails make the list or default read fail.
class FakeAudioHardware final : public AudioHardware {
public:
    struct Device {
        AudioDeviceID id = 0;
        std::optional<std::size_t> outputStreams = 1;
        std::optional<std::string> uid;
        std::optional<std::string> name;
    };

    std::vector<Device> devices;
    std::optional<AudioDeviceID> defaultDevice;
    bool listFails = false;

    std::optional<std::vector<AudioDeviceID>> deviceIDs() override;
    std::optional<std::size_t> outputStreamCount(AudioDeviceID id) override;
    std::optional<std::string> deviceUID(AudioDeviceID id) override;
    std::optional<std::string> deviceName(AudioDeviceID id) override;
    std::optional<AudioDeviceID> defaultOutputDevice() override;

private:
    const Device* find(AudioDeviceID id) const;
};

}  // namespace quorvel::audio
