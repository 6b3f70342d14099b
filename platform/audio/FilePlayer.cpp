#include "platform/audio/FilePlayer.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/AudioClock.hpp"
#include "platform/audio/GainRamp.hpp"
#include "platform/audio/ManualOutput.hpp"
#include "platform/audio/NodeState.hpp"
#include "platform/audio/SpscRing.hpp"
#include "platform/audio/ThreadPriority.hpp"
#include "platform/media/SongReader.hpp"

namespace quorvel::audio {
namespace {

constexpr std::size_t ringFrames = 1u << 17;
constexpr std::size_t aheadFrames = 1u << 15;
constexpr std::size_t decodeChunk = 4096;
// A pause or a seek that lands while sound plays fades the tail out over this many frames, and
// the sound that follows fades in over as many.
constexpr std::size_t edgeFrames = 64;
constexpr float edgeStep = 1.0f / static_cast<float>(edgeFrames);

// A stopped stream closes once its fade is rendered and the audio the server still buffers has
// played. Backends that do not know their latency are assumed to buffer at most this much.
constexpr auto assumedLatency = std::chrono::milliseconds(60);
constexpr auto latencyMargin = std::chrono::milliseconds(10);
// A stream whose render stalls (nothing pulls, so nothing more is heard) closes after this.
constexpr auto closeAnyway = std::chrono::milliseconds(500);
constexpr auto closePoll = std::chrono::milliseconds(5);

// Epoch (high 16 bits) and frames played in it (low 48 bits) in one word.
constexpr std::uint64_t packPlayed(std::uint32_t epoch, std::int64_t frames) {
    return (static_cast<std::uint64_t>(epoch & 0xFFFFu) << 48) |
           (static_cast<std::uint64_t>(frames) & 0xFFFFFFFFFFFFull);
}

}  // namespace

struct FilePlayerCore final : RenderSource, std::enable_shared_from_this<FilePlayerCore> {
    std::filesystem::path path;
    OutputFactory makeOutput;
    std::unique_ptr<media::SongReader> decoder;  // decode thread once it runs
    std::int64_t length = 0;
    std::optional<std::string> device;
    std::function<void(bool)> onFinished;
    std::function<void(std::exception_ptr)> onDecodeError;
    // Callbacks go through the application object and check this token, so a handler may even
    // destroy its own player.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    bool detached = false;  // the FilePlayer is gone; its output may still be closing
    bool closing = false;   // a stop waits for its fade to be heard before the output closes

    // Shared with the render and decode threads.
    SpscFrameRing ring{ringFrames};
    SpscQueue<EpochMarker, 64> markers;
    GainControl volume{1.0f};
    std::atomic<bool> playing{false};
    std::atomic<std::uint32_t> epoch{1};
    std::atomic<std::int64_t> seekTarget{0};  // first frame of the current epoch
    std::atomic<std::uint64_t> played{packPlayed(1, 0)};
    std::atomic<std::uint32_t> decodedEndEpoch{0};  // the decoder reached the end in this epoch
    std::atomic<std::uint32_t> endedEpoch{0};       // the render thread played it all in this epoch
    std::atomic<std::uint32_t> endedPlay{0};        // `stops` when it did
    std::atomic<std::uint32_t> errorEpoch{0};
    std::atomic<std::uint64_t> underruns{0};
    std::atomic<std::uint32_t> markerEpoch{0};  // decode thread writes; epoch of the last marker
    std::atomic<std::uint64_t> epochStart{0};   // ring position where that epoch's frames start
    std::atomic<std::uint32_t> stops{0};        // callbacks of a play end with its stop()
    std::atomic<bool> closingOutput{false};     // from stop() until the output closes or plays again
    // A stop that must fade first takes the next serial; the render reports the serial it saw
    // once a block that knew of it ended in silence.
    std::atomic<std::uint32_t> closeSerial{0};
    std::atomic<std::uint32_t> quietSerial{0};
    // The render may be producing sound: set on entering every block, cleared by a block that
    // ended silent with no tail left to play.
    std::atomic<bool> mayBeAudible{false};

