#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/audio/AudioHardware.hpp"

namespace quorvel::audio {

// A plain device list the test edits. A device with no value for a read makes that read fail;
// listFails makes the list read fail. announceChange() calls the change handler as hardware
// that noticed a change would.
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
    void setChangeHandler(std::function<void()> handler) override { changed_ = std::move(handler); }

    void announceChange() {
        if (changed_) changed_();
    }

private:
    const Device* find(AudioDeviceID id) const;
    std::function<void()> changed_;
};

}  // namespace quorvel::audio
