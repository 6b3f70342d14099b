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
    publish(&AppModel::playlistsChanged);
    saveSoon();
}

void AppModel::updatePlaylists(const std::function<void(std::vector<Playlist>&)>& edit) {
    edit(playlists_);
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
    primeSelection();
}

void AppModel::setSelectedTrackIDs(UuidSet ids) {
    if (ids == selectedTrackIDs_) return;
    selectedTrackIDs_ = std::move(ids);
    publish(&AppModel::selectedTrackIDsChanged);
}

const Playlist* AppModel::selectedPlaylist() const {
    if (!selectedID_) return nullptr;
    for (const Playlist& playlist : playlists_) {
        if (playlist.id == *selectedID_) return &playlist;
    }
    return nullptr;
}

std::vector<Track> AppModel::visibleTracks() const {
    const Playlist* playlist = selectedPlaylist();
    if (playlist == nullptr) return {};
    if (search_.empty()) return playlist->tracks;
    // Qt's case-insensitive comparison folds case per Unicode character, so "ЁЛКА" finds "ёлка".
    // Both sides are compared in composed form: titles come from file names, and names made on some
    // systems spell "ё" and "й" as a letter plus a combining mark, which a typed search must still find.
    // The search text is not trimmed: its spaces must match too.
    const QString needle = QString::fromStdString(search_).normalized(QString::NormalizationForm_C);
    // Matches are found first and copied once, so a large result is not moved around while it grows.
    std::vector<const Track*> matches;
    QString text;
    for (const Track& track : playlist->tracks) {
        text = QString::fromStdString(track.title);
        text += QLatin1Char(' ');
        text += QString::fromStdString(track.artist);
        if (text.normalized(QString::NormalizationForm_C).contains(needle, Qt::CaseInsensitive))
            matches.push_back(&track);
    }
    std::vector<Track> rows;
    rows.reserve(matches.size());
    for (const Track* track : matches) rows.push_back(*track);
    return rows;
}

}  // namespace quorvel
