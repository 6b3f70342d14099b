#pragma once

#include <cstdint>
#include <string>

namespace quorvel {

// One output device as the settings window offers it. `id` is valid only while the device is
// present in this run; `uid` is what the preferences store.
struct AudioOutput {
    std::uint32_t id = 0;
    std::string uid;
    std::string name;

    friend bool operator==(const AudioOutput&, const AudioOutput&) = default;
};

}  // namespace quorvel