    // Render thread only.
    GainRamp ramp{volume};
    std::uint32_t renderEpoch = 1;
    std::uint32_t ringEpoch = 0;
    std::int64_t renderPlayed = 0;
    bool starved = false;
    bool audible = false;  // the last block ended on sound
    float edge = 1.0f;     // de-click envelope: falls over a tail, rises when sound follows it
    std::array<float, edgeFrames * 2> tail{};
    std::size_t tailLength = 0;
    std::size_t tailDone = 0;

    // Decode thread.
    std::thread worker;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable progressed;
    bool poked = false;
    bool quit = false;
    std::uint32_t reportedEnd = 0;
    std::unique_ptr<OutputBackend> output;  // destroyed before the decode thread stops

    ~FilePlayerCore() override {
        if (output) output->stop();
        output.reset();
        {
            std::lock_guard lock(mutex);
            quit = true;
        }
        wake.notify_all();
        if (worker.joinable()) worker.join();
    }

    void post(std::function<void()> fn) {
        QObject* application = QCoreApplication::instance();
        if (!application) return;
        QMetaObject::invokeMethod(
            application,
            [this, token = std::weak_ptr<int>(alive), fn = std::move(fn)] {
                if (token.lock() && !detached) fn();
            },
            Qt::QueuedConnection);
    }

    void poke() {
        {
            std::lock_guard lock(mutex);
            poked = true;
        }
        wake.notify_all();
    }

    // Render thread.
    void render(float* out, std::size_t frames) noexcept override {
        // Marked before reading `playing`, so a stop() that finds this clear knows no block is
        // about to play more sound (stop stores `playing`, then reads this).
        mayBeAudible.store(true, std::memory_order_seq_cst);
        const std::uint32_t closeAsked = closeSerial.load(std::memory_order_acquire);
        const std::uint32_t play = stops.load(std::memory_order_acquire);
        ramp.update();
        const std::uint32_t current = epoch.load(std::memory_order_acquire);
        const bool wantSound = playing.load(std::memory_order_seq_cst);
        if (current != renderEpoch) {
            // A seek: what the old position would have played next fades out first.
            if (audible) captureTail(renderEpoch);
            renderEpoch = current;
            renderPlayed = 0;
            starved = false;
        }
        // Read before the ring: when the decoder had reached the end, every frame it wrote is
        // visible below, so running short then really is the end (not a tail still arriving).
        const bool decodedAll = decodedEndEpoch.load(std::memory_order_acquire) == current;
        dropStale(current);
        // A pause: the frames at the position sound once more, fading, and stay in the ring so a
        // resume starts from the paused frame.
        if (!wantSound && audible) captureTail(current);
        const std::size_t faded = playTail(out, frames);

        std::size_t got = 0;
        if (wantSound && tailDone == tailLength && ringEpoch == current) {
            got = ring.read(out + faded * 2, std::min(frames - faded, readableInEpoch()));
        }
        for (std::size_t i = faded; i < faded + got; ++i) {
            if (edge < 1.0f) edge = std::min(1.0f, edge + edgeStep);
            const float g = ramp.next() * edge;
            out[2 * i] *= g;
            out[2 * i + 1] *= g;
        }
        std::fill(out + (faded + got) * 2, out + frames * 2, 0.0f);
        audible = got > 0 && faded + got == frames && ramp.current() * edge > 0.0f;

        const bool started = renderPlayed > 0;
        renderPlayed += static_cast<std::int64_t>(got);
        played.store(packPlayed(current, renderPlayed), std::memory_order_release);
        const bool dry = wantSound && got < frames - faded;
        if (dry && decodedAll) {
            endedPlay.store(play, std::memory_order_relaxed);
            endedEpoch.store(current, std::memory_order_release);
            playing.store(false, std::memory_order_release);
        } else if (dry && started && !starved) {
            // Once per dry spell; waiting for the first frames after a start or seek is latency.
            underruns.fetch_add(1, std::memory_order_relaxed);
        }
        starved = dry && !decodedAll && started;
        const bool sounding = audible || tailDone < tailLength;
        if (!wantSound && !sounding) quietSerial.store(closeAsked, std::memory_order_release);
        mayBeAudible.store(sounding, std::memory_order_release);
    }

