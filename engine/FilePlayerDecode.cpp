// FilePlayer's decode thread: decodes ahead of the render position into the ring, seeks when the
// position jumps, reports the end and decode errors. It sleeps until the main thread changes
// something or the render thread runs low or reaches the end.

#include <algorithm>
#include <vector>

#include "engine/FilePlayerCore.hpp"
#include "platform/audio/ThreadPriority.hpp"

namespace quorvel::audio {

using filePlayer::aheadFrames;
using filePlayer::decodeChunk;

void FilePlayerCore::decodeLoop() {
    nameThread("quorvel-decode");
    raiseThreadPriority(ThreadRole::readAhead);
    std::uint32_t decoderEpoch = 1;
    bool atEnd = false;
    std::vector<float> chunk;
    chunk.reserve(decodeChunk * 2);
    while (!quit.load(std::memory_order_acquire)) {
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
        // The epoch's marker goes in before anything is decoded: with the marker queue full (many
        // seeks while nothing renders) the decoder waits instead of losing a chunk.
        const bool marked = !atEnd && ring.beginEpoch(current);
        bool wrote = false;
        if (marked && ring.aheadIn(current) < aheadFrames && ring.writable() >= decodeChunk) {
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
        {
            std::lock_guard lock(progressMutex);
            ++passes;
        }
        progressed.notify_all();
        if (!wrote) decoderWake.wait();
    }
}

void FilePlayerCore::reportError(std::uint32_t atEpoch, std::exception_ptr error) {
    errorEpoch.store(atEpoch, std::memory_order_release);
    decodedEndEpoch.store(atEpoch, std::memory_order_release);
    post([this, atEpoch, error, play = stops.load(std::memory_order_acquire)] {
        if (epoch.load() != atEpoch || stops.load() != play || !onDecodeError) return;
        const auto handler = onDecodeError;  // the handler may destroy this player
        handler(error);
    });
}

// `play`: the value of `stops` when the end or failure happened.
void FilePlayerCore::finish(std::uint32_t atEpoch, std::uint32_t play, bool successfully) {
    post([this, atEpoch, successfully, play] {
        if (epoch.load() != atEpoch || stops.load() != play || !onFinished) return;
        const auto handler = onFinished;  // the handler may destroy this player
        handler(successfully);
    });
}

void FilePlayerCore::refuseStart(std::uint32_t atEpoch, std::uint32_t play) {
    post([this, atEpoch, play] {
        if (epoch.load() != atEpoch || stops.load() != play || !onStartFailed) return;
        const auto handler = onStartFailed;  // the handler may destroy this player
        handler();
    });
}

void FilePlayerCore::prefetch(std::size_t frames) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    std::unique_lock lock(progressMutex);
    for (;;) {
        const std::uint32_t current = epoch.load(std::memory_order_acquire);
        // With the marker queue full, nothing is decoded until the render thread drains it.
        const bool ready = decodedEndEpoch.load(std::memory_order_acquire) == current ||
                           ring.writable() < decodeChunk || !worker.joinable() ||
                           (!ring.writing(current) && ring.markersFull()) ||
                           ring.aheadIn(current) >= std::min(frames, aheadFrames);
        if (ready) return;
        const std::uint64_t seen = passes;
        decoderWake.notify();
        if (!progressed.wait_until(lock, deadline, [&] { return passes != seen; })) return;
    }
}

}  // namespace quorvel::audio
