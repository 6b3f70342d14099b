// FilePlayer's main thread: the player's API, the decode thread's life, and the output stream's
// (opened on demand, closed once a stop's fade has been heard).

#include "engine/FilePlayer.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <cmath>

#include "engine/FilePlayerCloser.hpp"
#include "engine/FilePlayerCore.hpp"
#include "platform/async/MainThread.hpp"
#include "platform/audio/AudioClock.hpp"

namespace quorvel::audio {
namespace {

// A stopped stream closes once the server has played what it took, and a little more: its account
// of the latency is an estimate.
constexpr std::int64_t heardMargin = 441;  // 10 ms

}  // namespace

// Main thread: the output is stopped first, so no render runs while the rest goes.
FilePlayerCore::~FilePlayerCore() {
    if (output) output->stop();
    output.reset();
    stopWorker();
}

// Any thread.
void FilePlayerCore::post(std::function<void()> fn) {
    QObject* application = QCoreApplication::instance();
    if (!application) return;
    QMetaObject::invokeMethod(
        application,
        [this, token = std::weak_ptr<int>(alive), fn = std::move(fn)] {
            if (token.lock() && !detached) fn();
        },
        Qt::QueuedConnection);
}

// Any thread.
std::int64_t FilePlayerCore::position() const {
    const std::uint32_t current = epoch.load(std::memory_order_acquire);
    const std::int64_t base = seekTarget.load(std::memory_order_acquire);
    const std::uint64_t word = played.load(std::memory_order_acquire);
    const bool sameEpoch = (word >> 48) == (current & 0xFFFFu);
    return base + (sameEpoch ? static_cast<std::int64_t>(word & 0xFFFFFFFFFFFFull) : 0);
}

// Main thread. Before the epoch's first frames were handed over, it is the start frame; then the
// frame of the epoch whose sound is leaving the speaker, never past what was rendered.
std::int64_t FilePlayerCore::heardPosition() const {
    const std::optional<StreamTiming> timing = output ? output->timing() : std::nullopt;
    if (!timing) return position();
    const std::uint32_t current = epoch.load(std::memory_order_acquire);
    const std::int64_t base = seekTarget.load(std::memory_order_acquire);
    const std::uint64_t word = played.load(std::memory_order_acquire);
    const std::optional<filePlayer::Stretch> latest = stretch.read();
    if (!latest || latest->epoch != current || !filePlayer::sameEpoch(word, current)) return base;
    const auto rendered = static_cast<double>(word & 0xFFFFFFFFFFFFull);
    const double heard = latest->frameAt(timing->heardFrame(StreamTiming::Clock::now()));
    return base + static_cast<std::int64_t>(std::floor(std::clamp(heard, 0.0, rendered)));
}

void FilePlayerCore::startWorker() {
    if (worker.joinable()) return;
    quit.store(false, std::memory_order_release);
    worker = std::thread([this] { decodeLoop(); });
}

// Ends the decode thread and closes the file (the render only reads the ring). An opening or a
// count of the file's packets under way ends at its next read of the file.
void FilePlayerCore::stopWorker() {
    quit.store(true, std::memory_order_release);
    opening.request_stop();
    decoderWake.notify();
    if (worker.joinable()) worker.join();
    decoder.reset();
}

// No callback reaches the caller any more.
void FilePlayerCore::detach() {
    detached = true;
    onFinished = nullptr;
    onStartFailed = nullptr;
    onDecodeError = nullptr;
    onLength = nullptr;
    onOpenFailed = nullptr;
}

// Makes the output on first use; false when there is none to make.
bool FilePlayerCore::openOutput() {
    if (output) return true;
    if (!makeOutput) return false;
    output = makeOutput();
    if (!output) return false;
    FilePlayerCore* core = this;
    // Backend thread.
    output->setEventHandler([core](OutputEvent event) {
        if (event != OutputEvent::failed) return;
        // Read before `closingOutput`, which stop() sets before counting the stop: a failure seen
        // after the count is one of a stream fading out, and ends nothing.
        const std::uint32_t play = core->stops.load(std::memory_order_acquire);
        if (core->closingOutput.load(std::memory_order_acquire)) return;
        const std::uint32_t at = core->epoch.load();
        core->playing.store(false);
        if (core->sounded.load()) {
            core->finish(at, play, false);
        } else {
            core->refuseStart(at, play);
        }
    });
    output->setDevice(device);
    return true;
}

bool FilePlayerCore::stopSound() {
    // Events of the output until it closes, and callbacks already on their way, are of this play.
    closingOutput.store(true, std::memory_order_release);
    stops.fetch_add(1, std::memory_order_acq_rel);
    playing.store(false, std::memory_order_seq_cst);
    if (!output) {
        closingOutput.store(false, std::memory_order_relaxed);
        return false;
    }
    if (closing) return true;
    // Sound nobody has heard yet can go at once: closing cuts nothing of what was heard, and a
    // storm of song changes leaves no stream behind for each.
    const Heard heard = soundHeard();
    if (output->isRunning() && heard != Heard::nothing &&
        (mayBeAudible.load(std::memory_order_seq_cst) || heard == Heard::part) &&
        FilePlayerCloser::usable()) {
        // Closing now would cut the sound mid-wave, or drop what the server still buffers of it
        // (up to a whole buffer at full volume, even when the render has gone silent): the render
        // fades out first, and the stream closes once all of it has been heard.
        closing = true;
        const std::uint32_t serial = closeSerial.fetch_add(1, std::memory_order_release) + 1;
        FilePlayerCloser::shared().add(shared_from_this(), serial);
        return true;
    }
    closeOutput();
    return false;
}

void FilePlayerCore::closeOutput() {
    closing = false;
    closingOutput.store(false, std::memory_order_relaxed);
    if (!output) return;
    output->stop();
    resetRender();
}

void FilePlayerCore::resetRender() {
    audible = false;
    edge = 1.0f;
    tailLength = tailDone = 0;
    mayBeAudible.store(false, std::memory_order_relaxed);
    soundStart.store(-1, std::memory_order_relaxed);
    soundEnd.store(0, std::memory_order_relaxed);
}

bool FilePlayerCore::quietSince(std::uint32_t serial) const {
    return static_cast<std::int32_t>(quietSerial.load(std::memory_order_acquire) - serial) >= 0;
}

FilePlayerCore::Heard FilePlayerCore::soundHeard() const {
    const std::int64_t end = soundEnd.load(std::memory_order_acquire);
    const std::int64_t start = soundStart.load(std::memory_order_acquire);
    if (end <= 0 || start < 0) return Heard::all;
    const std::optional<StreamTiming> timing = output ? output->timing() : std::nullopt;
    if (!timing) return Heard::all;
    const double heard = timing->heardFrame(StreamTiming::Clock::now());
    if (heard >= static_cast<double>(end + heardMargin)) return Heard::all;
    if (heard < static_cast<double>(start - heardMargin)) return Heard::nothing;
    return Heard::part;
}

FilePlayer::FilePlayer(std::filesystem::path path, OutputFactory outputs, std::optional<double> knownDuration)
    : core_(std::make_shared<FilePlayerCore>()) {
    QUORVEL_ASSERT_MAIN_THREAD();
    core_->path = std::move(path);
    core_->makeOutput = std::move(outputs);
    if (knownDuration && std::isfinite(*knownDuration) && *knownDuration > 0) {
        core_->expectedLength = std::llround(std::min(*knownDuration, 1e9) * frameRate);
        core_->length.store(*core_->expectedLength, std::memory_order_relaxed);
    }
    // The decode thread opens the file.
    core_->startWorker();
}

FilePlayer::~FilePlayer() {
    QUORVEL_ASSERT_MAIN_THREAD();
    core_->detach();
    // The output may outlive this player in the closer, fading out; the file closes now.
    core_->stopSound();
    core_->stopWorker();
}

const std::filesystem::path& FilePlayer::url() const { return core_->path; }

double FilePlayer::duration() const {
    return static_cast<double>(core_->length.load(std::memory_order_acquire)) / frameRate;
}

bool FilePlayer::isOpen() const { return core_->opened.load(std::memory_order_acquire); }

std::exception_ptr FilePlayer::openError() const {
    return core_->unplayable.load(std::memory_order_acquire) ? core_->openFailure : nullptr;
}

bool FilePlayer::prepareToPlay() {
    QUORVEL_ASSERT_MAIN_THREAD();
    core_->startWorker();
    // Played again while a stop still fades out: the stream keeps running and fades back in.
    core_->closing = false;
    core_->closingOutput.store(false, std::memory_order_relaxed);
    try {
        if (!core_->openOutput()) return false;
        if (!core_->output->isRunning()) {
            // The output counts its frames from its start; nothing renders until then.
            core_->streamFrames = 0;
            core_->continuous = false;
            core_->output->start(*core_);
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool FilePlayer::play() {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (!prepareToPlay()) return false;
    if (core_->position() >= core_->length.load(std::memory_order_acquire)) {
        // At the end there is nothing to play; the host's player finishes at once.
        setCurrentTime(0);
    }
    core_->sounded.store(false, std::memory_order_relaxed);
    core_->playing.store(true, std::memory_order_release);
    core_->decoderWake.notify();
    return true;
}

void FilePlayer::pause() {
    QUORVEL_ASSERT_MAIN_THREAD();
    core_->playing.store(false, std::memory_order_release);
}

void FilePlayer::stop() {
    QUORVEL_ASSERT_MAIN_THREAD();
    core_->stopSound();
}

bool FilePlayer::isPlaying() const { return core_->playing.load(std::memory_order_acquire); }

double FilePlayer::currentTime() const {
    return static_cast<double>(std::min(core_->position(), core_->length.load(std::memory_order_acquire))) /
           frameRate;
}

double FilePlayer::heardTime() const {
    QUORVEL_ASSERT_MAIN_THREAD();
    return static_cast<double>(
               std::min(core_->heardPosition(), core_->length.load(std::memory_order_acquire))) /
           frameRate;
}

void FilePlayer::setCurrentTime(double seconds) {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (!std::isfinite(seconds)) seconds = 0;
    const auto frame = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::llround(seconds * frameRate)),
                                                0, core_->length.load(std::memory_order_acquire));
    core_->seekTarget.store(frame, std::memory_order_release);
    core_->epoch.fetch_add(1, std::memory_order_acq_rel);
    core_->decoderWake.notify();
}

float FilePlayer::volume() const { return core_->volume.target(); }

void FilePlayer::setVolume(float volume, double fadeDuration) {
    QUORVEL_ASSERT_MAIN_THREAD();
    const double frames = std::isfinite(fadeDuration) && fadeDuration > 0 ? fadeDuration * frameRate : 0;
    core_->volume.set(volume, std::max<std::uint32_t>(GainControl::defaultRampFrames,
                                                      static_cast<std::uint32_t>(std::min(frames, 1e9))));
}

std::optional<std::string> FilePlayer::currentDevice() const { return core_->device; }

void FilePlayer::setCurrentDevice(std::optional<std::string> uid) {
    QUORVEL_ASSERT_MAIN_THREAD();
    core_->device = std::move(uid);
    if (!core_->output) return;
    try {
        core_->output->setDevice(core_->device);
    } catch (const std::exception&) {
        // The device is gone: keep sounding on the default one.
        try {
            core_->output->setDevice(std::nullopt);
        } catch (const std::exception&) {
        }
    }
}

void FilePlayer::setFinishedHandler(std::function<void(bool)> handler) {
    QUORVEL_ASSERT_MAIN_THREAD();
    core_->onFinished = std::move(handler);
}

void FilePlayer::setStartFailedHandler(std::function<void()> handler) {
    QUORVEL_ASSERT_MAIN_THREAD();
    core_->onStartFailed = std::move(handler);
}

void FilePlayer::setDecodeErrorHandler(std::function<void(std::exception_ptr)> handler) {
    QUORVEL_ASSERT_MAIN_THREAD();
    core_->onDecodeError = std::move(handler);
}

void FilePlayer::setLengthHandler(std::function<void(double)> handler) {
    QUORVEL_ASSERT_MAIN_THREAD();
    core_->onLength = std::move(handler);
}

void FilePlayer::setOpenFailedHandler(std::function<void(std::exception_ptr)> handler) {
    QUORVEL_ASSERT_MAIN_THREAD();
    core_->onOpenFailed = std::move(handler);
}

std::uint64_t FilePlayer::underruns() const { return core_->underruns.load(std::memory_order_relaxed); }

OutputBackend* FilePlayer::output() { return core_->output.get(); }

}  // namespace quorvel::audio
