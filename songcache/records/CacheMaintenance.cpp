/*
 * Cleans the key folders directly under the root: in each, stale temporary records go first, then
 * entries with recognised audio names. Each deletion depends on both a name pattern and a file
 * status taken without following links, so unknown names and links stay in place.
 */
#include "songcache/records/CacheMaintenance.hpp"

#include <string>
#include <vector>

#include "songcache/records/FileErrors.hpp"
#include "songcache/records/RecordFile.hpp"

namespace quorvel::CacheMaintenance {

namespace fs = std::filesystem;

namespace {

bool isKeyName(std::string_view name) {
    if (name.size() != 64) return false;
    for (char c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool isLegacyAudio(std::string_view name) {
    if (name == "original.caf" || name == "music.caf" || name == "vocal.caf") return true;
    if (name.starts_with("stems-")) return isUUIDText(name.substr(6));
    // "original-" (9), a UUID (36) and ".caf" (4) make 49 characters; 49 - 13 leaves the 36 to
    // test.
    if (name.starts_with("original-") && name.ends_with(".caf") && name.size() > 13)
        return isUUIDText(name.substr(9, name.size() - 13));
    return false;
}

fs::file_status linkStatus(const fs::path& path) {
    std::error_code error;
    fs::file_status status = fs::symlink_status(path, error);
    if (error) throw fileError(error, path);
    return status;
}

// Lists the folder in full before returning, so the caller can delete entries without disturbing
// an iteration in progress.
std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> paths;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) throw fileError(error, folder);
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) throw fileError(error, folder);
        paths.push_back(it->path());
    }
    // A failed increment turns the iterator into the end one and so leaves the loop, which is why
    // the error is tested here too.
    if (error) throw fileError(error, folder);
    return paths;
}

}  // namespace

bool isUUIDText(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

void removeLeftovers(const fs::path& root) {
    const auto now = fs::file_time_type::clock::now();
    std::error_code error;
    const fs::file_status rootStatus = fs::symlink_status(root, error);
    // Tested before `error`, which may also be set when the root is missing.
    if (rootStatus.type() == fs::file_type::not_found) return;
    if (error) throw fileError(error, root);
    if (fs::is_symlink(rootStatus)) return;

    for (const fs::path& folder : entries(root)) {
        if (!isKeyName(folder.filename().string())) continue;
        const fs::file_status status = linkStatus(folder);
        if (!fs::is_directory(status) || fs::is_symlink(status)) continue;
        RecordFile::removeAbandonedWrites(folder, now);
        for (const fs::path& entry : entries(folder)) {
            if (!isLegacyAudio(entry.filename().string())) continue;
            if (fs::is_symlink(linkStatus(entry))) continue;
            fs::remove_all(entry, error);
            if (error) throw fileError(error, entry);
        }
    }
}

}  // namespace quorvel::CacheMaintenance
