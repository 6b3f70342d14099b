#pragma once

// Internal to FilePlayer: the state its three threads share, grouped by who may touch what.
//   main thread   FilePlayer.cpp, FilePlayerCloser.cpp: the player's API, the output's life
//   decode thread FilePlayerDecode.cpp: decodes ahead into the ring, reports the end and errors
//   render thread FilePlayerRender.cpp: the output's callback; reads the ring, never waits

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "engine/EpochRing.hpp"
#include "engine/GainRamp.hpp"
#include "engine/WakeSignal.hpp"
#include "platform/audio/OutputBackend.hpp"
#include "platform/media/SongReader.hpp"

namespace quorvel::audio {

namespace filePlayer {

inline constexpr std::size_t ringFrames = 1u << 17;             // ~3 s
inline constexpr std::size_t aheadFrames = 1u << 15;            // decoded ahead: ~0.75 s
inline constexpr std::size_t lowWaterFrames = aheadFrames / 2;  // the render wakes the decoder below this
inline constexpr std::size_t decodeChunk = 4096;
// A pause or a seek that lands while sound plays fades the tail out over this many frames, and
// the sound that follows fades in over as many.
inline constexpr std::size_t edgeFrames = 64;

// Epoch (high 16 bits) and frames played in it (low 48 bits) in one word.
constexpr std::uint64_t packPlayed(std::uint32_t epoch, std::int64_t frames) {
    return (static_cast<std::uint64_t>(epoch & 0xFFFFu) << 48) |
           (static_cast<std::uint64_t>(frames) & 0xFFFFFFFFFFFFull);
}
constexpr bool sameEpoch(std::uint64_t word, std::uint32_t epoch) {
    return (word >> 48) == (epoch & 0xFFFFu);
}

// The latest unbroken stretch of the song's frames in the output stream: frame `song` of epoch
// `epoch` (counted from its seek target) was handed to the output as its frame `start` (counted
// since the output's start), and the frames after it followed without a gap. The epoch's
// previous stretch ended at stream frame `gapStart`; the song stood still from there to `start`.
struct Stretch {
    std::uint32_t epoch = 0;
    std::int64_t start = 0;
    std::int64_t song = 0;
    std::int64_t gapStart = 0;

    // The epoch's frame heard at stream frame `heard`: negative before the epoch's first frame.
    double frameAt(double heard) const {
        const auto from = static_cast<double>(start);
        if (heard >= from) return static_cast<double>(song) + (heard - from);
        return static_cast<double>(song) - std::max(0.0, static_cast<double>(gapStart) - heard);
    }
};

// A Stretch written by the render thread (which never waits) and read by the main thread.
class StretchCell {
public:
    void write(const Stretch& value) noexcept {
        const std::uint32_t seq = seq_.load(std::memory_order_relaxed);
        seq_.store(seq + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        epoch_.store(value.epoch, std::memory_order_relaxed);
        start_.store(value.start, std::memory_order_relaxed);
        song_.store(value.song, std::memory_order_relaxed);
        gapStart_.store(value.gapStart, std::memory_order_relaxed);
        seq_.store(seq + 2, std::memory_order_release);
    }
    // None while the writer kept changing it.
    std::optional<Stretch> read() const noexcept {
        for (int attempt = 0; attempt < 64; ++attempt) {
            const std::uint32_t before = seq_.load(std::memory_order_acquire);
            if (before & 1u) continue;
            const Stretch value{epoch_.load(std::memory_order_relaxed),
                                start_.load(std::memory_order_relaxed), song_.load(std::memory_order_relaxed),
                                gapStart_.load(std::memory_order_relaxed)};
            std::atomic_thread_fence(std::memory_order_acquire);
            if (seq_.load(std::memory_order_relaxed) == before) return value;
        }
        return std::nullopt;
    }

private:
    std::atomic<std::uint32_t> seq_{0};
    std::atomic<std::uint32_t> epoch_{0};
    std::atomic<std::int64_t> start_{0};
    std::atomic<std::int64_t> song_{0};
    std::atomic<std::int64_t> gapStart_{0};
};

}  // namespace filePlayer

struct FilePlayerCore final : RenderSource, std::enable_shared_from_this<FilePlayerCore> {
    ~FilePlayerCore() override;

    // Immutable after construction.
    std::filesystem::path path;
    OutputFactory makeOutput;
    std::optional<std::int64_t> expectedLength;  // known before the file opens

    // Main thread only.
    std::optional<std::string> device;
    std::function<void(bool)> onFinished;
    std::function<void()> onStartFailed;
    std::function<void(std::exception_ptr)> onDecodeError;
    std::function<void(double)> onLength;
    std::function<void(std::exception_ptr)> onOpenFailed;
    // Callbacks go through the application object and check this token, so a handler may even
    // destroy its own player.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    bool detached = false;                  // the FilePlayer is gone; its output may still be closing
    bool closing = false;                   // a stop waits for its fade to be heard before the output closes
    std::unique_ptr<OutputBackend> output;  // destroyed before the decode thread stops
    std::thread worker;

