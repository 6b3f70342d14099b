/*
 * Makes a noise song, writes it to disk, connects a player to a private PulseAudio server and
 * finds where a piece of the song lies in a recording. A test can pass the samples of noiseSong to
 * writeStereo, then cut a probe with slice and hand it to locate along with the recording.
 * ServerPlayer counts ends and collects errors through callbacks, and its waits run the event
 * loop.
 */
#pragma once

#include <sndfile.h>

#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/async/MainThread.hpp"
#include "platform/audio/PulseAudioHardware.hpp"
#include "platform/audio/PulseOutput.hpp"
#include "playback/outputs/AudioOutputs.hpp"
#include "playback/player/AudioPlayer.hpp"
#include "songcache/records/PreparedTrack.hpp"
#include "tests/support/PrivatePulseServer.hpp"

namespace quorvel::e2e {

// A 1 s song of noise: any stretch of it is found again only at its own place.
// The output list of a private server.
inline std::unique_ptr<AudioOutputs> outputsOf(const test::PrivatePulseServer& server) {
    return std::make_unique<AudioOutputs>(std::make_unique<audio::PulseAudioHardware>(server.serverString()));
}

// The same seed and length give the same samples, so a test can rebuild the song instead of
// keeping it.
inline std::vector<float> noiseSong(std::int64_t frames, std::uint32_t seed = 99) {
    std::vector<float> mono(static_cast<std::size_t>(frames));
    for (auto& s : mono) {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits, 0 to 16777215, fit a float exactly; dividing by 8388608 and
        // subtracting 1 gives -1 up to just below 1, scaled to a peak of 0.3.
        s = 0.3f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return mono;
}

inline void writeStereo(const std::filesystem::path& path, const std::vector<float>& mono, int format) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // A failed open returns from this function only; the caller runs on unless it checks for a
    // fatal failure.
    ASSERT_NE(file, nullptr) << path;
    std::vector<float> interleaved(mono.size() * 2);
    for (std::size_t i = 0; i < mono.size(); ++i) interleaved[2 * i] = interleaved[2 * i + 1] = mono[i];
    sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(mono.size()));
    sf_close(file);
}

struct Match {
    // Stays -1 when no position correlates positively, or when the recording is shorter than the
    // probe.
    std::int64_t frame = -1;
    double score = 0;
};

// Where `probe` lies in the left channel of an interleaved recording: the frame with the highest
// normalised cross-correlation.
inline Match locate(const std::vector<float>& interleaved, const std::vector<float>& probe) {
    const std::size_t frames = interleaved.size() / 2;
    double probeEnergy = 0;
    for (float s : probe) probeEnergy += double(s) * s;
    Match best;
    if (frames < probe.size()) return best;
    for (std::size_t at = 0; at + probe.size() <= frames; ++at) {
        double dot = 0;
        double energy = 0;
        for (std::size_t i = 0; i < probe.size(); ++i) {
            const double r = interleaved[2 * (at + i)];
            dot += r * probe[i];
            energy += r * r;
        }
        // A silent stretch would divide by zero below.
        if (energy <= 0) continue;
        const double score = dot / std::sqrt(energy * probeEnergy);
        // Strictly greater, so the earliest of equal scores wins.
        if (score > best.score) best = Match{static_cast<std::int64_t>(at), score};
    }
    return best;
}

// The range is not checked: from + count must not pass the end of the song.
inline std::vector<float> slice(const std::vector<float>& song, std::int64_t from, std::int64_t count) {
    return {song.begin() + from, song.begin() + from + count};
}

// The player wired to a private server, as the application wires it to the user's.
struct ServerPlayer {
    explicit ServerPlayer(const test::PrivatePulseServer& server) {
        const std::string address = server.serverString();
        PlaybackOutputs outputs;
        outputs.engineOutput = [address] { return std::make_unique<audio::PulseOutput>(address); };
        outputs.filePlayerOutput = [address] { return std::make_unique<audio::PulseOutput>(address); };
        player = std::make_unique<AudioPlayer>(outputs);
        Preferences preferences;
        preferences.volume = 1.0f;
        player->apply(preferences);
        // The callbacks hold this object's address, so it must stay where it was built.
        player->onEnd = [this] { ++ends; };
        player->onError = [this](const std::string& text) { errors.push_back(text); };
    }

    bool waitForEnd(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        // Only an end arriving after this call counts: with 2 already counted, it waits for the
        // third.
        const int before = ends;
        return async::runEventLoopUntil([&] { return ends > before; }, timeout);
    }

    std::unique_ptr<AudioPlayer> player;
    int ends = 0;
    std::vector<std::string> errors;
};

// The condition is never true, so the loop runs for the full time and still delivers events, which
// a sleep would not.
inline void idle(std::chrono::milliseconds time) {
    async::runEventLoopUntil([] { return false; }, time);
}

}  // namespace quorvel::e2e
