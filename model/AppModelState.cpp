/*
 * Changes the model's state and tells listeners about it. A setter stores the new value first and
 * then goes through publish, so a directly connected slot already reads the new state. Many
 * setters return early when nothing differs. Playlist and preference changes also ask for a save,
 * at once or soon, while setters such as those for the search text or the error message only
 * publish.
 */
#include <QString>
#include <utility>

#include "model/AppModel.hpp"

namespace quorvel {

void AppModel::publish(void (AppModel::*signal)()) {
    emit(this->*signal)();
    emit changed();
}

void AppModel::setPlaylists(std::vector<Playlist> playlists) {
    playlists_ = std::move(playlists);
    // Raised before the signal, so a slot that reads the version gets the one that belongs to the
    // new content.
    ++playlistsVersion_;
    publish(&AppModel::playlistsChanged);
    saveSoon();
}

void AppModel::updatePlaylists(const std::function<void(std::vector<Playlist>&)>& edit) {
    edit(playlists_.edit());
    ++playlistsVersion_;
    publish(&AppModel::playlistsChanged);
    saveSoon();
}

void AppModel::setSelectedID(std::optional<QUuid> id) {
    if (id == selectedID_) return;
    selectedID_ = id;
    publish(&AppModel::selectedIDChanged);
}

void AppModel::setPreferences(Preferences preferences) {
    if (preferences == preferences_) return;
    // The old value is kept for the comparison in preferencesDidChange; loadLibrary passes a
    // default Preferences{} there instead.
    const Preferences previous = std::exchange(preferences_, std::move(preferences));
    publish(&AppModel::preferencesChanged);
    preferencesDidChange(previous);
}

void AppModel::preferencesDidChange(const Preferences& previous) {
    applyPreferencesToEngines(previous);
    // Auto-stop changes what happens at the end of the playing song, so it is kept at once.
    if (preferences_.autoStop != previous.autoStop) {
        saveNow();
    } else {
        saveSoon();
    }
}

void AppModel::setCurrentTrack(std::optional<Track> track) {
    if (track == currentTrack_) return;
    currentTrack_ = std::move(track);
    publish(&AppModel::currentTrackChanged);
}

void AppModel::setPlaybackPlaylistID(std::optional<QUuid> id) {
    if (id == playbackPlaylistID_) return;
    playbackPlaylistID_ = id;
    publish(&AppModel::playbackPlaylistIDChanged);
}

// Nothing is compared here, so each call publishes, even with an equal envelope.
void AppModel::setWaveform(std::vector<float> envelope) {
    waveform_ = std::move(envelope);
    publish(&AppModel::waveformChanged);
}

void AppModel::setWaveformPeaks(std::vector<float> envelope) {
    waveformPeaks_ = std::move(envelope);
    publish(&AppModel::waveformPeaksChanged);
}

void AppModel::setIsImporting(bool importing) {
    if (importing == isImporting_) return;
    isImporting_ = importing;
    publish(&AppModel::isImportingChanged);
}

void AppModel::setErrorMessage(std::optional<std::string> message) {
    if (message == errorMessage_) return;
    errorMessage_ = std::move(message);
    publish(&AppModel::errorMessageChanged);
}

void AppModel::setSearch(std::string text) {
    if (text == search_) return;
    search_ = std::move(text);
    publish(&AppModel::searchChanged);
}

void AppModel::setSelectedTrackID(std::optional<QUuid> id) {
    if (id == selectedTrackID_) return;
    selectedTrackID_ = id;
    publish(&AppModel::selectedTrackIDChanged);
    // Reached only when the selected song really changed.
    primeSelection();
}

void AppModel::setSelectedTrackIDs(UuidSet ids) {
    if (ids == selectedTrackIDs_) return;
    selectedTrackIDs_ = std::move(ids);
    publish(&AppModel::selectedTrackIDsChanged);
}

// Null when nothing is selected or the id names no playlist; repairLibrary relies on this to
// select the first one. The pointer leads into playlists_, so don't keep it across a change of the
// playlists.
const Playlist* AppModel::selectedPlaylist() const {
    if (!selectedID_) return nullptr;
    for (const Playlist& playlist : playlists_) {
        if (playlist.id == *selectedID_) return &playlist;
    }
    return nullptr;
}

}  // namespace quorvel
