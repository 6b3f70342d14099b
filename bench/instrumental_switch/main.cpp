// How long the switch to the instrumental takes, as a user gets it, on a private PulseAudio
// server (a null sink run by the sound server in real time):
//
//   engine path: from toggleVocal() to the end of the crossfade, counted in the audio the engine
//     hands to its stream: from the first frame not yet rendered at the call to the first frame
//     in which the instrumental plays alone. The device plays every frame its latency later.
//   direct path: from toggleVocal() (wall clock) to the render call that hands the first frame
//     of instrumental to the engine's stream; the device's latency comes on top.
//
// Peer in the same run, on the same graph: the same crossfade stepped from the main loop, one
// 5 ms ramp sent every 5 ms (what the player would do without handing the whole crossfade to the
// engine at once).
//
// The song is constant on both channels; its instrumental is the same on the left and inverted
// on the right, so every output frame tells the instrumental's share of the mix.
//
// Usage: bench_instrumental_switch [runs]   (default 10; the first run is the cold one)

#include <sndfile.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/async/MainThread.hpp"
#include "platform/audio/PulseAudioHardware.hpp"
#include "platform/audio/PulseOutput.hpp"
#include "playback/outputs/AudioOutputs.hpp"
#include "playback/player/AudioPlayer.hpp"
#include "tests/support/PrivatePulseServer.hpp"

using namespace quorvel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::int64_t rate = 44100;
constexpr std::int64_t songFrames = 10 * rate;
constexpr float level = 0.25f;

void writeConstant(const std::filesystem::path& path, std::int64_t frames, float left, float right,
                   int format) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::vector<float> samples(static_cast<std::size_t>(frames) * 2);
    for (std::int64_t i = 0; i < frames; ++i) {
        samples[2 * i] = left;
        samples[2 * i + 1] = right;
    }
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
}

// Sits between the engine and its PulseAudio stream and watches what the engine hands over: the
// first frame with any instrumental in it and the first in which it plays alone, with the wall
// time of the render call that carried each. Render thread: atomics only.
class WatchedOutput final : public audio::OutputBackend, private audio::RenderSource {
public:
    explicit WatchedOutput(std::string server) : inner_(std::move(server)) {}

    void start(audio::RenderSource& source) override {
        source_.store(&source);
        inner_.start(*this);
    }
    void stop() override { inner_.stop(); }
    bool isRunning() const override { return inner_.isRunning(); }
    void setDevice(std::optional<std::string> device) override { inner_.setDevice(std::move(device)); }
    std::optional<std::string> device() const override { return inner_.device(); }
    std::int64_t latencyFrames() const override { return inner_.latencyFrames(); }
    std::uint64_t underruns() const override { return inner_.underruns(); }
    void setEventHandler(std::function<void(audio::OutputEvent)> handler) override {
        inner_.setEventHandler(std::move(handler));
    }

    struct Seen {
        std::int64_t frame = -1;
        Clock::time_point handed;
    };
    void arm() {
        firstFrame_.store(-1);
        aloneFrame_.store(-1);
        armed_.store(true);
    }
    std::optional<Seen> firstInstrumental() const { return seen(firstFrame_, firstWall_); }
    std::optional<Seen> instrumentalAlone() const { return seen(aloneFrame_, aloneWall_); }

private:
    void render(float* interleaved, std::size_t frames) noexcept override {
        audio::RenderSource* source = source_.load();
        if (source) source->render(interleaved, frames);
        const std::int64_t base = rendered_;
        rendered_ += static_cast<std::int64_t>(frames);
        if (!armed_.load(std::memory_order_relaxed)) return;
        const auto now = Clock::now().time_since_epoch().count();
        for (std::size_t i = 0; i < frames; ++i) {
            const float left = interleaved[2 * i];
            if (left < 1e-3f) continue;  // silence, or the first frames of a fade-in head
            const float share = (left - interleaved[2 * i + 1]) / (2 * left);
            const std::int64_t frame = base + static_cast<std::int64_t>(i);
            if (share > 1e-4f && firstFrame_.load(std::memory_order_relaxed) < 0) {
                firstWall_.store(now);
                firstFrame_.store(frame);
            }
            if (share > 1.0f - 1e-5f) {
                aloneWall_.store(now);
                aloneFrame_.store(frame);
                armed_.store(false);
                return;
            }
        }
    }
    static std::optional<Seen> seen(const std::atomic<std::int64_t>& frame,
                                    const std::atomic<Clock::rep>& wall) {
        const std::int64_t f = frame.load();
        if (f < 0) return std::nullopt;
        return Seen{f, Clock::time_point(Clock::duration(wall.load()))};
    }

