#include "playback/player/AudioPlayer.hpp"

#include <QPointer>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/StemBufferPolicy.hpp"
#include "platform/async/MainThread.hpp"
#include "platform/async/Task.hpp"
#include "platform/audio/SystemOutput.hpp"
#include "platform/errors/AudioDiagnostics.hpp"
#include "platform/errors/Error.hpp"
#include "playback/player/NodeSchedule.hpp"
#include "playback/player/TransportMath.hpp"

namespace quorvel {

namespace {

constexpr double fileFade = 0.003;  // file players fade over 3 ms on every change
// Frames of the song read ahead before a start: far more than the output asks for at once.
constexpr std::size_t startReadAhead = 8192;
constexpr auto tickInterval = std::chrono::microseconds(1'000'000 / 30);

float outputLevel(float volume) { return std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f); }

std::unique_ptr<audio::AudioEngine> makeEngine(PlaybackOutputs& outputs) {
    auto output = outputs.engineOutput ? outputs.engineOutput() : audio::makeSystemOutput();
    return std::make_unique<audio::AudioEngine>(std::move(output));
}

}  // namespace

AudioPlayer::AudioPlayer(QObject* parent) : AudioPlayer(PlaybackOutputs{}, parent) {}

AudioPlayer::AudioPlayer(PlaybackOutputs outputs, QObject* parent)
    : QObject(parent),
      filePlayerOutput_(outputs.filePlayerOutput ? std::move(outputs.filePlayerOutput)
                                                 : audio::systemOutputFactory()),
      engine_(makeEngine(outputs)),
      node_(engine_->playerNode(0)),
      musicNode_(engine_->playerNode(1)) {
    QUORVEL_ASSERT_MAIN_THREAD();
    // The graph is fixed (nodes -> mixer -> limiter -> gate -> output); only its levels are ours.
    engine_->setGateVolume(0);
    node_.setVolume(1);
    musicNode_.setVolume(0);
    setVocalActive(false);

    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(tickInterval));
    connect(&timer_, &QTimer::timeout, this, &AudioPlayer::tick);
    timer_.start();

    // The output moved to another device or the server restarted: route again and go on where
    // the song was, unless this player is re-routing by itself.
    connect(engine_.get(), &audio::AudioEngine::configurationChanged, this, [this] {
        if (file_ && !changingRoute_) {
            needsRoute_ = true;
            restart(position_, isPlaying_);
        }
    });
    // The engine's output stopped for good (the sound server is gone): while the engine path
    // plays, that is the failed start of the transport, so the user sees why the sound stopped.
    connect(engine_.get(), &audio::AudioEngine::outputFailed, this, [this] {
        if (!file_) return;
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
    cancelTasks();
    timer_.stop();
}

// MARK: preferences and loading

void AudioPlayer::apply(const Preferences& preferences) {
    QUORVEL_ASSERT_MAIN_THREAD();
    preferences_ = preferences;
    const float level = outputLevel(preferences.volume);
    engine_->setMainVolume(level);
    if (direct_ && direct_->isPlaying()) direct_->setVolume(level, fileFade);
}

void AudioPlayer::loadSource(const std::filesystem::path& url) {
    QUORVEL_ASSERT_MAIN_THREAD();
    FilePlayerRef chosen;
    if (primedSource_ && primedSource_->url() == url) {
        chosen = std::exchange(primedSource_, nullptr);
    } else if (direct_ && direct_->url() == url) {
        chosen = direct_;
    } else {
        chosen = std::make_shared<audio::FilePlayer>(url, filePlayerOutput_);
    }
    if (!(chosen->duration() > 0)) throw QuorvelError("Исходный аудиофайл пуст.");

    if (!direct_ || direct_ != chosen) retireDirect();
    generation_ = QUuid::createUuid();
    cancelTasks();
    record_.reset();
    file_.reset();
    musicFile_.reset();
    readyForDirect_.reset();
    activeAssets_.reset();

    direct_ = chosen;
    attachDirect(direct_);
    routeFilePlayer(*direct_);

    setPosition(0);
    setDuration(direct_->duration());
    setIsPlaying(false);
    clockRunning_ = false;

    setVocalAvailable(false);
    setVocalActive(false);
    setVocalRequested(false);
    setVocalStatus("");

    manualTempo_ = false;
    setTempoKnown(false);
    setTempoEstimated(false);
    setBpm(TempoRules::defaultBPM);
    beatAnchor_ = 0;
    taps_.clear();

    liveChunks_.clear();
    progressKey_.reset();
    scheduledMusicEnd_ = 0;
    transitionAfterStart_ = false;
}

void AudioPlayer::load(const PreparedTrack& record) {
    QUORVEL_ASSERT_MAIN_THREAD();
    const auto matches = [&](const std::shared_ptr<PlaybackAssets>& assets) {
        return assets && assets->key() == record.key && assets->stemsReady() == record.stemsReady;
    };
    std::shared_ptr<PlaybackAssets> assets;
    if (matches(primedAssets_)) {
        assets = std::exchange(primedAssets_, nullptr);
    } else if (matches(activeAssets_)) {
        assets = activeAssets_;
    } else {
        assets = std::make_shared<PlaybackAssets>(record);
    }

    retireDirect();
    readyForDirect_.reset();
    transitionAfterStart_ = false;

    generation_ = QUuid::createUuid();
    cancelTasks();
    clockRunning_ = false;
    setIsPlaying(false);

    activeAssets_ = assets;
    record_ = record;
    file_ = assets->original();
    musicFile_ = assets->music();

    if (!progressKey_ || *progressKey_ != record.key) {
        liveChunks_.clear();
        progressKey_ = record.key;
    }
    scheduledMusicEnd_ = 0;
    setPosition(0);
    setDuration(static_cast<double>(record.frames) / TransportMath::frameRate);

    manualTempo_ = false;
    acceptTempo(record);
    taps_.clear();

    setVocalRequested(false);
    setVocalActive(false);
    setVocalAvailable(record.stemsReady);
    setVocalStatus(record.stemsReady ? "" : "Вокал готовится в фоне");
}

// MARK: transport

void AudioPlayer::play() {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (updateInstalling()) return;
    if (!file_ && !direct_) return;
    if (isPlaying_) return;
    restart(TransportMath::playStart(position_, duration_), true);
}

void AudioPlayer::seek(double to) {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (!file_ && !direct_) return;
    restart(TransportMath::seekTarget(to, duration_), isPlaying_);
}

void AudioPlayer::restart(double at, bool playing) {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (playing && updateInstalling()) return;
    generation_ = QUuid::createUuid();
    cancelTasks();
    changingRoute_ = false;
    clockRunning_ = false;
    setPosition(at);
    setIsPlaying(playing && (file_ || direct_));
    const QUuid generation = generation_;
    transportTask_ = async::spawn(this, [this, generation, at] { return transport(generation, at); });
}

async::Task<void> AudioPlayer::transport(QUuid generation, double t) {
    // Awaitables are named locals: GCC 12 may destroy temporaries of a co_await operand twice.
    auto current = async::currentToken();
    const async::CancellationToken token = co_await current;

    // The task begins after the code that asked for it, as a new main-thread task does: a caller
    // such as stop() drops its files first, so the release below is true when it is reported.
    auto nextTurn = async::sleep(std::chrono::milliseconds(0));
    co_await nextTurn;

    // 1-2: fade out what sounds, then give the file players' own fades time to finish.
    const FilePlayerRef d = direct_;
    const FilePlayerRef r = retiringDirect_;
    const bool directPlaying = d && d->isPlaying();
    if (directPlaying) d->setVolume(0, fileFade);
    auto fade = fadeGate(0);
    co_await std::move(fade);
    if (directPlaying || r) {
        auto fileFades = async::sleep(std::chrono::milliseconds(3));
        co_await fileFades;
    }
    if (token.isCancelled() || generation_ != generation) co_return;

    // 3-4: nothing of an older start keeps playing or holds a file.
    node_.stop();
    musicNode_.stop();
    node_.setVolume(1);
    musicNode_.setVolume(0);
    setVocalActive(false);
    scheduledMusicEnd_ = 0;
    musicReaders_.clear();
    setVocalAvailable(StemBufferPolicy::canStart(
        t, static_cast<double>(preparedEnd()) / TransportMath::frameRate, duration_));
    if (!vocalAvailable_) setVocalRequested(false);
    if (r) r->stop();
    retiringDirect_.reset();
    if (onFilesReleased) onFilesReleased();
    // The callback may have started a newer change; that one decides from here.
    if (generation_ != generation) co_return;

    // 5: the direct path.
    if (d) {
        d->pause();
        d->setCurrentTime(std::min(std::max(t, 0.0), d->duration()));
        if (isPlaying_) {
            d->setVolume(0);
            if (!d->play()) {
                setIsPlaying(false);
                reportError("Не удалось запустить исходную песню. Проверьте выбранный аудиовыход.");
            } else if (generation_ == generation) {
                d->setVolume(outputLevel(preferences_.volume), fileFade);
            }
        }
        co_return;
    }

    // 6: the engine path.
    try {
        if (needsRoute_) {
            changingRoute_ = true;
            engine_->stop();
            if (requestedDevice_ != 0 && engine_->outputDevice() != requestedDevice_) {
                engine_->setOutputDevice(requestedDevice_);
            }
            needsRoute_ = false;
        }
        if (!engine_->isRunning()) {
            engine_->prepare();
            engine_->start();
        }
    } catch (...) {
        failTransport(std::current_exception(), token);
        co_return;
    }
    if (!isPlaying_ || !file_) {
        changingRoute_ = false;
        co_return;
    }

    const std::int64_t start = TransportMath::startFrame(t, file_->length);
    offset_ = static_cast<double>(start) / TransportMath::frameRate;
    try {
        schedule(*file_, node_, start, generation);
    } catch (...) {
        failTransport(std::current_exception(), token);
        co_return;
    }

    setVocalAvailable(StemBufferPolicy::canStart(
        offset_, static_cast<double>(preparedEnd()) / TransportMath::frameRate, duration_));
    setVocalStatus(vocalAvailable_ ? "" : "Готовится участок вокала…");
    if (vocalAvailable_) scheduleMusic(start);
    if (!vocalAvailable_) setVocalRequested(false);
    if (vocalRequested_ && vocalAvailable_ && !transitionAfterStart_) {
        node_.setVolume(0);
        musicNode_.setVolume(1);
        setVocalActive(true);
    }

    // The feeder reads the first stretch of the files off this thread; the start waits for it, so
    // it never runs dry on a slow disk.
    auto readAhead = node_.readAhead(startReadAhead);
    co_await readAhead;
    if (vocalAvailable_) {
        auto musicReadAhead = musicNode_.readAhead(startReadAhead);
        co_await musicReadAhead;
    }
    if (token.isCancelled() || generation_ != generation) co_return;

    // Both nodes start on one host time, so the full song and the instrumental stay aligned.
    const audio::HostTime h = engine_->hostTime() + audio::hostTicks(0.003);
    node_.play(h);
    if (vocalAvailable_) {
        musicNode_.play(h);
        musicJoinedAt_ = offset_;
    }
    clockRunning_ = true;
    engine_->setGateVolume(1);
    changingRoute_ = false;
    if (generation_ == generation && !token.isCancelled() && transitionAfterStart_) {
        transitionAfterStart_ = false;
        if (vocalRequested_) transitionToMusic(true);
    }
}

async::Task<void> AudioPlayer::fadeGate(float target) {
    const float s = engine_->gateVolume();
    if (target == s) co_return;
    auto current = async::currentToken();
    const async::CancellationToken token = co_await current;
    for (int i = 1; i <= 6; ++i) {
        if (token.isCancelled()) co_return;
        engine_->setGateVolume(s + (target - s) * static_cast<float>(i) / 6.0f);
        // Six steps 0.5 ms apart; the main loop's timers count whole milliseconds, so every
        // second step waits 1 ms and the gate's own 1 ms ramp smooths each step.
        try {
            auto step = async::sleep(std::chrono::milliseconds(i % 2 == 0 ? 1 : 0));
            co_await step;
        } catch (const CancellationError&) {
            co_return;
        }
    }
}

void AudioPlayer::failTransport(const std::exception_ptr& error, const async::CancellationToken& token) {
    if (token.isCancelled()) return;
    changingRoute_ = false;
    setIsPlaying(false);
    clockRunning_ = false;
    engine_->setGateVolume(0);
    node_.stop();
    musicNode_.stop();
    reportError(AudioDiagnostics::describe(error, "Аудиовыход"));
}

void AudioPlayer::schedule(PlaybackFile& file, audio::PlayerNode& node, std::int64_t from,
                           const QUuid& endToken) {
    std::optional<media::PCMBuffer> fresh;
    const media::PCMBuffer* head = nullptr;
    if (from == 0 && activeAssets_) head = activeAssets_->head(&file);
    if (!head) {
        fresh = PlaybackAssets::head(file, from);
        head = &*fresh;
    }
    NodeSchedule::schedule(node, file, from, *head, [self = QPointer<AudioPlayer>(this), endToken] {
        if (self) self->completed(endToken);
    });
}

void AudioPlayer::stop() {
    QUORVEL_ASSERT_MAIN_THREAD();
    retireDirect();
    readyForDirect_.reset();
    restart(0, false);
    record_.reset();
    file_.reset();
    musicFile_.reset();
    activeAssets_.reset();
    setDuration(0);
    setVocalAvailable(false);
    setVocalRequested(false);
    setVocalStatus("");
    liveChunks_.clear();
    progressKey_.reset();
}

void AudioPlayer::retireDirect() {
    if (retiringDirect_) retiringDirect_->stop();
    retiringDirect_ = std::exchange(direct_, nullptr);
    if (retiringDirect_) retiringDirect_->setVolume(0, fileFade);
}

void AudioPlayer::cancelTasks() {
    transportTask_.cancel();
    transitionTask_.cancel();
}

// MARK: tick, position and end

void AudioPlayer::tick() {
    if (clockRunning_ || (direct_ && isPlaying_)) setPosition(currentPosition());
    // The instrumental's availability check and scheduling join here later.
}

double AudioPlayer::currentPosition() const {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (direct_) return TransportMath::directPosition(direct_->currentTime(), duration_);
    if (clockRunning_) {
        if (const auto last = node_.lastRenderTime()) {
            if (const auto player = node_.playerTime(*last); player && player->sampleTimeValid) {
                return TransportMath::enginePosition(static_cast<double>(player->sampleTime),
                                                     player->sampleRate, offset_, duration_);
            }
        }
    }
    return position_;
}

void AudioPlayer::completed(const QUuid& token) {
    if (token.isNull() || token != generation_) return;
    clockRunning_ = false;
    setIsPlaying(false);
    setPosition(duration_);
    engine_->setGateVolume(0);
    transitionTask_.cancel();
    if (onEnd) onEnd();
}

void AudioPlayer::attachDirect(const FilePlayerRef& player) {
    const audio::FilePlayer* identity = player.get();
    QPointer<AudioPlayer> self(this);
    player->setFinishedHandler([self, identity](bool successfully) {
        if (self) self->directFinished(identity, successfully);
    });
    player->setStartFailedHandler([self, identity] {
        if (self) self->directStartFailed(identity);
    });
    player->setDecodeErrorHandler([self, identity](std::exception_ptr error) {
        if (self) self->directDecodeError(identity, error);
    });
}

void AudioPlayer::directFinished(const audio::FilePlayer* player, bool successfully) {
    if (direct_.get() != player) return;
    setIsPlaying(false);
    setPosition(duration_);
    if (successfully) {
        if (onEnd) onEnd();
    } else {
        reportError("Не удалось прочитать песню до конца.");
    }
}

void AudioPlayer::directStartFailed(const audio::FilePlayer* player) {
    if (direct_.get() != player) return;
    setIsPlaying(false);
    reportError("Не удалось запустить исходную песню. Проверьте выбранный аудиовыход.");
}

void AudioPlayer::directDecodeError(const audio::FilePlayer* player, const std::exception_ptr& error) {
    const std::string text = error ? AudioDiagnostics::describe(error, "Чтение исходной песни")
                                   : std::string("Ошибка декодирования исходной песни.");
    if (direct_.get() != player) return;
    setIsPlaying(false);
    reportError(text);
}

// MARK: output and priming

void AudioPlayer::routeFilePlayer(audio::FilePlayer& player) const { player.setCurrentDevice(outputUID_); }

void AudioPlayer::selectOutput(std::uint32_t id, const std::optional<std::string>& uid) {
    QUORVEL_ASSERT_MAIN_THREAD();
    outputUID_ = uid;
    if (direct_ && direct_->currentDevice() != uid) routeFilePlayer(*direct_);
    if (id == 0 || id == requestedDevice_) return;
    requestedDevice_ = id;
    needsRoute_ = true;
    if (direct_) return;
    restart(currentPosition(), isPlaying_);
}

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
        return;
    }
    if (primedSource_ && primedSource_->url() == url) return;
    primedAssets_.reset();
    FilePlayerRef player;
    try {
        player = std::make_shared<audio::FilePlayer>(url, filePlayerOutput_);
    } catch (const std::exception&) {
        return;
    }
    routeFilePlayer(*player);
    primedSource_ = player->prepareToPlay() ? player : nullptr;
}

