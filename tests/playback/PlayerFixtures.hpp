#pragma once

#include <sndfile.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/async/MainThread.hpp"
#include "playback/player/AudioPlayer.hpp"
#include "songcache/records/PreparedTrack.hpp"
#include "tests/support/ManualOutput.hpp"

namespace quorvel::testing {

// A stereo song made in the test: the left channel is noise (so a stretch of it names its
// position), the right a 441 Hz sine (smooth, so a click shows as a jump between samples).
struct Song {
    std::vector<float> left;
    std::vector<float> right;

    std::int64_t frames() const { return static_cast<std::int64_t>(left.size()); }

    static Song make(std::int64_t frames, float level = 0.4f) {
        Song song;
        song.left.resize(static_cast<std::size_t>(frames));
        song.right.resize(static_cast<std::size_t>(frames));
        std::uint32_t state = 12345;
        for (std::int64_t i = 0; i < frames; ++i) {
            state = state * 1664525u + 1013904223u;
            song.left[i] = level * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
            song.right[i] =
                level * static_cast<float>(std::sin(2 * M_PI * 441.0 * static_cast<double>(i) / 44100.0));
        }
        return song;
    }
};

// Writes `song` as a 44.1 kHz stereo file of the given libsndfile format (CAF float: the cache
// format; WAV 16-bit: a song file of the user's).
inline void writeSong(const std::filesystem::path& path, const Song& song, int format) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) throw std::runtime_error("cannot write test song " + path.string());
    std::vector<float> interleaved(song.left.size() * 2);
    for (std::size_t i = 0; i < song.left.size(); ++i) {
        interleaved[2 * i] = song.left[i];
        interleaved[2 * i + 1] = song.right[i];
    }
    sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(song.left.size()));
    sf_close(file);
}

inline constexpr int cafFloat = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
inline constexpr int wavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// A record whose decoded copy "original.caf" holds `song`, in its own folder under `root`.
inline PreparedTrack writeRecord(const std::filesystem::path& root, const std::string& key,
                                 const Song& song) {
    const auto folder = root / key;
    std::filesystem::create_directories(folder);
    writeSong(folder / "original.caf", song, cafFloat);
    PreparedTrack record;
    record.key = key;
    record.frames = song.frames();
    record.audioPath = folder.string();
    return record;
}

inline std::unique_ptr<audio::OutputBackend> manualOutput() {
    return std::make_unique<audio::ManualOutput>();
}

// Rendered output of one stream, kept as two channels.
struct Recording {
    std::vector<float> left;
    std::vector<float> right;

    void append(const std::vector<float>& interleaved) {
        for (std::size_t i = 0; i + 1 < interleaved.size(); i += 2) {
            left.push_back(interleaved[i]);
            right.push_back(interleaved[i + 1]);
        }
    }
    std::size_t size() const { return left.size(); }

    // Largest jump between neighbouring samples of the right (sine) channel.
    float largestStep(std::size_t from = 0) const {
        float worst = 0;
        for (std::size_t i = std::max<std::size_t>(from, 1); i < right.size(); ++i) {
            worst = std::max(worst, std::abs(right[i] - right[i - 1]));
        }
        return worst;
    }

    // First index at which `count` frames of the left channel equal the song's frames from
    // `songFrame` (within a small tolerance); -1 when they appear nowhere.
    std::int64_t find(const Song& song, std::int64_t songFrame, std::size_t count = 512) const {
        if (song.left.size() < static_cast<std::size_t>(songFrame) + count) return -1;
        for (std::size_t at = 0; at + count <= left.size(); ++at) {
            bool same = true;
            for (std::size_t i = 0; i < count && same; ++i) {
                same = std::abs(left[at + i] - song.left[songFrame + i]) < 1e-4f;
            }
            if (same) return static_cast<std::int64_t>(at);
        }
        return -1;
    }
};

// The player with both outputs manual: the test is the sound card.
struct ManualPlayer {
    QTemporaryDir folder;
    std::unique_ptr<AudioPlayer> player;
    Recording recording;
    int ends = 0;
    int releases = 0;
    std::vector<std::string> errors;

    ManualPlayer() {
        player = std::make_unique<AudioPlayer>(PlaybackOutputs{manualOutput, manualOutput});
        // The limiter would only delay and shape the golden buffers; its ceiling is never reached here.
        player->engine().setLimiterEnabled(false);
        player->onEnd = [this] { ++ends; };
        player->onFilesReleased = [this] { ++releases; };
        player->onError = [this](const std::string& text) { errors.push_back(text); };
    }

    std::filesystem::path root() const { return folder.path().toStdString(); }

    audio::ManualOutput& engineOutput() {
        return dynamic_cast<audio::ManualOutput&>(player->engine().output());
    }

    // Lets queued events and due timers run.
    static void pump(int milliseconds = 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (milliseconds > 0) {
            async::runEventLoopUntil([] { return false; }, std::chrono::milliseconds(milliseconds));
        }
    }

    // Renders `frames` frames from `output` in small blocks at `speed` times the real-time pace,
    // running the event loop in between, as a sound card would; the player's timed steps
    // (gate ramps, file-player fades) thus meet the rendered audio roughly as on a device.
    template <class Output>
    void soundCard(Output&& output, std::size_t frames, std::size_t block,
                   const std::function<bool()>& done = {}, double speed = 2.0) {
        using Clock = std::chrono::steady_clock;
        for (std::size_t rendered = 0; rendered < frames; rendered += block) {
            if (done && done()) return;
            const auto blockStart = Clock::now();
            // A transport change begins on the next turn of the event loop; let it begin before
            // the first block, as a device would keep pulling while it does.
            pump();
            const std::size_t count = std::min(block, frames - rendered);
            if (audio::ManualOutput* out = output()) recording.append(out->render(count));
            const auto pace =
                std::chrono::nanoseconds(static_cast<std::int64_t>(count * 1e9 / 44100.0 / speed));
            do {
                pump();
            } while (Clock::now() - blockStart < pace);
        }
    }

    void renderEngine(std::size_t frames, std::size_t block = 64) {
        soundCard([this] { return &engineOutput(); }, frames, block);
    }

    // Renders the engine until `done` holds or `limit` frames have passed.
    bool renderEngineUntil(const std::function<bool()>& done, std::size_t limit, std::size_t block = 64) {
        soundCard([this] { return &engineOutput(); }, limit, block, done);
        return done();
    }
};

}  // namespace quorvel::testing
