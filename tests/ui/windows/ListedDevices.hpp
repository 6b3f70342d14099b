/*
 * Answers audio hardware queries from a plain list that a test edits, so no real sound device is
 * needed. Queries about one device share a single search by id, and an id that is not listed gives
 * an empty optional. Edits only change the list; whoever uses it sees them at its next read.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/AudioHardware.hpp"

namespace quorvel::testing {

// Output devices as the test lists them; every read answers from the list at once. Counts the
// list reads, so a test sees when the device list was read again.
class ListedDevices final : public audio::AudioHardware {
public:
    struct Device {
        audio::AudioDeviceID id = 0;
        std::string uid;
        std::string name;
    };

    std::vector<Device> devices;
    // Kept apart from the list: unplugging a device does not clear it, so it can still name a
    // device that is gone.
    std::optional<audio::AudioDeviceID> defaultDevice;
    int listReads = 0;

    void plugIn(Device device) { devices.push_back(std::move(device)); }
    void unplug(const std::string& uid) {
        // Removes every entry with this uid; an unknown uid changes nothing.
        std::erase_if(devices, [&](const Device& device) { return device.uid == uid; });
    }

    std::optional<std::vector<audio::AudioDeviceID>> deviceIDs() override {
        ++listReads;
        std::vector<audio::AudioDeviceID> ids;
        for (const Device& device : devices) ids.push_back(device.id);
        return ids;
    }
    std::optional<std::size_t> outputStreamCount(audio::AudioDeviceID id) override {
        return find(id) ? std::optional<std::size_t>(1) : std::nullopt;
    }
    std::optional<std::string> deviceUID(audio::AudioDeviceID id) override {
        const Device* device = find(id);
        return device ? std::optional(device->uid) : std::nullopt;
    }
    std::optional<std::string> deviceName(audio::AudioDeviceID id) override {
        const Device* device = find(id);
        return device ? std::optional(device->name) : std::nullopt;
    }
    std::optional<audio::AudioDeviceID> defaultOutputDevice() override { return defaultDevice; }

private:
    // The first match wins when ids repeat. The pointer goes into the list and is valid only until
    // the list changes, so the callers copy the text out at once.
    const Device* find(audio::AudioDeviceID id) const {
        const auto found = std::find_if(devices.begin(), devices.end(),
                                        [id](const Device& device) { return device.id == id; });
        return found == devices.end() ? nullptr : &*found;
    }
};

}  // namespace quorvel::testing
