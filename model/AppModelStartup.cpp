#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "library/FileNameTitle.hpp"
#include "library/LibraryCodec.hpp"
#include "model/AppModel.hpp"
#include "model/LibraryStorage.hpp"
#include "model/LibraryStorageWriter.hpp"
#include "platform/async/MainThread.hpp"
#include "platform/desktop/Paths.hpp"
#include "platform/errors/Error.hpp"
#include "platform/memory/ProcessHeap.hpp"

namespace quorvel {

namespace {

std::unique_ptr<AppModel>& sharedInstance() {
    // Never destroyed: the model lives until the process ends, also past the application object and
    // the engines' threads, so no static destructor may tear it down at exit.
    static std::unique_ptr<AppModel>& instance = *new std::unique_ptr<AppModel>();
    return instance;
}

// The title a song gets from its file name, or none when it keeps its own.
std::optional<std::string> renamedTitle(const Track& track) {
    if (track.fallbackPath.empty()) return std::nullopt;
    std::string title = fileNameTitle(track.fallbackPath);
    if (title.empty() || title == track.title) return std::nullopt;
    return title;
}

}  // namespace

AppModel& AppModel::shared() {
    QUORVEL_ASSERT_MAIN_THREAD();
    std::unique_ptr<AppModel>& instance = sharedInstance();
    if (!instance) instance.reset(new AppModel(Engines{}));
    return *instance;
}

AppModel& AppModel::createShared(Engines engines) {
    QUORVEL_ASSERT_MAIN_THREAD();
    std::unique_ptr<AppModel>& instance = sharedInstance();
    if (instance) throw std::logic_error("the application model exists already");
    instance.reset(new AppModel(std::move(engines)));
    return *instance;
}

void AppModel::resetSharedForTesting() { sharedInstance().reset(); }

AppModel::AppModel(Engines engines) : stateURL_(Paths::quorvelSupport() / libraryFileName) {
    writer_ = std::make_unique<LibraryStorageWriter>(stateURL_, this, [this](const std::string& description) {
        setErrorMessage(saveFailurePrefix + description);
    });
    createEngines(std::move(engines));
    // A large library is the largest burst of allocations in a run: parsed and copied in huge
    // pages it faults in a few hundred times instead of tens of thousands.
    ProcessHeap::useHugePages();
    loadLibrary();
    repairLibrary();
    restoreFilenameTitles();
    connectEngines();
}

void AppModel::loadLibrary() {
    try {
        LibraryStorage::createFolder(stateURL_.parent_path());
        // Copies that a save killed part way left behind.
        LibraryStorage::removeLeftoverTemporaries(stateURL_.parent_path(), libraryFileName);
        LibraryStorage::removeLeftoverTemporaries(stateURL_.parent_path(), backupFileName);
        // No file: a first start, nothing to load and nothing to report.
        if (!LibraryStorage::itemExists(stateURL_)) return;
        LibraryState state = LibraryCodec::decodeFileContent(LibraryStorage::readAll(stateURL_));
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
    UuidSet trackIDs;
    for (const Playlist& playlist : state.playlists) {
        if (!valid) break;
        valid = playlistIDs.insert(playlist.id).second;
        trackIDs.clear();
        trackIDs.reserve(playlist.tracks.size());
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
    // Usually every title matches already: found out without copying the collections.
    const bool changed = std::any_of(playlists_.begin(), playlists_.end(), [](const Playlist& playlist) {
        return std::any_of(playlist.tracks.begin(), playlist.tracks.end(),
                           [](const Track& track) { return renamedTitle(track).has_value(); });
    });
    if (!changed) return;
    std::vector<Playlist> renamed = playlists_;
    for (Playlist& playlist : renamed) {
        for (Track& track : playlist.tracks) {
            if (std::optional<std::string> title = renamedTitle(track)) track.title = std::move(*title);
        }
    }

    // Before the first start that changes any title, keep the file as it was, once and for good;
    // as it was means after any save made during this start.
    waitForSaves();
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
