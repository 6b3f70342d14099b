/*
 * Keeps the selected collection and the songs selected in it. select() stores the selection of the
 * collection being left and restores that of the one entered, passing it through setSelection(),
 * which drops songs not on show and settles the primary one. selectAdjacentCollection() turns an
 * offset into one collection and hands it to select().
 */
#include <algorithm>

#include "model/AppModel.hpp"

namespace quorvel {

namespace {

const Playlist* findPlaylist(const std::vector<Playlist>& playlists, const QUuid& id) {
    const auto found =
        std::find_if(playlists.begin(), playlists.end(), [&](const Playlist& p) { return p.id == id; });
    return found == playlists.end() ? nullptr : &*found;
}

bool containsTrack(const Playlist& playlist, const QUuid& id) {
    return std::any_of(playlist.tracks.begin(), playlist.tracks.end(),
                       [&](const Track& t) { return t.id == id; });
}

}  // namespace

void AppModel::select(const QUuid& playlistID) {
    if (findPlaylist(playlists_, playlistID) == nullptr) return;

    // Remember the rows of the collection being left.
    if (selectedID_) {
        // The group is stored even when empty, whereas an absent primary song leaves the earlier
        // remembered one in place.
        rememberedGroups_[*selectedID_] = selectedTrackIDs_;
        if (selectedTrackID_) rememberedSelection_[*selectedID_] = *selectedTrackID_;
    }
    setSelectedID(playlistID);
    // Cleared before the selection is restored, since setSelection() would drop remembered songs
    // hidden by the old search.
    setSearch("");

    const Playlist& playlist = *findPlaylist(playlists_, playlistID);
    UuidSet group;
    if (const auto remembered = rememberedGroups_.find(playlistID); remembered != rememberedGroups_.end()) {
        for (const QUuid& id : remembered->second) {
            if (containsTrack(playlist, id)) group.insert(id);
        }
    }
    std::optional<QUuid> primary;
    if (const auto remembered = rememberedSelection_.find(playlistID);
        remembered != rememberedSelection_.end() && containsTrack(playlist, remembered->second)) {
        primary = remembered->second;
    } else if (!playlist.tracks.empty()) {
        primary = playlist.tracks.front().id;
    }
    // If B and C were remembered with B primary and B is gone, the group is C and the primary
    // falls back to the first song, A; setSelection() then settles on C, as A is not in the group.
    if (group.empty() && primary) group.insert(*primary);

    setSelection(group, primary);
    // The selected collection is part of the library file.
    saveSoon();
}

// With rows A, B, C, the ids C, A and a hidden X as primary give A and C, with A as primary
// because it comes first in row order.
void AppModel::setSelection(const UuidSet& ids, std::optional<QUuid> primary) {
    UuidSet selected;
    std::optional<QUuid> firstSelected;
    for (const Track& track : visibleTracks()) {
        if (!ids.contains(track.id)) continue;
        selected.insert(track.id);
        if (!firstSelected) firstSelected = track.id;
    }
    if (!primary || !selected.contains(*primary)) primary = firstSelected;
    setSelectedTrackIDs(std::move(selected));
    setSelectedTrackID(primary);
}

void AppModel::selectAdjacentCollection(int offset) {
    if (playlists_.empty()) return;
    // Signed, because current + offset can be negative: from the first of 3 collections, offset -1
    // gives remainder -1, then 2, the last one.
    const auto count = static_cast<long long>(playlists_.size());
    long long current = 0;
    if (selectedID_) {
        const auto found = std::find_if(playlists_.begin(), playlists_.end(),
                                        [&](const Playlist& p) { return p.id == *selectedID_; });
        if (found != playlists_.end()) current = found - playlists_.begin();
    }
    // Positive remainder, so any offset wraps around.
    const long long next = ((current + offset) % count + count) % count;
    select(playlists_[static_cast<std::size_t>(next)].id);
}

}  // namespace quorvel
