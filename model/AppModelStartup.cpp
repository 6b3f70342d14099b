#include <memory>
#include <stdexcept>

#include "model/AppModel.hpp"
#include "library/LibraryCodec.hpp"
#include "model/LibraryStorage.hpp"
#include "platform/desktop/Paths.hpp"
#include "platform/errors/Error.hpp"

namespace quorvel {

namespace {

std::unique_ptr<AppModel>& sharedInstance() {
    // Never destroyed: the model lives until the process ends, also past the application object and
    // the engines' threads, so no static destructor may tear it down at exit.
    static std::unique_ptr<AppModel>& instance = *new std::unique_ptr<AppModel>();
    return instance;
}

// The file name of a path without its extension (the last point and what follows); the whole name
// when that would leave nothing.
std::string fileNameTitle(const std::string& path) {
    std::string_view rest(path);
    while (rest.size() > 1 && rest.back() == '/') rest.remove_suffix(1);
    const std::size_t slash = rest.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos || rest.size() == 1 ? rest : rest.substr(slash + 1);
    const std::size_t point = name.rfind('.');
    if (point == std::string_view::npos || point == 0) return std::string(name);
    return std::string(name.substr(0, point));
}

}  // namespace

AppModel& AppModel::shared() {
    std::unique_ptr<AppModel>& instance = sharedInstance();
    if (!instance) instance.reset(new AppModel(Engines{}));
    return *instance;
}

AppModel& AppModel::createShared(Engines engines) {
    std::unique_ptr<AppModel>& instance = sharedInstance();
    if (instance) throw std::logic_error("the application model exists already");
    instance.reset(new AppModel(std::move(engines)));
    return *instance;
}

void AppModel::resetSharedForTesting() { sharedInstance().reset(); }

AppModel::AppModel(Engines engines) : stateURL_(Paths::quorvelSupport() / libraryFileName) {
    createEngines(std::move(engines));
    loadLibrary();
    repairLibrary();
    restoreFilenameTitles();
    connectEngines();
}

void AppModel::loadLibrary() {
    try {
        LibraryStorage::createFolder(stateURL_.parent_path());
        // No file: a first start, nothing to load and nothing to report.
        if (!LibraryStorage::itemExists(stateURL_)) return;
        LibraryState state = LibraryCodec::decode(LibraryStorage::readAll(stateURL_));
        checkLibrary(state);
        setPlaylists(std::move(state.playlists));
        setSelectedID(state.selectedID);
        preferences_ = std::move(state.preferences);
        publish(&AppModel::preferencesChanged);
        preferencesDidChange(Preferences{});
    } catch (const std::exception& error) {
        // The file is left as it is for the user to repair; nothing is written in this run.
        allowSaving_ = false;
        setErrorMessage(loadFailurePrefix + errorInfo(error).description);
    }
}

void AppModel::checkLibrary(const LibraryState& state) const {
    bool valid = state.schemaVersion == LibraryState::currentSchemaVersion;
    UuidSet playlistIDs;
    for (const Playlist& playlist : state.playlists) {
        if (!valid) break;
        valid = playlistIDs.insert(playlist.id).second;
        UuidSet trackIDs;
        for (const Track& track : playlist.tracks) {
            if (!valid) break;
            valid = trackIDs.insert(track.id).second;
        }
    }
    if (!valid) throw QuorvelError(checkFailureMessage);
}

void AppModel::repairLibrary() {
    if (playlists_.empty()) setPlaylists({Playlist::make(defaultPlaylistName)});
    if (selectedPlaylist() == nullptr) setSelectedID(playlists_.front().id);
}

void AppModel::restoreFilenameTitles() {
    if (!allowSaving_) return;
    std::vector<Playlist> renamed = playlists_;
    bool changed = false;
    for (Playlist& playlist : renamed) {
        for (Track& track : playlist.tracks) {
            if (track.fallbackPath.empty()) continue;
            std::string title = fileNameTitle(track.fallbackPath);
            if (!title.empty() && title != track.title) {
                track.title = std::move(title);
                changed = true;
            }
        }
    }
    if (!changed) return;

    // Before the first start that changes any title, keep the file as it was, once and for good.
    const std::filesystem::path backup = stateURL_.parent_path() / backupFileName;
    if (LibraryStorage::itemExists(stateURL_) && !LibraryStorage::itemExists(backup)) {
        try {
            LibraryStorage::writeNew(backup, LibraryStorage::readAll(stateURL_));
        } catch (const std::exception& error) {
            setErrorMessage(backupFailurePrefix + errorInfo(error).description);
            return;
        }
    }
    setPlaylists(std::move(renamed));
    saveNow();
}

}  // namespace quorvel