    // Render thread: frames at the read position that belong to the ring's current epoch.
    std::size_t readableInEpoch() const noexcept {
        std::size_t readable = ring.readable();
        if (const EpochMarker* next = markers.peek()) {
            readable = std::min<std::size_t>(readable, next->position - ring.readPosition());
        }
        return readable;
    }

    // Render thread: drops frames decoded for an older position.
    void dropStale(std::uint32_t current) noexcept {
        for (;;) {
            const std::uint64_t readPos = ring.readPosition();
            while (const EpochMarker* marker = markers.peek()) {
                if (marker->position > readPos) break;
                ringEpoch = marker->epoch;
                markers.pop();
            }
            if (ringEpoch >= current) return;
            const std::size_t stale = readableInEpoch();
            if (stale == 0) return;
            ring.discard(stale);
        }
    }

    // Render thread: copies the next frames of epoch `of` (they stay in the ring) for playTail
    // to fade out.
    void captureTail(std::uint32_t of) noexcept {
        audible = false;
        dropStale(of);
        const auto wanted = static_cast<std::size_t>(std::ceil(edge * static_cast<float>(edgeFrames)));
        tailLength = ringEpoch == of ? ring.peek(tail.data(), std::min(wanted, readableInEpoch())) : 0;
        tailDone = 0;
        if (tailLength == 0) edge = 0.0f;
    }

    // Render thread: the fading tail at the start of the block; returns the frames written.
    std::size_t playTail(float* out, std::size_t frames) noexcept {
        const std::size_t count = std::min(frames, tailLength - tailDone);
        for (std::size_t i = 0; i < count; ++i, ++tailDone) {
            edge = std::max(0.0f, edge - edgeStep);
            const float g = ramp.next() * edge;
            out[2 * i] = tail[2 * tailDone] * g;
            out[2 * i + 1] = tail[2 * tailDone + 1] * g;
        }
        if (tailLength > 0 && tailDone == tailLength) {
            // Short of frames the tail may end early; what follows fades in from silence.
            edge = 0.0f;
            tailLength = tailDone = 0;
        }
        return count;
    }

    // Main thread, while the output is stopped (render() is not called): a new stream starts
    // from a clean state.
    void resetRender() {
        audible = false;
        edge = 1.0f;
        tailLength = tailDone = 0;
        mayBeAudible.store(false, std::memory_order_relaxed);
    }

    // Main thread. Silences the player; true when its output keeps running until the fade out
    // has been heard (a closer finishes it later), false when the output is closed now.
    bool stopSound();

    // Main thread: closes the output now.
    void closeOutput() {
        closing = false;
        closingOutput.store(false, std::memory_order_relaxed);
        if (!output) return;
        output->stop();
        resetRender();
    }

    bool quietSince(std::uint32_t serial) const {
        return static_cast<std::int32_t>(quietSerial.load(std::memory_order_acquire) - serial) >= 0;
    }

    // How long the output still sounds after its last rendered frame.
    std::chrono::steady_clock::duration drainTime() const {
        if (!output || dynamic_cast<ManualOutput*>(output.get())) return {};
        const std::int64_t latency = output->latencyFrames();
        if (latency <= 0) return assumedLatency;
        return std::chrono::microseconds(latency * 1'000'000 / static_cast<std::int64_t>(sampleRate)) +
               latencyMargin;
    }

    // Main thread: no callback reaches the caller any more.
    void detach() {
        detached = true;
        onFinished = nullptr;
        onDecodeError = nullptr;
    }

    // Main thread: ends the decode thread and closes the file (the render only reads the ring).
    void stopWorker() {
        {
            std::lock_guard lock(mutex);
            quit = true;
        }
        wake.notify_all();
        if (worker.joinable()) worker.join();
        decoder.reset();
    }

