/*
 * Adds, reorders and renames collections and colors their songs. Requests that name a collection
 * are checked against playlists_ first, and an unknown id leaves the list untouched. Changes are
 * made inside updatePlaylists, using positions found just before, so the order must not change in
 * between.
 */
#include <QString>
#include <algorithm>

#include "model/AppModel.hpp"

namespace quorvel {

void AppModel::addPlaylist() {
    auto taken = [this](const std::string& name) {
        return std::any_of(playlists_.begin(), playlists_.end(),
                           [&](const Playlist& p) { return p.name == name; });
    };
    std::string name = newPlaylistName;
    // Counting starts at 2 because the plain name is the first: if the plain name and the one
    // ending in 2 are taken, the result ends in 3.
    for (int number = 2; taken(name); ++number)
        name = std::string(newPlaylistName) + " " + std::to_string(number);

    Playlist playlist = Playlist::make(std::move(name));
    // The id is copied before the playlist is moved away, and selected only once the list contains
    // it.
    const QUuid id = playlist.id;
    updatePlaylists([&](std::vector<Playlist>& playlists) { playlists.push_back(std::move(playlist)); });
    select(id);
}

void AppModel::reorderCollections(const std::vector<QUuid>& ids) {
    if (ids.size() != playlists_.size()) return;
    const UuidSet wanted(ids.begin(), ids.end());
    // Only a complete permutation is accepted. For collections A, B and C, the order C, A, A has
    // the right length but two distinct ids, so it is rejected.
    if (wanted.size() != ids.size()) return;
    std::unordered_map<QUuid, std::size_t> positions;
    for (std::size_t i = 0; i < playlists_.size(); ++i) positions.emplace(playlists_[i].id, i);
    if (positions.size() != playlists_.size()) return;
    for (const QUuid& id : ids) {
        if (!positions.contains(id)) return;
    }
    updatePlaylists([&](std::vector<Playlist>& playlists) {
        std::vector<Playlist> ordered;
        ordered.reserve(playlists.size());
        // Each playlist is moved out exactly once, which the checks above guarantee; a repeated id
        // would pick up an already emptied one.
        for (const QUuid& id : ids) ordered.push_back(std::move(playlists[positions.at(id)]));
        playlists = std::move(ordered);
    });
}

void AppModel::renamePlaylist(const QUuid& playlistID, const std::string& name) {
    // Trims Unicode white space and line breaks from both ends.
    const std::string trimmed = QString::fromStdString(name).trimmed().toStdString();
    // A name of nothing but white space keeps the old name.
    if (trimmed.empty()) return;
    const auto found = std::find_if(playlists_.begin(), playlists_.end(),
                                    [&](const Playlist& p) { return p.id == playlistID; });
    if (found == playlists_.end()) return;
    const auto index = static_cast<std::size_t>(found - playlists_.begin());
    updatePlaylists([&](std::vector<Playlist>& playlists) { playlists[index].name = trimmed; });
}

void AppModel::colorTracks(const UuidSet& trackIDs, const QUuid& playlistID, TrackColor color) {
    const auto found = std::find_if(playlists_.begin(), playlists_.end(),
                                    [&](const Playlist& p) { return p.id == playlistID; });
    if (found == playlists_.end()) return;
    const auto index = static_cast<std::size_t>(found - playlists_.begin());
    const bool anyMatch = std::any_of(found->tracks.begin(), found->tracks.end(),
                                      [&](const Track& t) { return trackIDs.contains(t.id); });
    // One publication for all tagged songs; the views see the same end state.
    if (anyMatch) {
        updatePlaylists([&](std::vector<Playlist>& playlists) {
            for (Track& track : playlists[index].tracks) {
                if (trackIDs.contains(track.id)) track.color = color;
            }
        });
    }
    // Saving happens even when no song matched; only an unknown collection returns without it.
    saveNow();
}

}  // namespace quorvel
