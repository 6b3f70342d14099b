#pragma once

#include <QUuid>
#include <cstdint>
#include <optional>
#include <vector>

#include "library/Playlist.hpp"
#include "library/Preferences.hpp"

namespace quorvel {

// The root record of the library file.
struct LibraryState {
    static constexpr std::int64_t currentSchemaVersion = 1;

    std::int64_t schemaVersion = currentSchemaVersion;
    std::vector<Playlist> playlists;
    std::optional<QUuid> selectedID;
    Preferences preferences;
};

}  // namespace quorvel
