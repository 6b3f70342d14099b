// FilePlayer's render thread: the output's callback. It reads the decoded ring, fades tails on
// pause and seek, counts dry spells and marks the end; it never locks, allocates or waits, and
// wakes the decode thread when it runs low.

#include <algorithm>
#include <cmath>

#include "engine/FilePlayerCore.hpp"

namespace quorvel::audio {

using filePlayer::edgeFrames;
constexpr float edgeStep = 1.0f / static_cast<float>(edgeFrames);

void FilePlayerCore::render(float* out, std::size_t frames) noexcept {
    // Marked before reading `playing`, so a stop() that finds this clear knows no block is about
    // to play more sound (stop stores `playing`, then reads this).
    mayBeAudible.store(true, std::memory_order_seq_cst);
    const std::int64_t blockStart = streamFrames;
    streamFrames += static_cast<std::int64_t>(frames);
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
        continuous = false;
        songEnd = -1;
    }
    // Read before the ring: when the decoder had reached the end, every frame it wrote is visible
    // below, so running short then really is the end (not a tail still arriving).
    const bool decodedAll = decodedEndEpoch.load(std::memory_order_acquire) == current;
    ring.skipStale(current);
    // A pause: the frames at the position sound once more, fading, and stay in the ring so a
    // resume starts from the paused frame.
    if (!wantSound && audible) captureTail(current);
    const std::size_t faded = playTail(out, frames);

    std::size_t got = 0;
    if (wantSound && tailDone == tailLength) {
        got = ring.read(out + faded * 2, std::min(frames - faded, ring.readableIn(current)));
    }
    for (std::size_t i = faded; i < faded + got; ++i) {
        if (edge < 1.0f) edge = std::min(1.0f, edge + edgeStep);
        const float g = ramp.next() * edge;
        out[2 * i] *= g;
        out[2 * i + 1] *= g;
    }
    std::fill(out + (faded + got) * 2, out + frames * 2, 0.0f);
    if (faded + got > 0) {
        if (soundStart.load(std::memory_order_relaxed) < 0)
            soundStart.store(blockStart, std::memory_order_release);
        soundEnd.store(blockStart + static_cast<std::int64_t>(faded + got), std::memory_order_release);
    }
    audible = got > 0 && faded + got == frames && ramp.current() * edge > 0.0f;
    if (got > 0 && !sounded.load(std::memory_order_relaxed)) sounded.store(true, std::memory_order_relaxed);

    if (got > 0) {
        const std::int64_t first = blockStart + static_cast<std::int64_t>(faded);
        if (!continuous) {
            // The song's frames resume here (a start, a seek, after a pause or a dry spell).
            stretch.write(filePlayer::Stretch{current, first, renderPlayed, songEnd < 0 ? first : songEnd});
        }
        songEnd = first + static_cast<std::int64_t>(got);
    }
    continuous = got > 0 && faded + got == frames;
    const bool started = renderPlayed > 0;
    renderPlayed += static_cast<std::int64_t>(got);
    played.store(filePlayer::packPlayed(current, renderPlayed), std::memory_order_release);
    const bool dry = wantSound && got < frames - faded;
    if (dry && decodedAll) {
        endedPlay.store(play, std::memory_order_relaxed);
        endedEpoch.store(current, std::memory_order_release);
        playing.store(false, std::memory_order_release);
        decoderWake.notify();  // it reports the end
    } else if (dry && started && !starved) {
        // Once per dry spell; waiting for the first frames after a start or seek is latency.
        underruns.fetch_add(1, std::memory_order_relaxed);
    }
    starved = dry && !decodedAll && started;
    if (wantSound && !decodedAll && ring.aheadIn(current) < filePlayer::lowWaterFrames) decoderWake.notify();
    const bool sounding = audible || tailDone < tailLength;
    if (!wantSound && !sounding) quietSerial.store(closeAsked, std::memory_order_release);
    mayBeAudible.store(sounding, std::memory_order_release);
}

// Copies the next frames of epoch `of` (they stay in the ring) for playTail to fade out.
void FilePlayerCore::captureTail(std::uint32_t of) noexcept {
    audible = false;
    ring.skipStale(of);
    const auto wanted = static_cast<std::size_t>(std::ceil(edge * static_cast<float>(edgeFrames)));
    tailLength = ring.peek(tail.data(), std::min(wanted, ring.readableIn(of)));
    tailDone = 0;
    if (tailLength == 0) edge = 0.0f;
}

// The fading tail at the start of the block; returns the frames written.
std::size_t FilePlayerCore::playTail(float* out, std::size_t frames) noexcept {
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

}  // namespace quorvel::audio
