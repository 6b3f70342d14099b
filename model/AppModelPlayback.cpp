/*
 * Starts, pauses, steps through and clears the song that plays. nextStep() and previousStep() only
 * work out where a step leads; next(), previous() and takeSongSteps() carry that out, against the
 * collection in playbackPlaylistID_, which need not be the selected one. play() and
 * clearPlayback() are counterparts: one fills the queue's current song, the waveform, the current
 * song and its collection, the other empties them all. togglePlay() chooses between pausing,
 * resuming and a fresh start.
 */
#include <algorithm>

#include "core/FrameRate.hpp"
#include "core/PlaybackOrder.hpp"
#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"
#include "platform/errors/AudioDiagnostics.hpp"

// Which song plays: every start of a song goes through play(), which makes the song current in
// the analysis queue before the player opens it, so preparation follows the song that plays.

namespace quorvel {

namespace {

constexpr double restartThreshold = 3.0;  // seconds into a song after which "previous" restarts it

// An absent id and an unknown one both give null. The pointer leads into the given vector, so it
// must not be used after the collections change.
const Playlist* findPlaylist(const std::vector<Playlist>& playlists, const std::optional<QUuid>& id) {
    if (!id) return nullptr;
    const auto found =
        std::find_if(playlists.begin(), playlists.end(), [&](const Playlist& p) { return p.id == *id; });
    return found == playlists.end() ? nullptr : &*found;
}

const Track* findTrack(const Playlist& playlist, const QUuid& id) {
    const auto found = std::find_if(playlist.tracks.begin(), playlist.tracks.end(),
                                    [&](const Track& t) { return t.id == id; });
    return found == playlist.tracks.end() ? nullptr : &*found;
}

// Follows the collection's own order, not the visible rows, so a search typed meanwhile does not
// alter which song comes next.
std::vector<QUuid> idsOf(const Playlist& playlist) {
    std::vector<QUuid> ids;
    ids.reserve(playlist.tracks.size());
    for (const Track& track : playlist.tracks) ids.push_back(track.id);
    return ids;
}

}  // namespace

// The collection and the song are checked by id before anything changes, so a request for a song
// already taken out leaves the present playback as it was.
void AppModel::play(const Track& requested, const QUuid& playlistID) {
    QUORVEL_ASSERT_MAIN_THREAD();
    const Playlist* playlist = findPlaylist(playlists_, playlistID);
    if (playlist == nullptr || findTrack(*playlist, requested.id) == nullptr) return;
    // A copy: the argument may be the current song itself, which clearing forgets.
    const Track track = requested;

    // The selection follows only when the song's collection is the one on show. With A, B and C
    // selected, starting B keeps all three and makes B the primary one; starting D replaces the
    // group with D alone.
    if (selectedID_ == playlistID) {
        if (selectedTrackIDs_.contains(track.id)) {
            setSelectedTrackID(track.id);
        } else {
            setSelection({track.id}, track.id);
        }
    }

    analyses_->setCurrent(track);
    const auto& records = analyses_->records();
    // Used again for the waveform after the file is loaded, so nothing in between may change the
    // records.
    const auto record = records.find(track.id);
    // The player opens the file off this thread and takes the length known already, so a file
    // whose container does not state it is not counted before the song starts.
    std::optional<double> knownDuration;
    // A positive frame count in the record wins over the duration kept with the song; with
    // neither, the player is given no length.
    if (record != records.end() && record->second.frames > 0) {
        knownDuration = static_cast<double>(record->second.frames) / frameRate;
    } else if (track.duration > 0) {
        knownDuration = track.duration;
    }
    try {
        player_->loadSource(track.resolveURL(), knownDuration);
    } catch (...) {
        // The queue already names this song, so the failure has to undo that too, not just report
        // the error.
        failStart(track.title, std::current_exception());
        return;
    }

    // A song without a record gets empty buffers, otherwise the previous song's waveform would
    // stay on show.
    setWaveform(record != records.end() ? record->second.rms : std::vector<float>{});
    setWaveformPeaks(record != records.end() ? record->second.peaks : std::vector<float>{});
    setCurrentTrack(track);
    setPlaybackPlaylistID(playlistID);
    // Last, once everything the views read names the new song.
    player_->play();
}

// The title must not refer into currentTrack_, which is emptied before the message is built;
// play() passes its own copy.
void AppModel::failStart(const std::string& title, const std::exception_ptr& error) {
    clearPlayback();
    setErrorMessage(AudioDiagnostics::describe(error, "Воспроизведение «" + title + "»"));
}

void AppModel::togglePlay() {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (!currentTrack_) {
        const Playlist* playlist = selectedPlaylist();
        if (playlist == nullptr || playlist->tracks.empty()) return;
        // The primary selected song is taken if it is still in the collection, otherwise the first
        // one.
        const Track* chosen = selectedTrackID_ ? findTrack(*playlist, *selectedTrackID_) : nullptr;
        if (chosen == nullptr) chosen = &playlist->tracks.front();
        const Track track = *chosen;
        play(track, playlist->id);
        return;
    }
    if (player_->isPlaying()) {
        pause();
        return;
    }
    // At 120 s of 200 s playback resumes in place; at 200 s of 200 s this test fails and the song
    // is started again.
    if (analyses_->hasCurrentSession() && player_->position() < player_->duration()) {
        player_->play();
        return;
    }
    // The queue forgot the song after it ended, or it stands at its end: start it afresh.
    if (playbackPlaylistID_) {
        const Track track = *currentTrack_;
        play(track, *playbackPlaylistID_);
    } else {
        // play() cannot be used without a collection id, so the player is asked directly.
        player_->play();
    }
}

void AppModel::pause() { player_->restart(player_->currentPosition(), false); }

// The current song is a parameter rather than read from the model, so that takeSongSteps() can ask
// from a song it has not started.
AppModel::SongStep AppModel::nextStep(const std::vector<QUuid>& ids, const std::optional<QUuid>& current,
                                      bool naturalEnd) const {
    const std::optional<QUuid> following = PlaybackOrder::next<QUuid>(
        ids, current, naturalEnd, preferences_.autoStop, preferences_.repeatMode, preferences_.shuffle);
    if (!following) return {};
    return {SongStep::Kind::song, *following};
}

AppModel::SongStep AppModel::previousStep(const std::vector<QUuid>& ids, const std::optional<QUuid>& current,
                                          double position) {
    if (!current) return {};
    const auto found = std::find(ids.begin(), ids.end(), *current);
    if (found == ids.end()) return {};
    // With A, B, C and B current, 2 s or exactly 3 s leads to A, while 10 s restarts B. The first
    // song restarts at any position, which also keeps std::prev() within the list; neither repeat
    // nor shuffle is consulted.
    if (found == ids.begin() || position > restartThreshold) return {SongStep::Kind::restart, *current};
    return {SongStep::Kind::song, *std::prev(found)};
}

void AppModel::next(bool naturalEnd) {
    QUORVEL_ASSERT_MAIN_THREAD();
    const Playlist* playlist = findPlaylist(playlists_, playbackPlaylistID_);
    if (playlist == nullptr) return;
    const SongStep step = nextStep(
        idsOf(*playlist), currentTrack_ ? std::optional<QUuid>(currentTrack_->id) : std::nullopt, naturalEnd);
    // With no song to follow, the current one is left as it is.
    if (step.kind != SongStep::Kind::song) return;
    const Track track = *findTrack(*playlist, step.id);
    play(track, playlist->id);
}

void AppModel::previous() {
    QUORVEL_ASSERT_MAIN_THREAD();
    const Playlist* playlist = findPlaylist(playlists_, playbackPlaylistID_);
    if (playlist == nullptr || !currentTrack_) return;
    const SongStep step = previousStep(idsOf(*playlist), currentTrack_->id, player_->position());
    if (step.kind == SongStep::Kind::restart) {
        player_->seek(0);
    } else if (step.kind == SongStep::Kind::song) {
        const Track track = *findTrack(*playlist, step.id);
        play(track, playlist->id);
    }
}

// Walks the steps on local values and touches the player once at the end. With B playing at 10 s,
// two "previous" steps first restart B, which sets the position to 0, and then lead to A; only A
// is opened.
void AppModel::takeSongSteps(const std::vector<MediaStep>& steps) {
    QUORVEL_ASSERT_MAIN_THREAD();
    const Playlist* playlist = findPlaylist(playlists_, playbackPlaylistID_);
    if (playlist == nullptr) return;
    const std::vector<QUuid> ids = idsOf(*playlist);
    // Each step from where the one before it led: a song it starts stands at 0 for the next.
    std::optional<QUuid> current = currentTrack_ ? std::optional<QUuid>(currentTrack_->id) : std::nullopt;
    double position = player_->position();
    bool start = false;
    bool restart = false;
    for (const MediaStep asked : steps) {
        const SongStep step =
            asked == MediaStep::next ? nextStep(ids, current, false) : previousStep(ids, current, position);
        // A step that leads nowhere is passed over, and those after it still count.
        if (step.kind == SongStep::Kind::none) continue;
        position = 0;
        if (step.kind == SongStep::Kind::restart) {
            restart = true;
        } else {
            current = step.id;
            start = true;
        }
    }
    // A start outranks a restart, since play() opens the song anyway. current holds a value here
    // because it is set together with start.
    if (start) {
        const Track track = *findTrack(*playlist, *current);
        play(track, playlist->id);
    } else if (restart) {
        player_->seek(0);
    }
}

// Leaves the selection alone, so the next togglePlay() starts from the selected song.
void AppModel::clearPlayback() {
    QUORVEL_ASSERT_MAIN_THREAD();
    analyses_->setCurrent(std::nullopt);
    player_->stop();
    setCurrentTrack(std::nullopt);
    setPlaybackPlaylistID(std::nullopt);
    setWaveform({});
    setWaveformPeaks({});
}

}  // namespace quorvel
