/*
 * Answers each hardware query from the fields the test filled in, read afresh on every call, so an
 * edit shows at the next query even without announceChange(). The per-device reads go through
 * find(), and an unknown id gives the same nullopt as a device without that value.
 */
#include "tests/support/FakeAudioHardware.hpp"

namespace quorvel::audio {

// The pointer aims into `devices`, so it holds only until the test next changes that list.
const FakeAudioHardware::Device* FakeAudioHardware::find(AudioDeviceID id) const {
    for (const auto& device : devices) {
        if (device.id == id) return &device;
    }
    return nullptr;
}

std::optional<std::vector<AudioDeviceID>> FakeAudioHardware::deviceIDs() {
    if (listFails) return std::nullopt;
    std::vector<AudioDeviceID> ids;
    for (const auto& device : devices) ids.push_back(device.id);
    return ids;
}

std::optional<std::size_t> FakeAudioHardware::outputStreamCount(AudioDeviceID id) {
    const Device* device = find(id);
    return device ? device->outputStreams : std::nullopt;
}

std::optional<std::string> FakeAudioHardware::deviceUID(AudioDeviceID id) {
    const Device* device = find(id);
    return device ? device->uid : std::nullopt;
}

std::optional<std::string> FakeAudioHardware::deviceName(AudioDeviceID id) {
    const Device* device = find(id);
    return device ? device->name : std::nullopt;
}

std::optional<AudioDeviceID> FakeAudioHardware::defaultOutputDevice() { return defaultDevice; }

}  // namespace quorvel::audio
