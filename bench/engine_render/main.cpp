// CPU cost of the engine graph (two file-fed nodes, mixer, limiter, gate), two ways:
//  - flat out: 60 s rendered as fast as possible through the manual output; the process CPU time
//    as a share of one core over the 60 s of audio (render_cpu_percent);
//  - playing: 60 s played in real time through a private PulseAudio server, the CPU time of the
//    render thread (libpulse's loop thread) and of the feeder thread, read from
//    /proc/self/task/*/stat, as a share of one core (playing_cpu_percent, the last line). The
//    file player's direct path is measured the same way (its render and decode threads).
//
// Usage: bench_engine_render [seconds]   (default 60)

#include <sndfile.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "engine/AudioEngine.hpp"
#include "engine/FilePlayer.hpp"
#include "platform/async/MainThread.hpp"
#include "platform/audio/PulseOutput.hpp"
#include "tests/support/ManualOutput.hpp"
#include "tests/support/PrivatePulseServer.hpp"

namespace {

using namespace quorvel;
// Frames asked for in one manual render call. The samples are interleaved stereo, so a buffer for
// one block holds 1024 floats.
constexpr std::size_t block = 512;

// Only the difference between two readings of the same clock means anything here; callers read it
// before and after the work.
double cpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The right channel runs 1 % higher than the left (220 Hz beside 222.2 Hz), so the two channels do
// not carry the same signal.
void writeSong(const std::filesystem::path& path, double seconds, double hz, double amplitude, int format) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<float> chunk(2 * 44100);
    const auto frames = static_cast<std::size_t>(seconds * 44100);
    // Writes whole seconds only, rounding a fractional length up: 2.5 s is 110250 frames, which
    // takes three chunks, or 132300 frames. The file is therefore never shorter than the segment
    // the callers schedule from it.
    for (std::size_t at = 0; at < frames; at += 44100) {
        for (std::size_t i = 0; i < 44100; ++i) {
            // Time counts from the start of the file, not of the chunk, so the sine runs on
            // without a jump where two chunks meet.
            const double t = static_cast<double>(at + i) / 44100.0;
            chunk[2 * i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * t));
            chunk[2 * i + 1] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * 1.01 * t));
        }
        sf_writef_float(file, chunk.data(), 44100);
    }
    sf_close(file);
}

// CPU seconds (user + system) of each of this process's threads, by thread name.
std::map<std::string, double> threadCpu() {
    std::map<std::string, double> byName;
    // The stat file counts CPU time in clock ticks, so this is also the resolution of the result:
    // at 100 ticks a second, one tick is 10 ms, or about 0.017 % of a 60 s run.
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    // Only living threads are listed here. A snapshot has to be taken while the threads of
    // interest still run, which is why the callers take the second one before stop().
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "stat");
        std::string line;
        // A thread can end between the listing and the read; it is then left out.
        if (!std::getline(in, line)) continue;
        const auto open = line.find('(');
        // A thread name may itself hold spaces or parentheses, so the name ends at the last
        // closing one, and the splitting at spaces starts only after it.
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string name = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        std::vector<std::string> fields;
        for (std::string field; rest >> field;) fields.push_back(field);
        // After the name: state is field 3 of stat, utime 14 and stime 15.
        if (fields.size() < 13) continue;
        // The list starts at field 3, so field n is at index n - 3: utime at 11, stime at 12. With
        // 100 ticks a second, 300 and 120 ticks give 4.2 s. Threads that share a name are added
        // together.
        byName[name] += (std::stod(fields[11]) + std::stod(fields[12])) / tick;
    }
    return byName;
}

// A name absent from a snapshot counts as zero, so a thread born between the two is charged in
// full. The name must match exactly, and Linux keeps only 15 characters of a thread name.
double used(const std::map<std::string, double>& before, const std::map<std::string, double>& after,
            const std::string& name) {
    const auto a = after.find(name);
    const auto b = before.find(name);
    return (a != after.end() ? a->second : 0.0) - (b != before.end() ? b->second : 0.0);
}

// CPU seconds, not percentages. The reader is the feeder thread on the engine path and the decode
// thread on the direct path.
struct Figures {
    double render = 0;
    double reader = 0;
    std::uint64_t underruns = 0;
    std::uint64_t underflows = 0;
};

// The engine path: both nodes play a file segment each, in real time on the server's sink.
Figures playEngine(const test::PrivatePulseServer& server, const std::filesystem::path& original,
                   const std::filesystem::path& music, double seconds) {
    audio::AudioEngine engine(std::make_unique<audio::PulseOutput>(server.serverString()));
    engine.setMainVolume(0.9f);
    engine.start();
    // The condition never holds, so the event loop runs for the whole 500 ms. This keeps the
    // start-up cost out of the first snapshot.
    async::runEventLoopUntil([] { return false; }, std::chrono::milliseconds(500));
    const auto frames = static_cast<std::int64_t>(seconds * 44100);
    auto& node = engine.playerNode(0);
    auto& musicNode = engine.playerNode(1);
    node.scheduleSegment(original, 0, frames);
    musicNode.scheduleSegment(music, 0, frames);
    musicNode.setVolume(0.6f);
    const auto before = threadCpu();
    // One start time slightly ahead, shared by both nodes: two separate readings of the clock
    // would set them off at different moments.
    const auto start = engine.hostTime() + audio::hostTicks(0.003);
    node.play(start);
    musicNode.play(start);
    async::runEventLoopUntil([] { return false; },
                             std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000)));
    const auto after = threadCpu();
    engine.stop();
    return Figures{used(before, after, "quorvel-pulse"), used(before, after, "quorvel-feeder"),
                   engine.underruns(), engine.serverUnderflows()};
}

