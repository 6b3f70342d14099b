#include <QPointer>
#include <algorithm>
#include <utility>

#include "core/FrameRate.hpp"
#include "core/StemBufferPolicy.hpp"
#include "model/AppModel.hpp"
#include "model/LibraryStorageWriter.hpp"
#include "platform/async/MainThread.hpp"

// The model's connections to the player, the analysis queue and the output-device list. The model
// owns one of each for its whole life; the engines never call each other, and every callback and
// subscription installed here runs on the main thread and holds the model weakly.

namespace quorvel {

namespace {

constexpr const char* waitingForAnalysisText = "В очереди анализа";

// A callback that does nothing once the model is gone.
template <class Body>
auto weakly(AppModel* model, Body body) {
    return [model = QPointer<AppModel>(model), body = std::move(body)](auto&&... arguments) {
        if (model) body(*model, std::forward<decltype(arguments)>(arguments)...);
    };
}

}  // namespace

void AppModel::createEngines(Engines engines) {
    // Start-up step 1: the player (graph built, tick started), then the queue (idle), then the
    // output list (read once, then polled).
    player_ = engines.player ? std::move(engines.player) : std::make_unique<AudioPlayer>();
    analyses_ = engines.analyses ? std::move(engines.analyses) : std::make_unique<AnalysisQueue>();
    outputs_ = engines.outputs ? std::move(engines.outputs) : std::make_unique<AudioOutputs>();
    mediaKeys_ = engines.mediaKeys ? std::move(engines.mediaKeys) : std::make_unique<MprisService>();
}

AppModel::~AppModel() {
    // The engines go first, newest first, so none of them reports to a model being torn down.
    mediaTimer_.stop();
    mediaKeys_.reset();
    outputs_.reset();
    analyses_.reset();
    player_.reset();
}

void AppModel::connectEngines() {
    // Start-up step 10, in this order.
    player_->apply(preferences_);

    player_->onEnd = weakly(this, [](AppModel& model) {
        model.next(true);
        // Nothing followed, or the next song failed to start: the song stays named, but nothing of
        // it is prepared any more.
        if (!model.player_->isPlaying()) {
            model.player_->invalidateVocalPreparation();
            model.analyses_->setCurrent(std::nullopt);
        }
    });
    player_->onError =
        weakly(this, [](AppModel& model, const std::string& text) { model.setErrorMessage(text); });
    // The song's file turned out unplayable once it was opened, after play() had loaded it: the
    // start fails as one whose file could not be opened at once would.
    player_->onSourceFailed = weakly(this, [](AppModel& model, const std::exception_ptr& error) {
        model.failStart(model.currentTrack_ ? model.currentTrack_->title : std::string(), error);
    });
    player_->onFilesReleased = weakly(this, [](AppModel& model) {
        model.analyses_->setReleasedGeneration(model.analyses_->generation());
        model.analyses_->flushRetired(false);
    });

    configureMediaKeys();

    // The current value (false at start) arrives first.
    connect(player_.get(), &AudioPlayer::isPlayingChanged, this, &AppModel::mirrorPlayingState);
    mirrorPlayingState();

    analyses_->onReady = weakly(this, [](AppModel& model, const QUuid& id, const PreparedTrack& record) {
        model.takeDurationFromRecord(id, record);
        if (model.selectedTrackID_ == id) model.primeSelection();
        if (!model.currentTrack_ || model.currentTrack_->id != id) return;
        model.setWaveform(record.rms);
        model.setWaveformPeaks(record.peaks);
        // A background record names no decoded audio; only the current song's preparation does.
        if (record.audioPath) model.player_->acceptPrepared(record);
    });
    analyses_->onChunk = weakly(this, [](AppModel& model, const QUuid& id, const PreparedTrack& record,
                                         const std::vector<StemChunk>& chunks) {
        if (model.currentTrack_ && model.currentTrack_->id == id)
            model.player_->acceptProgress(record, chunks);
    });
    analyses_->onFailure = weakly(this, [](AppModel& model, const QUuid& id, const std::string&) {
        // The text lives in the queue's status; the views read it through preparationStatus().
        if (model.currentTrack_ && model.currentTrack_->id == id) emit model.changed();
    });

    connect(analyses_.get(), &AnalysisQueue::changed, this, &AppModel::changed);
    connect(outputs_.get(), &AudioOutputs::devicesChanged, this, &AppModel::changed);
    connect(outputs_.get(), &AudioOutputs::defaultIDChanged, this, &AppModel::changed);
    outputs_->onChange = weakly(this, [](AppModel& model) { model.updateOutput(); });

    updateOutput();

    for (const Playlist& playlist : playlists_) analyses_->enqueue(playlist.tracks);
}

void AppModel::takeDurationFromRecord(const QUuid& id, const PreparedTrack& record) {
    if (record.frames < 1) return;
    const auto unknown = [&id](const Track& track) { return track.id == id && !(track.duration > 0); };
    const bool any = std::any_of(playlists_.begin(), playlists_.end(), [&](const Playlist& playlist) {
        return std::any_of(playlist.tracks.begin(), playlist.tracks.end(), unknown);
    });
    if (!any) return;
    const double duration = static_cast<double>(record.frames) / frameRate;
    updatePlaylists([&](std::vector<Playlist>& playlists) {
        for (Playlist& playlist : playlists)
            for (Track& track : playlist.tracks)
                if (unknown(track)) track.duration = duration;
    });
}

void AppModel::mirrorPlayingState() {
    const bool playing = player_->isPlaying();
    if (mirroredPlayingState_ == playing) return;
    mirroredPlayingState_ = playing;
    // The current song is prepared and separated only while music plays; a start of playback
    // restarts an idle worker.
    analyses_->setEnabled(playing);
}

void AppModel::applyPreferencesToEngines(const Preferences& previous) {
    player_->apply(preferences_);
    publishPlayerSettings();
    if (preferences_.outputDeviceUID != previous.outputDeviceUID) updateOutput();
}

void AppModel::updateOutput() {
    const std::uint32_t id = outputs_->resolved(preferences_.outputDeviceUID);
    std::optional<std::string> uid;
    for (const AudioOutput& device : outputs_->devices()) {
        if (device.id == id) {
            uid = device.uid;
            break;
        }
    }
    player_->selectOutput(id, uid);
}

void AppModel::primeSelection() {
    // Selection changes before the engines exist prime nothing.
    if (!player_) return;
    const Playlist* playlist = selectedPlaylist();
    if (playlist == nullptr || !selectedTrackID_) return;
    for (const Track& track : playlist->tracks) {
        if (track.id == *selectedTrackID_) {
            // What priming opens is the player's business; the model never passes a record here.
            player_->prime(track, std::nullopt);
            return;
        }
    }
}

std::string AppModel::preparationStatus() const {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (!currentTrack_) return analyses_->working();
    const auto& records = analyses_->records();
    if (const auto record = records.find(currentTrack_->id);
        record != records.end() && record->second.stemsReady)
        return analyses_->working();
    const auto& status = analyses_->status();
    if (const auto text = status.find(currentTrack_->id); text != status.end()) return text->second;
    return waitingForAnalysisText;
}

void AppModel::retryPreparation() {
    QUORVEL_ASSERT_MAIN_THREAD();
    analyses_->retry();
}

bool AppModel::instrumentalBehind() const {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (!currentTrack_) return false;
    if (analyses_->separationBehind()) return true;
    // Judged from the pace of the steps before the player has to hand back, so that the switch
    // says so before it is used, not after.
    const auto nextPiece = analyses_->nextPieceIn();
    if (!nextPiece || !player_->isPlaying()) return false;
    return StemBufferPolicy::fallsBehind(player_->position(),
                                         static_cast<double>(player_->preparedEnd()) / frameRate,
                                         player_->duration(), *nextPiece);
}

}  // namespace quorvel
