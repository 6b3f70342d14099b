// The transport of both paths: every start, pause, seek, re-route and path change, the tick, the
// live position and the natural end.

#include <QPointer>
#include <algorithm>
#include <chrono>

#include "platform/async/MainThread.hpp"
#include "platform/async/Task.hpp"
#include "platform/errors/AudioDiagnostics.hpp"
#include "platform/errors/Error.hpp"
#include "playback/player/AudioPlayer.hpp"
#include "playback/player/NodeSchedule.hpp"
#include "playback/player/TransportMath.hpp"

namespace quorvel {

using TransportMath::fileFade;
using TransportMath::outputLevel;

namespace {
// Frames of the song read ahead before a start: far more than the output asks for at once.
constexpr std::size_t startReadAhead = 8192;
}  // namespace

// Transport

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
    startPending_ = true;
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

    // Fade out what sounds, then give the file players' own fades time to finish.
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

    // Nothing of an older start keeps playing or holds a file.
    node_.stop();
    musicNode_.stop();
    engine_->setVolumes({{node_, 1.0f}, {musicNode_, 0.0f}});
    setVocalActive(false);
    scheduledMusicEnd_ = 0;
    musicReaders_.clear();
    setVocalAvailable(instrumentalCanStart(t));
    if (!vocalAvailable_) setVocalRequested(false);
    if (r) r->stop();
    retiringDirect_.reset();
    if (onFilesReleased) onFilesReleased();
    // The callback may have started a newer change; that one decides from here.
    if (generation_ != generation) co_return;

    // The direct path: seek the song's own file and fade it in.
    if (d) {
        d->pause();
        d->setCurrentTime(std::min(std::max(t, 0.0), d->duration()));
        startPending_ = false;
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

    // The engine path: route and start the output, then schedule the song from the new start.
    try {
        if (needsRoute_) {
            changingRoute_ = true;
            engine_->stop();
            if (requestedDevice_ != 0 && engine_->outputDevice() != requestedDevice_) {
                engine_->setOutputDevice(requestedDevice_);
            }
            needsRoute_ = false;
        }
        if (!engine_->isRunning()) engine_->start();
    } catch (...) {
        failTransport(std::current_exception(), token);
        co_return;
    }
    if (!isPlaying_ || !file_) {
        changingRoute_ = false;
        startPending_ = false;
        co_return;
    }

    const std::int64_t start = TransportMath::startFrame(t, file_->length);
    offset_ = static_cast<double>(start) / frameRate;
    try {
        schedule(*file_, node_, start, generation);
    } catch (...) {
        failTransport(std::current_exception(), token);
        co_return;
    }

    startMusicWithTheSong(start);
    // A failure report may have started a newer change; that one decides from here.
    if (generation_ != generation) co_return;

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
    // The gate opens for this start, and lets nothing older through however the render cycles
    // fall; the opening goes first, so the render thread never sees the start without it.
    engine_->openGate(h);
    node_.play(h);
    if (vocalAvailable_) {
        musicNode_.play(h);
        musicJoinedAt_ = offset_;
    }
    clockRunning_ = true;
    startPending_ = false;
    changingRoute_ = false;
    if (generation_ == generation && !token.isCancelled() && transitionAfterStart_) {
        transitionAfterStart_ = false;
        if (vocalRequested_) transition(true);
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
    startPending_ = false;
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

// Tick, position and end

void AudioPlayer::tick() {
    if (clockRunning_ || (direct_ && isPlaying_)) setPosition(currentPosition());
    musicTick();
}

double AudioPlayer::currentPosition() const {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (startPending_) return position_;
    if (direct_) return TransportMath::directPosition(direct_->heardTime(), duration_);
    if (clockRunning_) {
        if (const auto heard = engine_->heardTime()) return enginePositionAt(*heard).value_or(position_);
    }
    return renderPosition();
}

double AudioPlayer::renderPosition() const {
    if (startPending_) return position_;
    if (direct_) return TransportMath::directPosition(direct_->currentTime(), duration_);
    if (clockRunning_) {
        if (const auto last = node_.lastRenderTime())
            return enginePositionAt(last->hostTime).value_or(position_);
    }
    return position_;
}

// The song's position at an engine host time; the start's target until the start itself.
std::optional<double> AudioPlayer::enginePositionAt(audio::HostTime time) const {
    const auto player = node_.playerTime(audio::AudioTime{time, time, frameRate});
    if (!player) return std::nullopt;
    return TransportMath::enginePosition(static_cast<double>(std::max<std::int64_t>(player->sampleTime, 0)),
                                         player->sampleRate, offset_, duration_);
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

AudioPlayer::FilePlayerRef AudioPlayer::openFilePlayer(const std::filesystem::path& url,
                                                       std::optional<double> knownDuration) {
    auto player = std::make_shared<audio::FilePlayer>(url, filePlayerOutput_, knownDuration);
    // Each handler acts only while its player is the one it concerns (direct or opened ahead).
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
    player->setLengthHandler([self, identity](double seconds) {
        if (self) self->sourceLength(identity, seconds);
    });
    player->setOpenFailedHandler([self, identity](std::exception_ptr error) {
        if (self) self->sourceFailed(identity, error);
    });
    return player;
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

void AudioPlayer::sourceLength(const audio::FilePlayer* player, double seconds) {
    if (direct_.get() != player) return;
    if (!(seconds > 0)) {
        sourceFailed(player, std::make_exception_ptr(QuorvelError("Исходный аудиофайл пуст.")));
        return;
    }
    setDuration(seconds);
}

void AudioPlayer::sourceFailed(const audio::FilePlayer* player, const std::exception_ptr& error) {
    if (primedSource_.get() == player) {
        // Kept, so that loading it fails at once; its output is of no use.
        primedSource_->stop();
        return;
    }
    if (direct_.get() != player) return;
    // The load failed after all: nothing of this song starts.
    generation_ = QUuid::createUuid();
    cancelTasks();
    startPending_ = false;
    direct_->pause();
    setIsPlaying(false);
    if (onSourceFailed) {
        onSourceFailed(error);
    } else {
        reportError(AudioDiagnostics::describe(error, "Чтение исходной песни"));
    }
}

void AudioPlayer::directDecodeError(const audio::FilePlayer* player, const std::exception_ptr& error) {
    const std::string text = error ? AudioDiagnostics::describe(error, "Чтение исходной песни")
                                   : std::string("Ошибка декодирования исходной песни.");
    if (direct_.get() != player) return;
    setIsPlaying(false);
    reportError(text);
}
}  // namespace quorvel