    std::int64_t position() const {
        const std::uint32_t current = epoch.load(std::memory_order_acquire);
        const std::int64_t base = seekTarget.load(std::memory_order_acquire);
        const std::uint64_t word = played.load(std::memory_order_acquire);
        const bool sameEpoch = (word >> 48) == (current & 0xFFFFu);
        return base + (sameEpoch ? static_cast<std::int64_t>(word & 0xFFFFFFFFFFFFull) : 0);
    }

    void startWorker() {
        if (worker.joinable()) return;
        worker = std::thread([this] { decodeLoop(); });
    }

    void decodeLoop() {
        nameThread("quorvel-decode");
        raiseThreadPriority(ThreadRole::readAhead);
        std::uint32_t decoderEpoch = 1;
        bool atEnd = false;
        std::vector<float> chunk;
        chunk.reserve(decodeChunk * 2);
        std::unique_lock lock(mutex);
        while (!quit) {
            poked = false;
            lock.unlock();
            const std::uint32_t current = epoch.load(std::memory_order_acquire);
            if (current != decoderEpoch) {
                decoderEpoch = current;
                atEnd = false;
                try {
                    decoder->seek(seekTarget.load(std::memory_order_acquire));
                } catch (...) {
                    atEnd = true;
                    reportError(current, std::current_exception());
                }
            }
            bool wrote = false;
            std::uint64_t ahead = 0;
            if (markerEpoch.load() == current) {
                const std::uint64_t from = std::max(ring.readPosition(), epochStart.load());
                ahead = ring.writePosition() > from ? ring.writePosition() - from : 0;
            }
            // The epoch's marker goes in before anything is decoded: with the marker queue full
            // (many seeks while nothing renders) the decoder waits instead of losing a chunk.
            if (!atEnd && markerEpoch.load() != current &&
                markers.push(EpochMarker{ring.writePosition(), current})) {
                epochStart.store(ring.writePosition(), std::memory_order_release);
                markerEpoch.store(current, std::memory_order_release);
            }
            if (!atEnd && markerEpoch.load() == current && ahead < aheadFrames &&
                ring.writable() >= decodeChunk) {
                chunk.clear();
                std::size_t got = 0;
                try {
                    got = decoder->read(chunk, decodeChunk);
                } catch (...) {
                    reportError(current, std::current_exception());
                }
                if (got > 0) {
                    ring.write(chunk.data(), got);
                    wrote = true;
                }
                if (got == 0) {
                    atEnd = true;
                    decodedEndEpoch.store(current, std::memory_order_release);
                }
            }
            const std::uint32_t ended = endedEpoch.load(std::memory_order_acquire);
            if (ended != 0 && ended != reportedEnd) {
                reportedEnd = ended;
                if (errorEpoch.load(std::memory_order_acquire) != ended) {
                    finish(ended, endedPlay.load(std::memory_order_relaxed), true);
                }
            }
            lock.lock();
            progressed.notify_all();
            if (wrote || poked || quit) continue;
            // While playing, poll for the render thread's progress and its end (it cannot wake
            // anyone); paused or stopped, mostly sleep until the main thread asks for something.
            const bool active = playing.load(std::memory_order_acquire) ||
                                endedEpoch.load(std::memory_order_acquire) != reportedEnd;
            wake.wait_for(lock, std::chrono::milliseconds(active ? 5 : 250),
                          [this] { return poked || quit; });
        }
    }

    void reportError(std::uint32_t atEpoch, std::exception_ptr error) {
        errorEpoch.store(atEpoch, std::memory_order_release);
        decodedEndEpoch.store(atEpoch, std::memory_order_release);
        post([this, atEpoch, error, play = stops.load(std::memory_order_acquire)] {
            if (epoch.load() != atEpoch || stops.load() != play || !onDecodeError) return;
            const auto handler = onDecodeError;  // the handler may destroy this player
            handler(error);
        });
    }

    // `play`: the value of `stops` when the end or failure happened.
    void finish(std::uint32_t atEpoch, std::uint32_t play, bool successfully) {
        post([this, atEpoch, successfully, play] {
            if (epoch.load() != atEpoch || stops.load() != play || !onFinished) return;
            const auto handler = onFinished;  // the handler may destroy this player
            handler(successfully);
        });
    }

