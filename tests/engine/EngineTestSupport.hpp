#pragma once

#include <sndfile.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "engine/AudioEngine.hpp"
#include "engine/PeakLimiter.hpp"
#include "platform/errors/Error.hpp"
#include "platform/media/PCMBuffer.hpp"
#include "tests/support/ManualOutput.hpp"

namespace quorvel::audio::test {

// The file player's fades: a 64-frame tail after a stop or pause, and the same fade in after it.
inline constexpr std::size_t edge = 64;
inline constexpr double rate = 44100.0;
// A loud 441 Hz sine moves at most ~0.057 per frame; a hard cut jumps by up to 0.9.
inline constexpr float clickFree = 0.08f;

// An engine on a manual output, started, with every gain at 1.
struct ManualEngine {
    ManualOutput* output = nullptr;
    std::unique_ptr<AudioEngine> engine;

    ManualEngine() {
        auto manual = std::make_unique<ManualOutput>();
        output = manual.get();
        engine = std::make_unique<AudioEngine>(std::move(manual));
        engine->start();
    }
    std::vector<float> render(std::size_t frames) { return output->render(frames); }
};

inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

inline void pumpFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Non-interleaved stereo buffer from two generators of the frame index.
inline media::PCMBuffer makeBuffer(std::uint32_t frames, const std::function<float(std::uint32_t)>& left,
                                   const std::function<float(std::uint32_t)>& right) {
    auto buffer = media::PCMBuffer::make(media::standardFormat(44100, 2), frames);
    buffer->setFrameLength(frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        buffer->floatChannelData(0)[i] = left(i);
        buffer->floatChannelData(1)[i] = right(i);
    }
    return std::move(*buffer);
}

inline media::PCMBuffer constantBuffer(std::uint32_t frames, float value) {
    return makeBuffer(
        frames, [value](std::uint32_t) { return value; }, [value](std::uint32_t) { return value; });
}

// A temporary folder removed at the end of the test.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-engine-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// Writes interleaved frames with libsndfile; `format` e.g. SF_FORMAT_CAF | SF_FORMAT_FLOAT.
inline void writeAudioFile(const std::filesystem::path& path, const std::vector<float>& interleaved,
                           int channels, int rate = 44100, int format = SF_FORMAT_CAF | SF_FORMAT_FLOAT) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) throw std::runtime_error(sf_strerror(nullptr));
    sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
    sf_close(file);
}

// A loud 441 Hz sine in both channels as a float WAV; it starts at zero, so a first start is
// smooth without any fade and a click stands out.
inline void writeLoudSine(const std::filesystem::path& path, std::size_t seconds) {
    std::vector<float> frames(2 * 44100 * seconds);
    for (std::size_t i = 0; i < frames.size() / 2; ++i) {
        frames[2 * i] = frames[2 * i + 1] =
            static_cast<float>(0.9 * std::sin(2 * std::numbers::pi * static_cast<double>(i) / 100));
    }
    writeAudioFile(path, frames, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
}

inline float sine(double hz, std::size_t frame, double amplitude) {
    return static_cast<float>(amplitude *
                              std::sin(2 * std::numbers::pi * hz * static_cast<double>(frame) / rate));
}

// How far the limiter's look-ahead delays everything behind it.
inline constexpr std::size_t limiterDelay = PeakLimiter::latencyFrames;

// A signal whose value tells its frame: the same at the same frame, different elsewhere.
inline float signature(std::int64_t frame) { return 0.001f * static_cast<float>(frame % 800) - 0.4f; }

inline float maxAbs(const std::vector<float>& samples) {
    float peak = 0;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    return peak;
}

// Largest change between neighbouring frames of one channel (0 = left, 1 = right).
inline float maxStep(const std::vector<float>& interleaved, int channel) {
    float step = 0;
    for (std::size_t i = 2 + channel; i < interleaved.size(); i += 2) {
        step = std::max(step, std::fabs(interleaved[i] - interleaved[i - 2]));
    }
    return step;
}

// Largest change between neighbouring frames of either channel.
inline float largestStep(const std::vector<float>& interleaved) {
    return std::max(maxStep(interleaved, 0), maxStep(interleaved, 1));
}

// Renders `frames` from the manual output in pieces of `block`, as a device asks for them.
inline std::vector<float> renderInBlocks(ManualOutput& output, std::size_t frames, std::size_t block) {
    std::vector<float> all;
    all.reserve(frames * 2);
    while (frames > 0) {
        const std::size_t count = std::min(block, frames);
        const auto piece = output.render(count);
        all.insert(all.end(), piece.begin(), piece.end());
        frames -= count;
    }
    return all;
}

inline std::vector<float> joined(std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace quorvel::audio::test
