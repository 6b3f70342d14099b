// Measures how long the player takes from play() on a loaded song, and from seek(to) while
// playing, to the first sample of the song handed to the output, on the direct path (file player)
// and the engine path (player nodes). The output here is a real-time paced stream of 64-frame
// blocks that timestamps the first non-silent block after being armed; a real device adds its
// own latency on top.
//
// Usage: bench_player_latency [runs]   (default 20 runs per figure; the median is printed)

#include <sndfile.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/async/MainThread.hpp"
#include "playback/player/AudioPlayer.hpp"

using namespace quorvel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double silentSeconds = 4.0;  // the song is silent up to here, then a sine to its end
constexpr double songSeconds = 8.0;

// A stream that pulls 64-frame blocks at real-time pace on its own thread and notes when the
// first non-silent block arrives after arm().
class TimingOutput final : public audio::OutputBackend {
public:
    ~TimingOutput() override { stop(); }

    void start(audio::RenderSource& source) override {
        if (thread_.joinable()) return;
        stopping_ = false;
        thread_ = std::thread([this, &source] {
            constexpr std::size_t frames = 64;
            std::vector<float> block(frames * 2);
            const auto period = std::chrono::nanoseconds(static_cast<std::int64_t>(frames * 1e9 / 44100));
            auto next = Clock::now();
            while (!stopping_.load()) {
                source.render(block.data(), frames);
                if (armed_.load() &&
                    std::any_of(block.begin(), block.end(), [](float s) { return s != 0.0f; })) {
                    heard_.store(Clock::now().time_since_epoch().count());
                    armed_.store(false);
                }
                next += period;
                std::this_thread::sleep_until(next);
            }
        });
    }
    void stop() override {
        if (!thread_.joinable()) return;
        stopping_ = true;
        thread_.join();
    }
    bool isRunning() const override { return thread_.joinable(); }
    void setDevice(std::optional<std::string>) override {}
    std::optional<std::string> device() const override { return std::nullopt; }
    std::int64_t latencyFrames() const override { return 0; }
    std::uint64_t underruns() const override { return 0; }
    void setEventHandler(std::function<void(audio::OutputEvent)>) override {}

    void arm() {
        heard_.store(0);
        armed_.store(true);
    }
    // Milliseconds from `since` to the first sound after arm(); negative while none came.
    double heardAfter(Clock::time_point since) const {
        const auto heard = heard_.load();
        if (heard == 0) return -1;
        return std::chrono::duration<double, std::milli>(Clock::time_point(Clock::duration(heard)) - since)
            .count();
    }

private:
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> armed_{false};
    std::atomic<Clock::rep> heard_{0};
};

void writeSong(const std::filesystem::path& path, int format) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    const auto frames = static_cast<std::int64_t>(songSeconds * 44100);
    const auto silent = static_cast<std::int64_t>(silentSeconds * 44100);
    std::vector<float> samples(static_cast<std::size_t>(frames) * 2, 0.0f);
    for (std::int64_t i = silent; i < frames; ++i) {
        const auto s =
            static_cast<float>(0.5 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 44100.0));
        samples[2 * i] = s;
        samples[2 * i + 1] = s;
    }
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
}

void idle(int milliseconds) {
    async::runEventLoopUntil([] { return false; }, std::chrono::milliseconds(milliseconds));
}

// Waits (running the event loop) for the output to hear the song; returns the latency in ms.
double waitForSound(TimingOutput& output, Clock::time_point since) {
    async::runEventLoopUntil([&] { return output.heardAfter(since) >= 0; }, std::chrono::seconds(2));
    return output.heardAfter(since);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

struct Figures {
    double start = 0;
    double seek = 0;
};

// One path: `output()` finds the stream the path plays through once it exists.
template <class Load, class Output>
Figures measure(AudioPlayer& player, int runs, Load load, Output output) {
    std::vector<double> starts;
    std::vector<double> seeks;
    for (int run = 0; run < runs; ++run) {
        load();
        // Start: paused at the sound, then play().
        player.seek(silentSeconds);
        idle(20);
        TimingOutput* out = output();
        if (out) out->arm();
        auto since = Clock::now();
        player.play();
        if (!out) {
            // The stream was made by this very play(); the song cannot sound before 3 ms pass.
            out = output();
            if (!out) continue;
            out->arm();
        }
        starts.push_back(waitForSound(*out, since));

        // Seek: playing in the silence, then seek(to) the sound.
        player.seek(0.5);
        idle(60);
        out->arm();
        since = Clock::now();
        player.seek(silentSeconds);
        seeks.push_back(waitForSound(*out, since));
        player.restart(player.currentPosition(), false);
        idle(20);
    }
    return Figures{median(starts), median(seeks)};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    QTemporaryDir folder;
    const std::filesystem::path root = folder.path().toStdString();
    writeSong(root / "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::filesystem::create_directories(root / "cache");
    writeSong(root / "cache" / "original.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT);
    PreparedTrack record;
    record.key = "bench";
    record.frames = static_cast<std::int64_t>(songSeconds * 44100);
    record.audioPath = (root / "cache").string();

    TimingOutput* engineOutput = nullptr;
    PlaybackOutputs outputs;
    outputs.engineOutput = [&] {
        auto out = std::make_unique<TimingOutput>();
        engineOutput = out.get();
        return out;
    };
    outputs.filePlayerOutput = [] { return std::make_unique<TimingOutput>(); };
    AudioPlayer player(outputs);
    Preferences preferences;
    preferences.volume = 1;
    player.apply(preferences);

    const Figures direct = measure(
        player, runs, [&] { player.loadSource(root / "song.wav"); },
        [&]() -> TimingOutput* {
            auto* file = player.directPlayer();
            return file ? dynamic_cast<TimingOutput*>(file->output()) : nullptr;
        });
    player.stop();
    const Figures engine = measure(
        player, runs, [&] { player.load(record); }, [&] { return engineOutput; });

    std::printf("path=direct start_ms=%.2f seek_ms=%.2f\n", direct.start, direct.seek);
    std::printf("path=engine start_ms=%.2f seek_ms=%.2f\n", engine.start, engine.seek);
    std::printf("start_ms=%.2f seek_ms=%.2f\n", std::max(direct.start, engine.start),
                std::max(direct.seek, engine.seek));
    return 0;
}