    // Main thread (tests): until `frames` frames of the current position are decoded ahead.
    void waitDecoded(std::size_t frames) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        std::unique_lock lock(mutex);
        for (;;) {
            const std::uint32_t current = epoch.load(std::memory_order_acquire);
            // With the marker queue full, nothing is decoded until the render thread drains it.
            bool ready = decodedEndEpoch.load(std::memory_order_acquire) == current ||
                         ring.writable() < decodeChunk || !worker.joinable() ||
                         (markerEpoch.load(std::memory_order_acquire) != current && markers.full());
            if (!ready && markerEpoch.load(std::memory_order_acquire) == current) {
                const std::uint64_t from =
                    std::max(ring.readPosition(), epochStart.load(std::memory_order_acquire));
                const std::uint64_t to = ring.writePosition();
                ready = to > from && to - from >= std::min(frames, aheadFrames);
            }
            if (ready) return;
            poked = true;
            wake.notify_all();
            if (progressed.wait_until(lock, deadline) == std::cv_status::timeout) return;
        }
    }
};

namespace {

// Owns the outputs of stopped players until their fade out has been heard, polling from the
// main thread's event loop. Whatever is left closes when the application object goes away.
class Closer {
public:
    static Closer& shared() {
        static Closer closer;
        return closer;
    }

    // Closing later needs the application's event loop, on its thread.
    static bool usable() {
        const QCoreApplication* application = QCoreApplication::instance();
        return application && QThread::currentThread() == application->thread();
    }

    void add(std::shared_ptr<FilePlayerCore> core, std::uint32_t serial) {
        pending_.push_back(
            Pending{std::move(core), serial, std::chrono::steady_clock::now(), std::nullopt, {}});
        if (!hooked_) {
            hooked_ = true;
            qAddPostRoutine([] { shared().flush(); });
        }
        schedule();
    }

    ~Closer() { flush(); }

private:
    struct Pending {
        std::shared_ptr<FilePlayerCore> core;
        std::uint32_t serial;
        std::chrono::steady_clock::time_point asked;
        std::optional<std::chrono::steady_clock::time_point> quietAt;
        std::chrono::steady_clock::duration drain;
    };

    void schedule() {
        if (polling_ || pending_.empty() || !QCoreApplication::instance()) return;
        polling_ = true;
        QTimer::singleShot(closePoll, QCoreApplication::instance(), [] { shared().poll(); });
    }

    void poll() {
        polling_ = false;
        const auto now = std::chrono::steady_clock::now();
        auto list = std::exchange(pending_, {});
        for (auto& entry : list) {
            FilePlayerCore& core = *entry.core;
            // Played again (or stopped anew) before the output closed: this close is void.
            if (!core.closing || core.closeSerial.load(std::memory_order_relaxed) != entry.serial) continue;
            if (!entry.quietAt && core.quietSince(entry.serial)) {
                entry.quietAt = now;
                entry.drain = core.drainTime();
            }
            if ((entry.quietAt && now >= *entry.quietAt + entry.drain) || now >= entry.asked + closeAnyway) {
                core.closeOutput();
            } else {
                pending_.push_back(std::move(entry));
            }
        }
        list.clear();  // players already destroyed end here, on the main thread
        schedule();
    }

    void flush() {
        hooked_ = false;
        polling_ = false;
        auto list = std::exchange(pending_, {});
        for (auto& entry : list) {
            if (entry.core->closing && entry.core->closeSerial.load() == entry.serial)
                entry.core->closeOutput();
        }
    }

    std::vector<Pending> pending_;
    bool hooked_ = false;
    bool polling_ = false;
};

}  // namespace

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
    if (output->isRunning() && mayBeAudible.load(std::memory_order_seq_cst) && Closer::usable()) {
        // Closing now would cut the sound mid-wave and drop what the server buffered at full
        // volume: the render fades it out first.
        closing = true;
        const std::uint32_t serial = closeSerial.fetch_add(1, std::memory_order_release) + 1;
        Closer::shared().add(shared_from_this(), serial);
        return true;
    }
    closeOutput();
    return false;
}

