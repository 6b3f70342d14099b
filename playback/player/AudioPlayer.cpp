/*
 * Builds the player's audio graph and loads songs into it over two paths: a file player on the
 * song's own file, or two engine nodes fed from a record's cache files. Both loads obtain what may
 * throw first, then renew the generation, cancel running tasks and reset the per-song state,
 * leaving the song paused at 0. A song primed earlier is taken over by the load that matches it.
 * On the engine path a device change goes through restart(), while the file player is simply given
 * its new device.
 */
#include "playback/player/AudioPlayer.hpp"

#include <chrono>

#include "platform/async/MainThread.hpp"
#include "platform/audio/SystemOutput.hpp"
#include "platform/errors/AudioDiagnostics.hpp"
#include "platform/errors/Error.hpp"
#include "playback/player/TransportMath.hpp"

namespace quorvel {

namespace {

constexpr auto tickInterval = std::chrono::microseconds(1'000'000 / 30);

std::unique_ptr<audio::AudioEngine> makeEngine(PlaybackOutputs& outputs) {
    auto output = outputs.engineOutput ? outputs.engineOutput() : audio::makeSystemOutput();
    return std::make_unique<audio::AudioEngine>(std::move(output));
}

}  // namespace

AudioPlayer::AudioPlayer(QObject* parent) : AudioPlayer(PlaybackOutputs{}, parent) {}

// Members are initialized in the order the class declares them. node_ and musicNode_ are
// references obtained from the engine, so engine_ must stay declared before them.
AudioPlayer::AudioPlayer(PlaybackOutputs outputs, QObject* parent)
    : QObject(parent),
      filePlayerOutput_(outputs.filePlayerOutput ? std::move(outputs.filePlayerOutput)
                                                 : audio::systemOutputFactory()),
      engine_(makeEngine(outputs)),
      node_(engine_->playerNode(0)),
      musicNode_(engine_->playerNode(1)) {
    // The graph is fixed (nodes -> mixer -> limiter -> gate -> output); only its levels are ours.
    engine_->setGateVolume(0);
    engine_->setVolumes({{node_, 1.0f}, {musicNode_, 0.0f}});
    setVocalActive(false);

    timer_.setTimerType(Qt::PreciseTimer);
    // The cast drops the fraction: 33,333 microseconds become 33 ms, slightly more than 30 ticks a
    // second.
    timer_.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(tickInterval));
    connect(&timer_, &QTimer::timeout, this, &AudioPlayer::tick);
    timer_.start();

    // The output moved to another device or the server restarted: route again and go on where
    // the song was, unless this player is re-routing by itself.
    connect(engine_.get(), &audio::AudioEngine::configurationChanged, this, [this] {
        // load() sets file_ and loadSource() clears it, so this test leaves a song on the direct
        // path alone.
        if (file_ && !changingRoute_) {
            needsRoute_ = true;
            restart(renderPosition(), isPlaying_);
        }
    });
    // The engine's output stopped for good (the sound server is gone): while the engine path
    // plays, that is the failed start of the transport, so the user sees why the sound stopped.
    connect(engine_.get(), &audio::AudioEngine::outputFailed, this, [this] {
        if (!file_) return;
        // Taken before the nodes stop and the clock flag falls, so the song is left paused at the
        // place that was being heard.
        setPosition(currentPosition());
        generation_ = QUuid::createUuid();
        cancelTasks();
        changingRoute_ = false;
        setIsPlaying(false);
        clockRunning_ = false;
        engine_->setGateVolume(0);
        node_.stop();
        musicNode_.stop();
        reportError(AudioDiagnostics::describe(engine_->outputFailure(), "Аудиовыход"));
    });
    // The engine is started by the first transport task.
}

AudioPlayer::~AudioPlayer() {
    // Tasks go first, because they work on the nodes and state that the member destructors then
    // take away.
    cancelTasks();
    timer_.stop();
}

// Preferences and loading

void AudioPlayer::apply(const Preferences& preferences) {
    QUORVEL_ASSERT_MAIN_THREAD();
    preferences_ = preferences;
    const float level = TransportMath::outputLevel(preferences.volume);
    engine_->setMainVolume(level);
    // The engine takes the level at once, whichever path is loaded; the file player fades to it,
    // and only while it is playing.
    if (direct_ && direct_->isPlaying()) direct_->setVolume(level, TransportMath::fileFade);
}

