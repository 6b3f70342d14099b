/*
 * Turns a drop into a change of the collections. receiveDrop uses the items that offer a file URL
 * if there are any, otherwise those that can load a string, and spawns a task to load them. It
 * returns before loading ends, so true means only that work has started. Loaded files go to
 * importFiles; loaded strings go together to acceptTokens, whose first token decides between
 * reordering collections, reordering songs within one collection and moving songs to another.
 */
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/PlaybackOrder.hpp"
#include "model/AppModel.hpp"
#include "model/DragTokens.hpp"
#include "platform/async/MainThread.hpp"

// Drops: track tokens move songs within and between collections, a collection token reorders the
// collections, and dropped files go to the import.

namespace quorvel {

namespace {

// An unknown id yields playlists.size(), so a caller must compare the result with the size before
// indexing with it.
std::size_t indexOf(const std::vector<Playlist>& playlists, const QUuid& id) {
    return static_cast<std::size_t>(
        std::find_if(playlists.begin(), playlists.end(), [&](const Playlist& p) { return p.id == id; }) -
        playlists.begin());
}

std::vector<QUuid> idsOf(const std::vector<Track>& tracks) {
    std::vector<QUuid> ids;
    ids.reserve(tracks.size());
    for (const Track& track : tracks) ids.push_back(track.id);
    return ids;
}

}  // namespace

void AppModel::acceptTokens(const std::vector<std::string>& tokens, const QUuid& playlistID,
                            std::optional<QUuid> before) {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (tokens.empty()) return;
    std::vector<std::vector<std::string>> split;
    split.reserve(tokens.size());
    for (const std::string& token : tokens) split.push_back(DragTokens::pieces(token));
    const std::vector<std::string>& first = split.front();
    // Three pieces are enough for a collection token; a track token needs a fourth, which is
    // checked further down.
    if (first.size() < 3 || first[0] != "quorvel") return;

    if (first[1] == "playlist") {
        // An id that does not parse falls through to the track check, which ends the drop because
        // the kind is not "track".
        if (const auto dragged = parseUuid(first[2])) {
            std::vector<QUuid> order;
            order.reserve(playlists().size());
            for (const Playlist& playlist : playlists()) order.push_back(playlist.id);
            reorderCollections(PlaybackOrder::move<QUuid>(*dragged, playlistID, order));
            return;
        }
    }

    if (first.size() != 4 || first[1] != "track") return;
    const auto sourceID = parseUuid(first[2]);
    if (!sourceID) return;
    const std::size_t source = indexOf(playlists(), *sourceID);
    const std::size_t target = indexOf(playlists(), playlistID);
    if (source == playlists().size() || target == playlists().size()) return;

    // The first token fixes the source collection. Tokens that are malformed or name another
    // source are skipped without failing the rest, and the set drops repeats: songs 1 and 1 from A
    // plus 2 from B leave just song 1.
    UuidSet moved;
    for (const auto& pieces : split) {
        if (pieces.size() != 4 || pieces[0] != "quorvel" || pieces[1] != "track" || pieces[2] != first[2])
            continue;
        if (const auto id = parseUuid(pieces[3])) moved.insert(*id);
    }

    if (source == target) {
        const std::vector<QUuid> order =
            PlaybackOrder::moveMany<QUuid>(moved, before, idsOf(playlists()[source].tracks));
        updatePlaylists([&](std::vector<Playlist>& playlists) {
            // The map points into the list being reordered, so songs are copied out and the list
            // is replaced only after the last lookup. at() throws on an unknown id, so order may
            // hold only ids from this collection.
            std::unordered_map<QUuid, const Track*> byID;
            for (const Track& track : playlists[source].tracks) byID.emplace(track.id, &track);
            std::vector<Track> reordered;
            reordered.reserve(order.size());
            for (const QUuid& id : order) reordered.push_back(*byID.at(id));
            playlists[source].tracks = std::move(reordered);
        });
        saveNow();
        return;
    }

    // A song whose path the target already holds stays in the source. If a.mp3 and b.mp3 are
    // dragged and the target has b.mp3, only a.mp3 moves.
    std::unordered_set<std::string> targetPaths;
    for (const Track& track : playlists()[target].tracks) targetPaths.insert(track.fallbackPath);
    const auto isMoving = [&](const Track& track) {
        return moved.contains(track.id) && !targetPaths.contains(track.fallbackPath);
    };
    // Copies are taken before the erase below destroys the originals. They follow the source
    // collection's order, not the order of the tokens.
    std::vector<Track> moving;
    for (const Track& track : playlists()[source].tracks) {
        if (isMoving(track)) moving.push_back(track);
    }
    // Unlike moved, this leaves out songs held back by their path, so playback and selection
    // follow only songs that really changed collection.
    UuidSet movingIDs;
    for (const Track& track : moving) movingIDs.insert(track.id);

    updatePlaylists(
        [&](std::vector<Playlist>& playlists) { std::erase_if(playlists[source].tracks, isMoving); });
    updatePlaylists([&](std::vector<Playlist>& playlists) {
        auto& tracks = playlists[target].tracks;
        const std::size_t at = PlaybackOrder::insertionIndex<QUuid>(before, idsOf(tracks));
        tracks.insert(tracks.begin() + static_cast<std::ptrdiff_t>(at), moving.begin(), moving.end());
    });

    // The playing song keeps playing from where it now stands, so the next song comes from there.
    if (playbackPlaylistID_ == *sourceID && currentTrack_ && movingIDs.contains(currentTrack_->id))
        setPlaybackPlaylistID(playlistID);
    // Songs that left the shown collection leave the selection too; held-back ones stay selected.
    if (selectedID_ == *sourceID) {
        UuidSet remaining;
        for (const QUuid& id : selectedTrackIDs_) {
            if (!movingIDs.contains(id)) remaining.insert(id);
        }
        setSelection(remaining, selectedTrackID_);
    }
    saveNow();
}

bool AppModel::receiveDrop(std::vector<DropItem> items, const QUuid& playlistID,
                           std::optional<QUuid> before) {
    QUORVEL_ASSERT_MAIN_THREAD();
    std::vector<DropItem> files;
    std::copy_if(items.begin(), items.end(), std::back_inserter(files),
                 [](const DropItem& item) { return item.hasFileURL(); });
    if (!files.empty()) {
        // A running import refuses further files, while token drops are still accepted.
        if (isImporting_) return false;
        // The task outlives this call, so the lambda owns its data; it is mutable because a const
        // capture could not be moved on.
        async::spawn(this, [this, files = std::move(files), playlistID, before]() mutable {
            return importDroppedFiles(std::move(files), playlistID, before);
        });
        return true;
    }

    std::vector<DropItem> strings;
    std::copy_if(items.begin(), items.end(), std::back_inserter(strings),
                 [](const DropItem& item) { return item.canLoadString(); });
    if (strings.empty()) return false;
    async::spawn(this, [this, strings = std::move(strings), playlistID, before]() mutable {
        return acceptDroppedStrings(std::move(strings), playlistID, before);
    });
    return true;
}

// Parameters are taken by value so that they live in the coroutine across each suspension. Files
// load one after another, which keeps the drop order, and one that yields no URL is skipped.
async::Task<void> AppModel::importDroppedFiles(std::vector<DropItem> items, QUuid playlistID,
                                               std::optional<QUuid> before) {
    std::vector<std::filesystem::path> urls;
    for (const DropItem& item : items) {
        auto loading = item.loadFileURL();
        if (auto url = co_await loading) urls.push_back(std::move(*url));
    }
    importFiles(std::move(urls), playlistID, before);
}

async::Task<void> AppModel::acceptDroppedStrings(std::vector<DropItem> items, QUuid playlistID,
                                                 std::optional<QUuid> before) {
    std::vector<std::string> strings;
    for (const DropItem& item : items) {
        auto loading = item.loadString();
        if (auto text = co_await loading) strings.push_back(std::move(*text));
    }
    // Tokens are handed over in one call because the first one sets the source for the whole
    // group. If no string loaded, acceptTokens returns at once.
    acceptTokens(strings, playlistID, before);
}

}  // namespace quorvel