// The direct path: the file player decodes the song and plays it in real time.
Figures playDirect(const test::PrivatePulseServer& server, const std::filesystem::path& song,
                   double seconds) {
    const std::string address = server.serverString();
    // The address is captured by value, so the factory holds its own copy. The explicit base
    // pointer type makes the lambda return the backend interface.
    audio::FilePlayer player(song, [address] {
        return std::unique_ptr<audio::OutputBackend>(std::make_unique<audio::PulseOutput>(address));
    });
    player.prepareToPlay();
    async::runEventLoopUntil([] { return false; }, std::chrono::milliseconds(500));
    const auto before = threadCpu();
    player.play();
    async::runEventLoopUntil([] { return false; },
                             std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000)));
    const auto after = threadCpu();
    // Gathered before stop(), while the output can still be asked; without an output the
    // underflows count as 0.
    Figures figures{used(before, after, "quorvel-pulse"), used(before, after, "quorvel-decode"),
                    player.underruns(), player.output() ? player.output()->serverUnderflows() : 0};
    player.stop();
    return figures;
}

// One core is 100: 0.6 s of CPU over 60 s of audio is 1 %. Work spread over several threads can
// exceed 100.
double percent(double cpu, double seconds) { return 100.0 * cpu / seconds; }

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Text that is not a number reads as 0 and so becomes the minimum of 1 s.
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;
    const auto frames = static_cast<std::size_t>(seconds * 44100);
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-bench-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs the string's own writable
    // buffer.
    const std::filesystem::path dir = mkdtemp(pattern.data());
    const auto original = dir / "original.caf";
    const auto music = dir / "music.caf";
    const auto song = dir / "song.wav";
    // Loud enough together that the limiter keeps reducing.
    writeSong(original, seconds, 220, 0.8, SF_FORMAT_CAF | SF_FORMAT_FLOAT);
    writeSong(music, seconds, 330, 0.8, SF_FORMAT_CAF | SF_FORMAT_FLOAT);
    writeSong(song, seconds, 220, 0.8, SF_FORMAT_WAV | SF_FORMAT_PCM_16);

    // Flat out through the manual output.
    auto manual = std::make_unique<audio::ManualOutput>();
    // Taken before the move below hands ownership to the engine, and valid only while that engine
    // lives, so it must not be used after the block.
    auto* output = manual.get();
    double flatProcess = 0;
    double flatThread = 0;
    float peak = 0;
    std::uint64_t flatUnderruns = 0;
    {
        audio::AudioEngine engine(std::move(manual));
        engine.setMainVolume(0.9f);
        engine.start();
        auto& node = engine.playerNode(0);
        auto& musicNode = engine.playerNode(1);
        node.scheduleSegment(original, 0, static_cast<std::int64_t>(frames));
        musicNode.scheduleSegment(music, 0, static_cast<std::int64_t>(frames));
        musicNode.setVolume(0.6f);
        const auto start = engine.hostTime() + audio::hostTicks(0.003);
        node.play(start);
        musicNode.play(start);
        std::vector<float> buffer(block * 2);
        // The process clock covers every thread, the thread clock just this one; the gap between
        // the two results is work done on other threads.
        const double processBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double threadBefore = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        // The last block may run past the segment: 60 s is 2646000 frames, rendered as 5168
        // blocks, 16 frames more.
        for (std::size_t done = 0; done < frames; done += block) {
            output->renderInto(buffer.data(), block);
            // This scan lies inside the timed stretch, so both CPU figures include it.
            for (float v : buffer) peak = std::max(peak, std::fabs(v));
        }
        flatProcess = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore;
        flatThread = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadBefore;
        flatUnderruns = engine.underruns();
    }
    std::printf("render_cpu_percent=%.4f\n", percent(flatProcess, seconds));
    std::printf("render_thread_cpu_percent=%.4f\n", percent(flatThread, seconds));
    std::printf("audio_seconds=%.0f block_frames=%zu underruns=%llu peak=%.5f\n", seconds, block,
                static_cast<unsigned long long>(flatUnderruns), peak);

    test::PrivatePulseServer server;
    if (!server.started()) {
        std::printf("playing_cpu_percent=unavailable (pulseaudio could not start)\n");
        return 1;
    }
    // Both paths look up the same render thread name, and threadCpu() adds up equal names, so they
    // have to run one after the other. The player is gone when this returns.
    const Figures direct = playDirect(server, song, seconds);
    std::printf(
        "direct_render_cpu_percent=%.3f direct_decode_cpu_percent=%.3f direct_underruns=%llu "
        "direct_underflows=%llu\n",
        percent(direct.render, seconds), percent(direct.reader, seconds),
        static_cast<unsigned long long>(direct.underruns),
        static_cast<unsigned long long>(direct.underflows));
    std::printf("direct_playing_cpu_percent=%.3f\n", percent(direct.render + direct.reader, seconds));
    const Figures engine = playEngine(server, original, music, seconds);
    std::printf(
        "playing_render_cpu_percent=%.3f playing_feeder_cpu_percent=%.3f playing_underruns=%llu "
        "playing_underflows=%llu\n",
        percent(engine.render, seconds), percent(engine.reader, seconds),
        static_cast<unsigned long long>(engine.underruns),
        static_cast<unsigned long long>(engine.underflows));
    std::printf("playing_cpu_percent=%.3f\n", percent(engine.render + engine.reader, seconds));
    std::error_code ignored;
    // With the error code overload a failed removal does not throw, and the benchmark still ends
    // with success.
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
