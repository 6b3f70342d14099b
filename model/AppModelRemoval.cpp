/*
 * Takes songs or whole collections out of the library in two passes where needed. Both removals
 * first call confirmRemovalIfNeeded(); when it returns true they stop there, and a confirming
 * answer calls the same method again with the id of the approved song. The pass that goes through
 * clears playback if necessary, edits the collections, repairs the selection and saves.
 */
#include <QPointer>
#include <algorithm>

#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"

// Songs taken out of a collection and collections deleted. Taking away the song that plays stops
// playback, and while it plays the user is asked first. The audio files are never touched.

namespace quorvel {

namespace {

constexpr const char* removeTrackMessage = "Удалить воспроизводимую композицию из плейлиста?";
constexpr const char* deleteCollectionMessage = "Удалить коллекцию с воспроизводимой композицией?";
// Appended to the informative text, hence the leading space.
constexpr const char* othersToo = " Также будут убраны остальные выбранные композиции.";
constexpr const char* cancelButton = "Отмена";
constexpr const char* confirmButton = "Удалить и остановить";

bool hasPlaylist(const std::vector<Playlist>& playlists, const QUuid& id) {
    return std::any_of(playlists.begin(), playlists.end(), [&](const Playlist& p) { return p.id == id; });
}

}  // namespace

// True means the caller must do nothing now, either because a question is open or because nobody
// can be asked. An empty trackIDs stands for the whole collection.
bool AppModel::confirmRemovalIfNeeded(const QUuid& from, const std::optional<UuidSet>& trackIDs,
                                      std::optional<QUuid> approvedTrackID,
                                      std::function<void(const QUuid&)> retry) {
    // While one question is open, any further removal is dropped, whichever collection it
    // concerns.
    if (deletionPromptOpen_) return true;
    // A paused song goes without a question.
    if (!player_->isPlaying()) return false;
    if (playbackPlaylistID_ != from) return false;
    if (!currentTrack_) return false;
    if (trackIDs && !trackIDs->contains(currentTrack_->id)) return false;
    // The approval covers one song only: if A was approved but B plays by the time of the answer,
    // and B would go as well, the user is asked again about B.
    if (approvedTrackID == currentTrack_->id) return false;
    // No window can ask: the playing song stays.
    if (!dialogs_) return true;

    RemovalAlert alert;
    alert.message = trackIDs ? removeTrackMessage : deleteCollectionMessage;
    alert.informativeText = "Сейчас играет «" + currentTrack_->title +
                            "». Воспроизведение будет остановлено. Исходные аудиофайлы останутся на диске.";
    // The playing song is known to be in the set here, so a size of 2 or more means that others go
    // with it.
    if (trackIDs && trackIDs->size() >= 2) alert.informativeText += othersToo;
    alert.cancelButton = cancelButton;
    alert.confirmButton = confirmButton;

    deletionPromptOpen_ = true;
    // Kept by value, because the current song may change while the question is open.
    const QUuid playing = currentTrack_->id;
    dialogs_->confirmRemoval(
        alert, [model = QPointer<AppModel>(this), playing, retry = std::move(retry)](RemovalAnswer answer) {
            // The answer takes effect in a later turn of the event loop, after the alert has gone.
            async::postToMain(model.data(), [model, playing, retry, answer] {
                if (!model) return;
                // Cleared for either answer and before retry, which comes back through
                // confirmRemovalIfNeeded() and would be stopped by the flag.
                model->deletionPromptOpen_ = false;
                if (answer == RemovalAnswer::removeAndStop) retry(playing);
            });
        });
    return true;
}

void AppModel::removeSelectedTracks() {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (selectedPlaylist() == nullptr) return;
    removeTracks(selectedTrackIDs_, *selectedID_, std::nullopt);
}

void AppModel::removeTracks(const UuidSet& ids, const QUuid& playlistID,
                            std::optional<QUuid> approvedTrackID) {
    QUORVEL_ASSERT_MAIN_THREAD();
    // Checked on the second pass too: the collection may have been deleted while the question was
    // open.
    if (ids.empty() || !hasPlaylist(playlists(), playlistID)) return;
    const bool asking =
        confirmRemovalIfNeeded(playlistID, ids, approvedTrackID,
                               [model = QPointer<AppModel>(this), ids, playlistID](const QUuid& approved) {
                                   if (model) model->removeTracks(ids, playlistID, approved);
                               });
    if (asking) return;

    // The row of the first visible song that goes; the selection lands there afterwards.
    std::size_t anchor = 0;
    {
        // Read before the removal, while the leaving songs still have rows. If none of them is
        // visible, the anchor stays at 0.
        const auto visible = visibleTracks();
        for (std::size_t row = 0; row < visible.size(); ++row) {
            if (ids.contains(visible[row].id)) {
                anchor = row;
                break;
            }
        }
    }

    // Done before the edit, so the current song never names one that its collection has lost. This
    // also covers a paused song.
    if (playbackPlaylistID_ == playlistID && currentTrack_ && ids.contains(currentTrack_->id))
        clearPlayback();

    updatePlaylists([&](std::vector<Playlist>& playlists) {
        for (Playlist& playlist : playlists) {
            if (playlist.id != playlistID) continue;
            std::erase_if(playlist.tracks, [&](const Track& t) { return ids.contains(t.id); });
            break;
        }
    });

    // ids may be selectedTrackIDs_ itself, passed by reference from removeSelectedTracks(), so it
    // must not be read once setSelection() has replaced that set.
    if (selectedID_ == playlistID) {
        const auto visible = visibleTracks();
        if (visible.size() == 0) {
            setSelection({}, std::nullopt);
        } else {
            // With rows A, B, C, D, removing B and C gives anchor 1, now D. Removing D alone gives
            // anchor 3, limited to 2, which is C.
            const QUuid primary = visible[std::min(anchor, visible.size() - 1)].id;
            setSelection({primary}, primary);
        }
    }
    saveNow();
}

void AppModel::deletePlaylist(const QUuid& playlistID, std::optional<QUuid> approvedTrackID) {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (!hasPlaylist(playlists(), playlistID)) return;
    const bool asking =
        confirmRemovalIfNeeded(playlistID, std::nullopt, approvedTrackID,
                               [model = QPointer<AppModel>(this), playlistID](const QUuid& approved) {
                                   if (model) model->deletePlaylist(playlistID, approved);
                               });
    if (asking) return;

    if (playbackPlaylistID_ == playlistID) clearPlayback();
    updatePlaylists([&](std::vector<Playlist>& playlists) {
        std::erase_if(playlists, [&](const Playlist& p) { return p.id == playlistID; });
    });
    // The library is not left without a collection, so front() below has one to return.
    if (playlists().empty()) {
        updatePlaylists([](std::vector<Playlist>& playlists) {
            playlists.push_back(Playlist::make(defaultPlaylistName));
        });
    }
    // Selecting stores the leaving selection under the deleted id, which is forgotten below.
    if (selectedID_ == playlistID) select(playlists().front().id);
    rememberedSelection_.erase(playlistID);
    rememberedGroups_.erase(playlistID);
    saveSoon();
}

}  // namespace quorvel
