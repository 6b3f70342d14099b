#pragma once

#include <filesystem>
#include <string_view>

namespace quorvel::CacheMaintenance {

// Removes audio that older versions kept in the key folders under `root` ("original.caf",
// "music.caf", "vocal.caf", "stems-<UUID>", "original-<UUID>.caf"). Never follows or removes
// a symbolic link and never touches "analysis.json". A missing root is fine; the first
// failure is thrown (PlatformError "POSIX" with the path) and ends the cleanup.
void removeLegacyAudio(const std::filesystem::path& root);

// 32 hex digits of either case in 8-4-4-4-12 groups joined by hyphens.
bool isUUIDText(std::string_view text);

}  // namespace quorvel::CacheMaintenance