// MARK: tempo

void AudioPlayer::acceptTempo(const PreparedTrack& record) {
    if (manualTempo_) return;
    setBpm(record.bpm.value_or(TempoRules::defaultBPM));
    beatAnchor_ = record.beatAnchor.value_or(0);
    setTempoKnown(record.bpm.has_value());
    setTempoEstimated(tempoKnown_ && record.tempoFromTag != true);
}

void AudioPlayer::setBPM(double bpm) {
    QUORVEL_ASSERT_MAIN_THREAD();
    const auto value = TempoRules::clamped(bpm);
    if (!value) return;
    setBpm(*value);
    setTempoKnown(true);
    setTempoEstimated(false);
    manualTempo_ = true;
}

void AudioPlayer::tapTempo() {
    QUORVEL_ASSERT_MAIN_THREAD();
    const double t = currentPosition();
    const auto tempo = taps_.tap(t);
    beatAnchor_ = t;
    if (tempo) setBPM(*tempo);
}

void AudioPlayer::toggleVocal() { QUORVEL_ASSERT_MAIN_THREAD(); }

// MARK: helpers

bool AudioPlayer::updateInstalling() const { return installationStarted && installationStarted(); }

void AudioPlayer::reportError(const std::string& text) {
    if (onError) onError(text);
}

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
QUORVEL_PUBLISHED_SETTER(setBpm, double, bpm_, bpmChanged)
QUORVEL_PUBLISHED_SETTER(setTempoKnown, bool, tempoKnown_, tempoKnownChanged)
QUORVEL_PUBLISHED_SETTER(setTempoEstimated, bool, tempoEstimated_, tempoEstimatedChanged)

#undef QUORVEL_PUBLISHED_SETTER

}  // namespace quorvel
