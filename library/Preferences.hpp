#pragma once

#include <string>

#include "core/RepeatMode.hpp"

namespace quorvel {

// The user's settings, stored in the library file.
struct Preferences {
    bool autoStop = false;
    bool shuffle = false;
    RepeatMode repeatMode = RepeatMode::off;
    float volume = 0.7F;                // 0...1 when read from the file
    std::string appearance = "system";  // "system", "light" or "dark"; other texts kept as they are
    bool pinned = false;
    double countdownFontSize = 22;  // points, 10...48 when read from the file
    std::string outputDeviceUID;    // empty: the system's default output

    friend bool operator==(const Preferences& a, const Preferences& b) {
        return a.autoStop == b.autoStop && a.shuffle == b.shuffle &&
               a.repeatMode.value() == b.repeatMode.value() && a.volume == b.volume &&
               a.appearance == b.appearance && a.pinned == b.pinned &&
               a.countdownFontSize == b.countdownFontSize && a.outputDeviceUID == b.outputDeviceUID;
    }
};

}  // namespace quorvel
