/*
 * Turns the connection's latest device list into numeric ids and answers lookups by id.
 * deviceIDs() copies that list into snapshot_, and the other reads look only there, so they
 * describe the devices as of the last deviceIDs() call and find nothing before the first. Change
 * notices take a separate path: the listener registered in the constructor calls the handler held
 * in changed_.
 */
#include "platform/audio/PulseAudioHardware.hpp"

#include <map>

#include "platform/async/MainThread.hpp"
#include "platform/audio/PulseContext.hpp"

namespace quorvel::audio {
namespace {

// Sink ids start at 1 and source ids at 0x10001, so the two ranges stay apart while sink indices
// are below 0x10000.
constexpr AudioDeviceID sourceBase = 0x10000;

struct DeviceEntry {
    std::size_t outputStreams = 0;
    std::string uid;
    std::string name;
};

}  // namespace

struct PulseAudioHardware::Snapshot {
    std::map<AudioDeviceID, DeviceEntry> devices;
    std::optional<AudioDeviceID> defaultID;
};

PulseAudioHardware::PulseAudioHardware(std::optional<std::string> server)
    : pulse_(PulseContext::shared(server)), snapshot_(std::make_unique<Snapshot>()) {
    // Shared with the listener, which runs on the loop thread under the loop lock.
    auto changed = std::make_shared<std::function<void()>>();
    changed_ = changed;
    listener_ = pulse_->addListener(
        [handler = std::weak_ptr<std::function<void()>>(changed)](PulseContext::Event event) {
            // Both other events reach the handler. The ready event comes before the list has been
            // read, so deviceIDs() can still fail at that moment.
            if (event == PulseContext::Event::lost) return;
            if (auto live = handler.lock(); live && *live) (*live)();
        });
}

PulseAudioHardware::~PulseAudioHardware() { pulse_->removeListener(listener_); }

void PulseAudioHardware::setChangeHandler(std::function<void()> handler) {
    // Swapped while no listener runs: the listener runs under the loop lock. A list that came in
    // before anyone listened is announced to the new handler, as a later one would be.
    PulseLock lock(pulse_->loop());
    *changed_ = std::move(handler);
    // This call runs on the caller's thread with the loop lock held; later ones come from the loop
    // thread.
    if (*changed_ && pulse_->devices()) (*changed_)();
}

std::optional<std::uint32_t> PulseAudioHardware::sinkIndex(AudioDeviceID id) {
    // Id 5 gives sink index 4; 0x10000 still counts as a sink (index 0xFFFF).
    if (id == 0 || id > sourceBase) return std::nullopt;
    return id - 1;
}

std::optional<std::vector<AudioDeviceID>> PulseAudioHardware::deviceIDs() {
    QUORVEL_ASSERT_MAIN_THREAD();
    // Cleared before the read, so after a failure the lookups find nothing instead of old devices.
    snapshot_->devices.clear();
    snapshot_->defaultID.reset();
    const auto snapshot = pulse_->devices();
    if (!snapshot) return std::nullopt;
    std::vector<AudioDeviceID> order;
    for (const PulseDevice& device : snapshot->devices) {
        const AudioDeviceID id = device.isSink ? device.index + 1 : sourceBase + device.index + 1;
        order.push_back(id);
        snapshot_->devices[id] = DeviceEntry{device.isSink ? 1u : 0u, device.name, device.description};
        if (device.isSink && device.name == snapshot->defaultSinkName) snapshot_->defaultID = id;
    }
    return order;
}

std::optional<std::size_t> PulseAudioHardware::outputStreamCount(AudioDeviceID id) {
    auto it = snapshot_->devices.find(id);
    if (it == snapshot_->devices.end()) return std::nullopt;
    return it->second.outputStreams;
}

std::optional<std::string> PulseAudioHardware::deviceUID(AudioDeviceID id) {
    auto it = snapshot_->devices.find(id);
    if (it == snapshot_->devices.end() || it->second.uid.empty()) return std::nullopt;
    return it->second.uid;
}

std::optional<std::string> PulseAudioHardware::deviceName(AudioDeviceID id) {
    auto it = snapshot_->devices.find(id);
    if (it == snapshot_->devices.end() || it->second.name.empty()) return std::nullopt;
    return it->second.name;
}

std::optional<AudioDeviceID> PulseAudioHardware::defaultOutputDevice() { return snapshot_->defaultID; }

}  // namespace quorvel::audio