    audio::PulseOutput inner_;
    std::atomic<audio::RenderSource*> source_{nullptr};
    std::int64_t rendered_ = 0;  // render thread: frames handed so far, the engine's host time
    std::atomic<bool> armed_{false};
    std::atomic<std::int64_t> firstFrame_{-1};
    std::atomic<std::int64_t> aloneFrame_{-1};
    std::atomic<Clock::rep> firstWall_{0};
    std::atomic<Clock::rep> aloneWall_{0};
};

void idle(int milliseconds) {
    async::runEventLoopUntil([] { return false; }, std::chrono::milliseconds(milliseconds));
}

bool waitFor(const std::function<bool()>& done, int milliseconds = 3000) {
    return async::runEventLoopUntil(done, std::chrono::milliseconds(milliseconds));
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double framesMs(std::int64_t frames) { return static_cast<double>(frames) * 1000.0 / rate; }

struct Series {
    std::vector<double> values;
    double cold() const { return values.empty() ? -1 : values.front(); }
    double median() const {
        if (values.empty()) return -1;
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
    double worst() const { return values.empty() ? -1 : *std::max_element(values.begin(), values.end()); }
};

void print(const char* name, const Series& series) {
    std::printf("%s cold_ms=%.2f median_ms=%.2f max_ms=%.2f runs=%zu\n", name, series.cold(), series.median(),
                series.worst(), series.values.size());
}

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    test::PrivatePulseServer server;
    if (!server.started()) {
        std::fprintf(stderr, "pulseaudio could not start; see %s\n", server.logFile().c_str());
        return 1;
    }
    QTemporaryDir folder;
    const std::filesystem::path root = folder.path().toStdString();
    const auto song = root / "song.wav";
    writeConstant(song, songFrames, level, level, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const auto prepared = root / "prepared";
    std::filesystem::create_directories(prepared / "chunks");
    writeConstant(prepared / "original.caf", songFrames, level, level, SF_FORMAT_CAF | SF_FORMAT_FLOAT);
    PreparedTrack record;
    record.key = "bench";
    record.frames = songFrames;
    record.audioPath = prepared.string();
    std::vector<StemChunk> pieces;
    for (std::int64_t start = 0; start < songFrames; start += songFrames / 2) {
        const auto path = prepared / "chunks" / (std::to_string(start) + ".caf");
        writeConstant(path, songFrames / 2, level, -level, SF_FORMAT_CAF | SF_FORMAT_FLOAT);
        pieces.push_back(StemChunk{start, songFrames / 2, path});
    }

    WatchedOutput* watched = nullptr;
    const std::string address = server.serverString();
    PlaybackOutputs outputs;
    outputs.engineOutput = [&] {
        auto output = std::make_unique<WatchedOutput>(address);
        watched = output.get();
        return output;
    };
    outputs.filePlayerOutput = [address] { return std::make_unique<audio::PulseOutput>(address); };
    AudioPlayer player(outputs);
    Preferences preferences;
    preferences.volume = 1.0f;
    player.apply(preferences);
    std::vector<std::string> errors;
    player.onError = [&](const std::string& text) { errors.push_back(text); };
    // As the application routes the player at start: once the output list has come in from the
    // sound server (in the background), the engine's stream opens ahead of its use.
    AudioOutputs devices(std::make_unique<audio::PulseAudioHardware>(address));
    if (!waitFor([&] { return devices.defaultID() != 0; }, 10000)) {
        std::fprintf(stderr, "the private server listed no default output within 10 s\n");
        return 1;
    }
    std::optional<std::string> uid;
    for (const AudioOutput& device : devices.devices()) {
        if (device.id == devices.defaultID()) uid = device.uid;
    }
    player.selectOutput(devices.defaultID(), uid);
    waitFor([&] { return player.engine().isRunning(); });

    Series direct;
    Series engine;
    Series engineWall;
    Series engineTask;
    Series stepped;
    std::int64_t latency = 0;
    for (int run = 0; run < runs; ++run) {
        // The song starts on the direct path; its record and pieces arrive as the queue sends them.
        player.loadSource(song);
        player.acceptPrepared(record);
        player.acceptProgress(record, pieces);
        player.play();
        idle(600);
        if (!player.vocalAvailable()) {
            std::fprintf(stderr, "run %d: the instrumental is not offered\n", run + 1);
            return 1;
        }

        // From the direct path: the engine path loads and starts, then crossfades.
        watched->arm();
        auto since = Clock::now();
        player.toggleVocal();
        if (!waitFor([&] { return watched->instrumentalAlone() && player.vocalActive(); })) {
            std::fprintf(stderr, "run %d: the direct switch did not finish\n", run + 1);
            return 1;
        }
        direct.values.push_back(ms(watched->firstInstrumental()->handed - since));
        idle(200);
        player.toggleVocal();
        waitFor([&] { return !player.vocalActive(); });
        idle(200);

        // On the engine path: only the crossfade.
        watched->arm();
        const audio::HostTime firstUnrendered = player.engine().hostTime();
        since = Clock::now();
        player.toggleVocal();
        if (!waitFor([&] { return watched->instrumentalAlone().has_value(); })) {
            std::fprintf(stderr, "run %d: the engine switch did not finish\n", run + 1);
            return 1;
        }
        const auto alone = *watched->instrumentalAlone();
        engine.values.push_back(framesMs(alone.frame + 1 - firstUnrendered));
        engineWall.values.push_back(ms(alone.handed - since));
        waitFor([&] { return player.vocalActive(); });
        engineTask.values.push_back(ms(Clock::now() - since));
        latency = std::max(latency, player.engine().outputLatencyFrames());
        idle(100);
        player.toggleVocal();
        waitFor([&] { return !player.vocalActive(); });
        idle(200);

        // The peer: the same 24 steps sent one by one from the main loop, each as a 5 ms ramp.
        auto& full = player.engine().playerNode(0);
        auto& music = player.engine().playerNode(1);
        watched->arm();
        const audio::HostTime peerStart = player.engine().hostTime();
        for (int k = 1; k <= 24; ++k) {
            const float x = static_cast<float>(k) / 24.0f;
            player.engine().setVolumes({{music, x}, {full, 1.0f - x}}, 220);
            idle(5);
        }
        if (waitFor([&] { return watched->instrumentalAlone().has_value(); })) {
            stepped.values.push_back(framesMs(watched->instrumentalAlone()->frame + 1 - peerStart));
        }
        player.engine().setVolumes({{full, 1.0f}, {music, 0.0f}}, 24 * 220);
        idle(200);
        player.stop();
        idle(100);
    }

    std::printf("# load average %s; engine stream latency up to %.1f ms; limiter look-ahead 1.5 ms\n",
                loadAverage().c_str(), framesMs(latency));
    print("path=engine audio", engine);
    print("path=engine handed", engineWall);
    print("path=engine task", engineTask);
    print("path=direct handed", direct);
    print("peer=stepped audio", stepped);
    if (!errors.empty()) std::printf("# errors: %s\n", errors.front().c_str());
    std::printf("engine_switch_ms=%.2f direct_switch_ms=%.2f\n", engine.median(), direct.median());
    return errors.empty() ? 0 : 1;
}
