// Renders 60 s through the full graph on the manual output, both nodes playing file segments
// from CAF files with the limiter working, and prints the process CPU time (render thread and
// feeder together) as a share of one core over the 60 s of audio.

#include <sndfile.h>
#include <time.h>

#include <QCoreApplication>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <vector>

#include "platform/audio/AudioEngine.hpp"
#include "tests/support/ManualOutput.hpp"

namespace {

constexpr double seconds = 60.0;
constexpr std::size_t frames = static_cast<std::size_t>(seconds * 44100);
constexpr std::size_t block = 512;

double cpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void writeCaf(const std::filesystem::path& path, double hz, double amplitude) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<float> chunk(2 * 44100);
    for (std::size_t at = 0; at < frames; at += 44100) {
        for (std::size_t i = 0; i < 44100; ++i) {
            const double t = static_cast<double>(at + i) / 44100.0;
            chunk[2 * i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * t));
            chunk[2 * i + 1] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * 1.01 * t));
        }
        sf_writef_float(file, chunk.data(), 44100);
    }
    sf_close(file);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-bench-XXXXXX").string();
    const std::filesystem::path dir = mkdtemp(pattern.data());
    const auto original = dir / "original.caf";
    const auto music = dir / "music.caf";
    // Loud enough together that the limiter keeps reducing.
    writeCaf(original, 220, 0.8);
    writeCaf(music, 330, 0.8);

    auto manual = std::make_unique<quorvel::audio::ManualOutput>();
    auto* output = manual.get();
    quorvel::audio::AudioEngine engine(std::move(manual));
    engine.setMainVolume(0.9f);
    engine.start();
    auto& node = engine.playerNode(0);
    auto& musicNode = engine.playerNode(1);
    node.scheduleSegment(original, 0, static_cast<std::int64_t>(frames));
    musicNode.scheduleSegment(music, 0, static_cast<std::int64_t>(frames));
    musicNode.setVolume(0.6f);
    const auto start = engine.hostTime() + quorvel::audio::hostTicks(0.003);
    node.play(start);
    musicNode.play(start);

    std::vector<float> buffer(block * 2);
    float peak = 0;
    const double processBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double threadBefore = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (std::size_t done = 0; done < frames; done += block) {
        output->renderInto(buffer.data(), block);
        for (float v : buffer) peak = std::max(peak, std::fabs(v));
    }
    const double process = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore;
    const double thread = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadBefore;

    std::printf("render_cpu_percent=%.4f\n", 100.0 * process / seconds);
    std::printf("render_thread_cpu_percent=%.4f\n", 100.0 * thread / seconds);
    std::printf("audio_seconds=%.0f block_frames=%zu underruns=%llu peak=%.5f\n", seconds, block,
                static_cast<unsigned long long>(engine.underruns()), peak);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