    // Thread-safe atomics, shared by all three threads.
    std::atomic<std::int64_t> length{0};  // the decode thread learns it, the main thread reads it
    std::atomic<bool> opened{false};
    std::atomic<bool> unplayable{false};     // the file did not open; `openFailure` says why
    std::exception_ptr openFailure;          // written by the decode thread before `unplayable`
    std::stop_source opening;                // ends an opening under way when the player goes
    EpochRing ring{filePlayer::ringFrames};  // decode thread writes, render thread reads
    GainControl volume{1.0f};
    std::atomic<bool> playing{false};
    std::atomic<std::uint32_t> epoch{1};      // raised by every seek
    std::atomic<std::int64_t> seekTarget{0};  // first frame of the current epoch
    std::atomic<std::uint64_t> played{filePlayer::packPlayed(1, 0)};
    // Where the song's frames went in the output stream, renewed at every gap (a start, a seek,
    // a resume, after a dry spell); heardPosition() maps what the output plays back through it.
    filePlayer::StretchCell stretch;
    std::atomic<std::uint32_t> decodedEndEpoch{0};  // the decoder reached the end in this epoch
    std::atomic<std::uint32_t> endedEpoch{0};       // the render thread played it all in this epoch
    std::atomic<std::uint32_t> endedPlay{0};        // `stops` when it did
    std::atomic<std::uint32_t> errorEpoch{0};
    std::atomic<std::uint64_t> underruns{0};
    std::atomic<std::uint32_t> stops{0};     // callbacks of a play end with its stop()
    std::atomic<bool> closingOutput{false};  // from stop() until the output closes or plays again
    std::atomic<bool> sounded{false};        // the render played frames since the last play()
    // A stop that must fade first takes the next serial; the render reports the serial it saw
    // once a block that knew of it ended in silence.
    std::atomic<std::uint32_t> closeSerial{0};
    std::atomic<std::uint32_t> quietSerial{0};
    // The render may be producing sound: set on entering every block, cleared by a block that
    // ended silent with no tail left to play.
    std::atomic<bool> mayBeAudible{false};
    // Stream frames (counted like streamFrames) of the first frame that may carry sound (-1:
    // none yet) and after the latest one: the output sounds until it has played up to soundEnd,
    // however silent the render is by now, and nothing of it was heard before soundStart.
    std::atomic<std::int64_t> soundStart{-1};
    std::atomic<std::int64_t> soundEnd{0};
    std::atomic<bool> quit{false};
    // Wakes the decode thread: the main thread after a change, the render thread when it runs
    // low or reached the end.
    WakeSignal decoderWake;

    // Render thread only (FilePlayerRender.cpp).
    void render(float* out, std::size_t frames) noexcept override;
    void captureTail(std::uint32_t of) noexcept;
    std::size_t playTail(float* out, std::size_t frames) noexcept;
    GainRamp ramp{volume};
    std::uint32_t renderEpoch = 1;
    std::int64_t renderPlayed = 0;
    std::int64_t streamFrames = 0;  // handed to the output since it started (reset while stopped)
    bool continuous = false;        // the last block ended on the song's frames, without a gap
    std::int64_t songEnd = -1;      // stream frame after the epoch's latest song frame (-1: none yet)
    bool starved = false;
    bool audible = false;  // the last block ended on sound
    float edge = 1.0f;     // de-click envelope: falls over a tail, rises when sound follows it
    std::array<float, filePlayer::edgeFrames * 2> tail{};
    std::size_t tailLength = 0;
    std::size_t tailDone = 0;

    // Decode thread only (FilePlayerDecode.cpp).
    void decodeLoop();
    bool openFile();
    void reportLength(std::int64_t frames);
    void reportError(std::uint32_t atEpoch, std::exception_ptr error);
    std::unique_ptr<media::SongReader> decoder;  // opened by the decode thread; closed after it ends
    std::uint32_t reportedEnd = 0;
    std::int64_t reportedLength = -1;

    // Offline rendering (FilePlayerDecode.cpp), a thread that is neither of the above: until
    // `frames` frames of the current position are decoded ahead.
    void prefetch(std::size_t frames) override;
    std::mutex progressMutex;
    std::condition_variable progressed;
    std::uint64_t passes = 0;  // decode passes, under progressMutex

    // Any thread: hands a callback to the main thread (it runs unless the player is gone).
    void post(std::function<void()> fn);
    // Any thread: posts the end (or early stop) and the refused start of play `play`.
    void finish(std::uint32_t atEpoch, std::uint32_t play, bool successfully);
    void refuseStart(std::uint32_t atEpoch, std::uint32_t play);
    // Any thread: the frame being rendered.
    std::int64_t position() const;
    // Main thread: the frame being heard, by the output's account of its latency.
    std::int64_t heardPosition() const;

    // Main thread (FilePlayer.cpp).
    void startWorker();
    void stopWorker();
    void detach();
    bool openOutput();
    // Silences the player; true when its output keeps running until the fade out has been heard
    // (the closer finishes it later), false when the output is closed now.
    bool stopSound();
    void closeOutput();
    // While the output is stopped (render() is not called): a new stream starts clean.
    void resetRender();
    bool quietSince(std::uint32_t serial) const;
    // How much of the sound the output took has been heard, by its sound server's account; an
    // output that cannot tell counts a frame as heard once rendered.
    enum class Heard { nothing, part, all };
    Heard soundHeard() const;
};

}  // namespace quorvel::audio