// Takes the primed player if its URL matches, else the one already loaded, else a new one. A
// primed player leaves primedSource_ before the checks, so one that proves unplayable is not met
// again by the next attempt.
void AudioPlayer::loadSource(const std::filesystem::path& url, std::optional<double> knownDuration) {
    QUORVEL_ASSERT_MAIN_THREAD();
    FilePlayerRef chosen;
    if (primedSource_ && primedSource_->url() == url) {
        chosen = std::exchange(primedSource_, nullptr);
    } else if (direct_ && direct_->url() == url) {
        chosen = direct_;
    } else {
        chosen = openFilePlayer(url, knownDuration);
    }
    // What is known of the file already; the rest arrives through sourceLength and sourceFailed.
    if (const std::exception_ptr error = chosen->openError()) std::rethrow_exception(error);
    // The length is judged only once the file is open, as until then it may not be known. The
    // negated comparison also catches NaN.
    if (chosen->isOpen() && !(chosen->duration() > 0)) throw QuorvelError("Исходный аудиофайл пуст.");

    // A reload of the same file keeps its player, which must not be retired just before being used
    // again.
    if (!direct_ || direct_ != chosen) retireDirect();
    generation_ = QUuid::createUuid();
    cancelTasks();
    record_.reset();
    file_.reset();
    musicFile_.reset();
    readyForDirect_.reset();
    activeAssets_.reset();

    direct_ = chosen;
    routeFilePlayer(*direct_);

    setPosition(0);
    setDuration(direct_->duration());
    setIsPlaying(false);
    clockRunning_ = false;
    startPending_ = false;

    setVocalAvailable(false);
    setVocalActive(false);
    setVocalRequested(false);
    setVocalStatus("");

    manualTempo_ = false;
    setTempoKnown(false);
    setTempoEstimated(false);
    publishBpm(TempoRules::defaultBPM);
    beatAnchor_ = 0;
    taps_.clear();

    liveChunks_.clear();
    progressKey_.reset();
    scheduledMusicEnd_ = 0;
    transitionAfterStart_ = false;
}

void AudioPlayer::load(const PreparedTrack& record) {
    QUORVEL_ASSERT_MAIN_THREAD();
    // Both values must agree: once a song's stems become ready, assets opened before that no
    // longer match, and its files are opened again.
    const auto matches = [&](const std::shared_ptr<PlaybackAssets>& assets) {
        return assets && assets->key() == record.key && assets->stemsReady() == record.stemsReady;
    };
    std::shared_ptr<PlaybackAssets> assets;
    if (matches(primedAssets_)) {
        assets = std::exchange(primedAssets_, nullptr);
    } else if (matches(activeAssets_)) {
        assets = activeAssets_;
    } else {
        // Opening may throw, so it has to stay ahead of the state changes below.
        assets = std::make_shared<PlaybackAssets>(record);
    }

    retireDirect();
    readyForDirect_.reset();
    transitionAfterStart_ = false;

    generation_ = QUuid::createUuid();
    cancelTasks();
    clockRunning_ = false;
    startPending_ = false;
    setIsPlaying(false);

    activeAssets_ = assets;
    record_ = record;
    file_ = assets->original();
    musicFile_ = assets->music();

    // Pieces collected for this same song survive, as when it moves from its own file to the
    // engine path; another key discards them.
    if (!progressKey_ || *progressKey_ != record.key) {
        liveChunks_.clear();
        progressKey_ = record.key;
    }
    scheduledMusicEnd_ = 0;
    setPosition(0);
    setDuration(static_cast<double>(record.frames) / frameRate);

    // Must be cleared before acceptTempo(), which ignores the record while a manual tempo is set.
    manualTempo_ = false;
    acceptTempo(record);
    taps_.clear();

    setVocalRequested(false);
    setVocalActive(false);
    setVocalAvailable(record.stemsReady);
    setVocalStatus(record.stemsReady ? "" : "Вокал готовится в фоне");
}

// Output and priming

void AudioPlayer::routeFilePlayer(audio::FilePlayer& player) const { player.setCurrentDevice(outputUID_); }

void AudioPlayer::selectOutput(std::uint32_t id, const std::optional<std::string>& uid) {
    QUORVEL_ASSERT_MAIN_THREAD();
    outputUID_ = uid;
    if (direct_ && direct_->currentDevice() != uid) routeFilePlayer(*direct_);
    if (id == 0 || id == requestedDevice_) return;
    requestedDevice_ = id;
    needsRoute_ = true;
    // The file player already has its device from above, so the engine's route is only marked as
    // due and nothing restarts.
    if (direct_) return;
    restart(renderPosition(), isPlaying_);
}

