#include "platform/audio/FilePlayer.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/audio/AudioClock.hpp"
#include "platform/audio/FileDecoder.hpp"
#include "platform/audio/GainRamp.hpp"
#include "platform/audio/ManualOutput.hpp"
#include "platform/audio/NodeState.hpp"
#include "platform/audio/SpscRing.hpp"

namespace quorvel::audio {
namespace {

constexpr std::size_t ringFrames = 1u << 17;
constexpr std::size_t aheadFrames = 1u << 15;
constexpr std::size_t decodeChunk = 4096;
// A pause or a seek that lands while sound plays fades the tail out over this many frames, and
// the sound that follows fades in over as many.
constexpr std::size_t edgeFrames = 64;
constexpr float edgeStep = 1.0f / static_cast<float>(edgeFrames);

// Epoch (high 16 bits) and frames played in it (low 48 bits) in one word.
constexpr std::uint64_t packPlayed(std::uint32_t epoch, std::int64_t frames) {
    return (static_cast<std::uint64_t>(epoch & 0xFFFFu) << 48) |
           (static_cast<std::uint64_t>(frames) & 0xFFFFFFFFFFFFull);
}

}  // namespace

struct FilePlayerCore final : RenderSource {
    std::filesystem::path path;
    OutputFactory makeOutput;
    std::unique_ptr<FileDecoder> decoder;  // decode thread once it runs
    std::int64_t length = 0;
    std::optional<std::string> device;
    std::function<void(bool)> onFinished;
    std::function<void(std::exception_ptr)> onDecodeError;
    // Callbacks go through the application object and check this token, so a handler may even
    // destroy its own player.
    std::shared_ptr<int> alive = std::make_shared<int>(0);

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
    std::atomic<std::uint32_t> errorEpoch{0};
    std::atomic<std::uint64_t> underruns{0};
    std::atomic<std::uint32_t> markerEpoch{0};  // decode thread writes; epoch of the last marker
    std::atomic<std::uint64_t> epochStart{0};   // ring position where that epoch's frames start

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
            [token = std::weak_ptr<int>(alive), fn = std::move(fn)] {
                if (token.lock()) fn();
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
        ramp.update();
        const std::uint32_t current = epoch.load(std::memory_order_acquire);
        const bool wantSound = playing.load(std::memory_order_acquire);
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
            endedEpoch.store(current, std::memory_order_release);
            playing.store(false, std::memory_order_release);
        } else if (dry && started && !starved) {
            // Once per dry spell; waiting for the first frames after a start or seek is latency.
            underruns.fetch_add(1, std::memory_order_relaxed);
        }
        starved = dry && !decodedAll && started;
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
                if (errorEpoch.load(std::memory_order_acquire) != ended) finish(ended, true);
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
        post([this, atEpoch, error] {
            if (epoch.load() != atEpoch || !onDecodeError) return;
            const auto handler = onDecodeError;  // the handler may destroy this player
            handler(error);
        });
    }

    void finish(std::uint32_t atEpoch, bool successfully) {
        post([this, atEpoch, successfully] {
            if (epoch.load() != atEpoch || !onFinished) return;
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

FilePlayer::FilePlayer(std::filesystem::path path, OutputFactory outputs)
    : core_(std::make_unique<FilePlayerCore>()) {
    core_->path = std::move(path);
    core_->makeOutput = std::move(outputs);
    core_->decoder = std::make_unique<FileDecoder>(core_->path);
    core_->length = core_->decoder->lengthFrames();
}

FilePlayer::~FilePlayer() = default;

const std::filesystem::path& FilePlayer::url() const { return core_->path; }

double FilePlayer::duration() const { return static_cast<double>(core_->length) / sampleRate; }

bool FilePlayer::prepareToPlay() {
    core_->startWorker();
    try {
        if (!core_->output) {
            if (!core_->makeOutput) return false;
            core_->output = core_->makeOutput();
            if (!core_->output) return false;
            FilePlayerCore* core = core_.get();
            core_->output->setEventHandler([core](OutputEvent event) {
                if (event != OutputEvent::failed) return;
                const std::uint32_t at = core->epoch.load();
                core->playing.store(false);
                core->finish(at, false);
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

void FilePlayer::stop() {
    core_->playing.store(false, std::memory_order_release);
    if (!core_->output) return;
    core_->output->stop();
    core_->resetRender();
}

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
