#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/audio/AudioHardware.hpp"
#include "playback/outputs/AudioOutput.hpp"

namespace quorvel::OutputDeviceList {

// One reading of the hardware: the output devices sorted by name and the default output.
struct Snapshot {
    std::vector<AudioOutput> devices;
    std::uint32_t defaultID = 0;
};

// Reads the devices that have output streams and a UID (a missing name falls back to the UID),
// sorted by name like a file browser with equal names in hardware order, and the default output
// (0 when it cannot be read). None when the device list itself cannot be read or is empty: the
// caller keeps what it had.
std::optional<Snapshot> read(audio::AudioHardware& hardware);

}  // namespace quorvel::OutputDeviceList