// At most one thing is held ready, assets or a file player: storing either one clears the other.
void AudioPlayer::prime(const Track& track, const std::optional<PreparedTrack>& prepared) {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (prepared) {
        if (primedAssets_ && primedAssets_->key() == prepared->key &&
            primedAssets_->stemsReady() == prepared->stemsReady) {
            return;
        }
        try {
            primedAssets_ = std::make_shared<PlaybackAssets>(*prepared);
        } catch (const std::exception&) {
            primedAssets_.reset();
        }
        primedSource_.reset();
        return;
    }
    std::filesystem::path url;
    try {
        url = track.resolveURL();
    } catch (const std::exception&) {
        // What was primed earlier may stay, since a load compares the URL or key before taking it.
        return;
    }
    if (primedSource_ && primedSource_->url() == url) return;
    primedAssets_.reset();
    if (direct_ && direct_->url() == url) {
        // Loading it takes the direct player again: a second one would only hold another stream
        // on the server, and on a busy machine every stream the sound thread serves counts.
        primedSource_.reset();
        return;
    }
    FilePlayerRef player;
    try {
        player = openFilePlayer(url, track.duration);
    } catch (const std::exception&) {
        return;
    }
    // Routed first, so that the preparation below is made for the chosen device.
    routeFilePlayer(*player);
    primedSource_ = player->prepareToPlay() ? player : nullptr;
}

// Tempo

void AudioPlayer::acceptTempo(const PreparedTrack& record) {
    // A typed or tapped tempo outranks the record, and the beat anchor then stays as it is too.
    if (manualTempo_) return;
    publishBpm(record.bpm.value_or(TempoRules::defaultBPM));
    beatAnchor_ = record.beatAnchor.value_or(0);
    setTempoKnown(record.bpm.has_value());
    // Reads the flag set just above, so the order matters. A known tempo not marked as coming from
    // the tag counts as estimated; without a tempo both flags are false.
    setTempoEstimated(tempoKnown_ && record.tempoFromTag != true);
}

void AudioPlayer::setBPM(double bpm) {
    QUORVEL_ASSERT_MAIN_THREAD();
    const auto value = TempoRules::clamped(bpm);
    if (!value) return;
    publishBpm(*value);
    setTempoKnown(true);
    setTempoEstimated(false);
    manualTempo_ = true;
}

void AudioPlayer::tapTempo() {
    QUORVEL_ASSERT_MAIN_THREAD();
    const double t = currentPosition();
    const auto tempo = taps_.tap(t);
    // The anchor moves with every tap, even when the series gives no tempo yet.
    beatAnchor_ = t;
    if (tempo) setBPM(*tempo);
}

// Helpers

bool AudioPlayer::updateInstalling() const { return installationStarted && installationStarted(); }

void AudioPlayer::reportError(const std::string& text) {
    if (onError) onError(text);
}

// An equal value returns early, so the loads can reset everything without signals for what did not
// change. The field is stored before the signal, so handlers already read the new value.
#define QUORVEL_PUBLISHED_SETTER(Name, Type, field, signal) \
    void AudioPlayer::Name(Type value) {                    \
        if (field == value) return;                         \
        field = value;                                      \
        emit signal();                                      \
    }

QUORVEL_PUBLISHED_SETTER(setIsPlaying, bool, isPlaying_, isPlayingChanged)
QUORVEL_PUBLISHED_SETTER(setPosition, double, position_, positionChanged)
QUORVEL_PUBLISHED_SETTER(setDuration, double, duration_, durationChanged)
QUORVEL_PUBLISHED_SETTER(setVocalRequested, bool, vocalRequested_, vocalRequestedChanged)
QUORVEL_PUBLISHED_SETTER(setVocalActive, bool, vocalActive_, vocalActiveChanged)
QUORVEL_PUBLISHED_SETTER(setVocalAvailable, bool, vocalAvailable_, vocalAvailableChanged)
QUORVEL_PUBLISHED_SETTER(setVocalStatus, const std::string&, vocalStatus_, vocalStatusChanged)
QUORVEL_PUBLISHED_SETTER(publishBpm, double, bpm_, bpmChanged)
QUORVEL_PUBLISHED_SETTER(setTempoKnown, bool, tempoKnown_, tempoKnownChanged)
QUORVEL_PUBLISHED_SETTER(setTempoEstimated, bool, tempoEstimated_, tempoEstimatedChanged)

#undef QUORVEL_PUBLISHED_SETTER

}  // namespace quorvel