FilePlayer::FilePlayer(std::filesystem::path path, OutputFactory outputs)
    : core_(std::make_shared<FilePlayerCore>()) {
    core_->path = std::move(path);
    core_->makeOutput = std::move(outputs);
    core_->decoder = std::make_unique<media::SongReader>(core_->path);
    core_->length = core_->decoder->lengthFrames();
}

FilePlayer::~FilePlayer() {
    core_->detach();
    // The output may outlive this player in the closer, fading out; the file closes now.
    core_->stopSound();
    core_->stopWorker();
}

const std::filesystem::path& FilePlayer::url() const { return core_->path; }

double FilePlayer::duration() const { return static_cast<double>(core_->length) / sampleRate; }

bool FilePlayer::prepareToPlay() {
    core_->startWorker();
    // Played again while a stop still fades out: the stream keeps running and fades back in.
    core_->closing = false;
    core_->closingOutput.store(false, std::memory_order_relaxed);
    try {
        if (!core_->output) {
            if (!core_->makeOutput) return false;
            core_->output = core_->makeOutput();
            if (!core_->output) return false;
            FilePlayerCore* core = core_.get();
            core_->output->setEventHandler([core](OutputEvent event) {
                if (event != OutputEvent::failed) return;
                // Read before `closingOutput`, which stop() sets before counting the stop: a
                // failure seen after the count is one of a stream fading out, and ends nothing.
                const std::uint32_t play = core->stops.load(std::memory_order_acquire);
                if (core->closingOutput.load(std::memory_order_acquire)) return;
                const std::uint32_t at = core->epoch.load();
                core->playing.store(false);
                core->finish(at, play, false);
            });
            if (auto* manual = dynamic_cast<ManualOutput*>(core_->output.get())) {
                manual->setReadyWait([core](std::size_t frames) { core->waitDecoded(frames); });
            }
            core_->output->setDevice(core_->device);
        }
        if (!core_->output->isRunning()) core_->output->start(*core_);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool FilePlayer::play() {
    if (!prepareToPlay()) return false;
    if (core_->position() >= core_->length) {
        // At the end there is nothing to play; the host's player finishes at once.
        setCurrentTime(0);
    }
    core_->playing.store(true, std::memory_order_release);
    core_->poke();
    return true;
}

void FilePlayer::pause() { core_->playing.store(false, std::memory_order_release); }

void FilePlayer::stop() { core_->stopSound(); }

bool FilePlayer::isPlaying() const { return core_->playing.load(std::memory_order_acquire); }

double FilePlayer::currentTime() const {
    return static_cast<double>(std::min(core_->position(), core_->length)) / sampleRate;
}

void FilePlayer::setCurrentTime(double seconds) {
    if (!std::isfinite(seconds)) seconds = 0;
    const auto frame = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::llround(seconds * sampleRate)),
                                                0, core_->length);
    core_->seekTarget.store(frame, std::memory_order_release);
    core_->epoch.fetch_add(1, std::memory_order_acq_rel);
    core_->poke();
}

float FilePlayer::volume() const { return core_->volume.target(); }

void FilePlayer::setVolume(float volume, double fadeDuration) {
    const double frames = std::isfinite(fadeDuration) && fadeDuration > 0 ? fadeDuration * sampleRate : 0;
    core_->volume.set(volume, std::max<std::uint32_t>(GainControl::defaultRampFrames,
                                                      static_cast<std::uint32_t>(std::min(frames, 1e9))));
}

std::optional<std::string> FilePlayer::currentDevice() const { return core_->device; }

void FilePlayer::setCurrentDevice(std::optional<std::string> uid) {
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
    core_->onFinished = std::move(handler);
}

void FilePlayer::setDecodeErrorHandler(std::function<void(std::exception_ptr)> handler) {
    core_->onDecodeError = std::move(handler);
}

std::uint64_t FilePlayer::underruns() const { return core_->underruns.load(std::memory_order_relaxed); }

OutputBackend* FilePlayer::output() { return core_->output.get(); }

void FilePlayer::waitUntilDecodedAhead(std::size_t frames) { core_->waitDecoded(frames); }

}  // namespace quorvel::audio
