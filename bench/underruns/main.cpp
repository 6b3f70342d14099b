// Plays a song on the player's engine path through the null output (real-time paced, no sound
// server) for a while, with every core kept busy by other processes, and counts the times the
// output or a player node ran dry.
//
// Usage: bench_underruns [seconds]   (default 300)

#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/async/MainThread.hpp"
#include "platform/audio/NullOutput.hpp"
#include "playback/player/AudioPlayer.hpp"

using namespace quorvel;

namespace {

constexpr double songSeconds = 30.0;

void writeSong(const std::filesystem::path& path) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    const auto frames = static_cast<std::int64_t>(songSeconds * 44100);
    std::vector<float> samples(static_cast<std::size_t>(frames) * 2);
    for (std::int64_t i = 0; i < frames; ++i) {
        const auto s =
            static_cast<float>(0.3 * std::sin(2 * M_PI * 220.0 * static_cast<double>(i) / 44100.0));
        samples[2 * i] = s;
        samples[2 * i + 1] = s;
    }
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
}

// One busy process per core; they spin until killed.
std::vector<pid_t> occupyEveryCore() {
    std::vector<pid_t> children;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            volatile std::uint64_t x = 0;
            for (;;) x = x + 1;
        }
        if (pid > 0) children.push_back(pid);
    }
    return children;
}

void release(const std::vector<pid_t>& children) {
    for (pid_t pid : children) kill(pid, SIGKILL);
    for (pid_t pid : children) waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 300.0;

    QTemporaryDir folder;
    const std::filesystem::path root = folder.path().toStdString();
    writeSong(root / "original.caf");
    PreparedTrack record;
    record.key = "underruns";
    record.frames = static_cast<std::int64_t>(songSeconds * 44100);
    record.audioPath = root.string();

    PlaybackOutputs outputs;
    outputs.engineOutput = [] { return std::make_unique<audio::NullOutput>(); };
    outputs.filePlayerOutput = [] { return std::make_unique<audio::NullOutput>(); };
    AudioPlayer player(outputs);
    int plays = 0;
    std::vector<std::string> errors;
    player.onError = [&](const std::string& text) { errors.push_back(text); };
    player.onEnd = [&] {
        ++plays;
        player.play();
    };
    player.load(record);

    const auto children = occupyEveryCore();
    player.play();
    async::runEventLoopUntil([] { return false; },
                             std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000)));
    const double position = player.currentPosition();
    const std::uint64_t underruns = player.engine().underruns();
    release(children);

    std::printf("seconds=%.0f busy_processes=%zu songs_finished=%d position=%.2f errors=%zu\n", seconds,
                children.size(), plays, position, errors.size());
    std::printf("underruns=%llu\n", static_cast<unsigned long long>(underruns));
    return errors.empty() ? 0 : 1;
}
