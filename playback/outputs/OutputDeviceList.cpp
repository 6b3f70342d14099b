/*
 * Turns one pass over the audio hardware into a name-sorted list of outputs plus the default
 * output's ID, leaving out devices that have no output streams or cannot be identified.
 */
#include "playback/outputs/OutputDeviceList.hpp"

#include <algorithm>

#include "playback/outputs/DeviceNameOrder.hpp"

namespace quorvel::OutputDeviceList {

std::optional<Snapshot> read(audio::AudioHardware& hardware) {
    const auto ids = hardware.deviceIDs();
    if (!ids || ids->empty()) return std::nullopt;

    Snapshot snapshot;
    for (const auto id : *ids) {
        const auto streams = hardware.outputStreamCount(id);
        if (!streams || *streams == 0) continue;
        auto uid = hardware.deviceUID(id);
        if (!uid) continue;
        auto name = hardware.deviceName(id);
        // The UID is copied, not moved, because the same initializer may need it again as the
        // name.
        snapshot.devices.push_back(AudioOutput{id, *uid, name ? std::move(*name) : *uid});
    }
    std::stable_sort(
        snapshot.devices.begin(), snapshot.devices.end(),
        [](const AudioOutput& a, const AudioOutput& b) { return DeviceNameOrder::less(a.name, b.name); });
    snapshot.defaultID = hardware.defaultOutputDevice().value_or(0);
    return snapshot;
}

}  // namespace quorvel::OutputDeviceList
