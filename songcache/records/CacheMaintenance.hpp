#pragma once

#include <filesystem>
#include <string_view>

namespace quorvel::CacheMaintenance {

// Removes what earlier runs left in the key folders under `root`: audio that older versions kept
// there ("original.caf", "music.caf", "vocal.caf", "stems-<UUID>", "original-<UUID>.caf") and the
// temporary copies of "analysis.json" that interrupted writes left (RecordFile). Never follows
// or removes a symbolic link and never touches "analysis.json". A missing root is fine; the
// first failure to list a folder or to remove legacy audio is thrown (PlatformError "POSIX"
// with the path) and ends the cleanup.
void removeLeftovers(const std::filesystem::path& root);

// 32 hex digits of either case in 8-4-4-4-12 groups joined by hyphens.
bool isUUIDText(std::string_view text);

}  // namespace quorvel::CacheMaintenance
