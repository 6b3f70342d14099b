// FilePlayer's decode thread: opens the file, decodes ahead of the render position into the ring,
// seeks when the position jumps, reports the length, the end and decode errors. It sleeps until
// the main thread changes something or the render thread runs low or reaches the end.

#include <algorithm>
#include <vector>

#include "core/FrameRate.hpp"
#include "engine/FilePlayerCore.hpp"
#include "platform/audio/ThreadPriority.hpp"

namespace quorvel::audio {

using filePlayer::aheadFrames;
using filePlayer::decodeChunk;

void FilePlayerCore::decodeLoop() {
    nameThread("quorvel-decode");
    raiseThreadPriority(ThreadRole::readAhead);
    if (!openFile()) {
        // Nothing to decode: the render plays silence until the player goes.
        while (!quit.load(std::memory_order_acquire)) decoderWake.wait();
        return;
    }
    std::uint32_t decoderEpoch = 1;
    std::int64_t decodedInEpoch = 0;
    bool atEnd = false;
    std::vector<float> chunk;
    chunk.reserve(decodeChunk * 2);
    while (!quit.load(std::memory_order_acquire)) {
        const std::uint32_t current = epoch.load(std::memory_order_acquire);
        if (current != decoderEpoch) {
            decoderEpoch = current;
            decodedInEpoch = 0;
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
                decodedInEpoch += static_cast<std::int64_t>(got);
                // Counting the packets in the background may have made the length exact.
                reportLength(decoder->lengthFrames());
            }
            if (got == 0) {
                atEnd = true;
                // Decoded up to the end from the epoch's first frame (seeks land frame-exact):
                // that end is the song's length, whatever its header, the count or the known
                // length said; nothing at all from the start means a file without audio frames.
                const std::int64_t from = seekTarget.load(std::memory_order_acquire);
                const bool sameSeek = epoch.load(std::memory_order_acquire) == current;
                if (sameSeek && (decodedInEpoch > 0 || from == 0) &&
                    errorEpoch.load(std::memory_order_acquire) != current)
                    reportLength(from + decodedInEpoch);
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

// Opens the file; false when it cannot be played, which the main thread then hears of.
bool FilePlayerCore::openFile() {
    try {
        decoder = std::make_unique<media::SongReader>(path, expectedLength, opening.get_token());
    } catch (...) {
        openFailure = std::current_exception();
        unplayable.store(true, std::memory_order_release);
        post([this, error = openFailure] {
            if (!onOpenFailed) return;
            const auto handler = onOpenFailed;  // the handler may destroy this player
            handler(error);
        });
        {
            std::lock_guard lock(progressMutex);
            ++passes;
        }
        progressed.notify_all();
        return false;
    }
    // The length first: whoever sees the file open sees its length.
    reportLength(decoder->lengthFrames());
    opened.store(true, std::memory_order_release);
    return true;
}

void FilePlayerCore::reportLength(std::int64_t frames) {
    if (frames == reportedLength) return;
    reportedLength = frames;
    length.store(frames, std::memory_order_release);
    post([this, frames] {
        if (!onLength) return;
        const auto handler = onLength;  // the handler may destroy this player
        handler(static_cast<double>(frames) / frameRate);
    });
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
                           unplayable.load(std::memory_order_acquire) || ring.writable() < decodeChunk ||
                           !worker.joinable() || (!ring.writing(current) && ring.markersFull()) ||
                           ring.aheadIn(current) >= std::min(frames, aheadFrames);
        if (ready) return;
        const std::uint64_t seen = passes;
        decoderWake.notify();
        if (!progressed.wait_until(lock, deadline, [&] { return passes != seen; })) return;
    }
}

}  // namespace quorvel::audio
