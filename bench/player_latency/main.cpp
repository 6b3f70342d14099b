// Start and seek latency of the player as the application drives it (AudioPlayer), on both
// paths and for WAV, FLAC and MP3 songs of four minutes:
//   direct: loadSource(song) then play(): the file player decodes the song's own file;
//   engine: load(record) then play(): the player nodes read the song's decoded cache file,
//           written by the cache converter from that same song.
// "start" runs from the play() call to the first non-silent sample handed to the output (the
// song sounds from its first frame); "seek" from seek(to) while playing in a silent stretch to
// the first sample of the new position (3 minutes in) handed to the output.
//
// The output is no sound card: a stream of our own pulls 64-frame blocks at real-time pace on its
// own thread, like a low-latency device, and notes when a block with sound comes back. A device
// adds its own latency on top, which is excluded here.
//
// Every path and format runs in a fresh process, so its first run is a cold one (first player,
// first output, first open of the song's file in the process); then `runs` - 1 warm runs, each
// on a newly loaded song as when the user picks the next song. Prints, per path and format, the
// cold figures and the median and maximum of all runs; the last line holds the medians and the
// cold runs.
//
// Usage: bench_player_latency [runs]   (default 15)

#include <sndfile.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/async/MainThread.hpp"
#include "playback/player/AudioPlayer.hpp"
#include "songcache/pcm/PCMCache.hpp"

using namespace quorvel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int rate = 44100;
constexpr double songSeconds = 240;
// Sound from the start for 1 s, silence until `soundAt`, then sound for 2 s, silence again.
constexpr double silentAt = 60.0;
constexpr double soundAt = 180.0;

// What the outputs heard, shared by every output of the process (the file player makes a new
// one for each song it opens).
struct Probe {
    std::atomic<bool> armed{false};
    std::atomic<Clock::rep> heard{0};
    std::atomic<Clock::rep> lastSound{0};

    void arm() {
        heard.store(0);
        armed.store(true);
    }
    // Milliseconds from `since` to the first sound after arm(); negative while none came.
    double heardAfter(Clock::time_point since) const {
        const auto at = heard.load();
        if (at == 0) return -1;
        return std::chrono::duration<double, std::milli>(Clock::time_point(Clock::duration(at)) - since)
            .count();
    }
    // Whether every block of the last `span` was silent.
    bool silentFor(std::chrono::milliseconds span) const {
        return Clock::now() - Clock::time_point(Clock::duration(lastSound.load())) > span;
    }
};

Probe probe;

// A stream that pulls 64-frame blocks at real-time pace on its own thread.
class TimingOutput final : public audio::OutputBackend {
public:
    ~TimingOutput() override { stop(); }

    void start(audio::RenderSource& source) override {
        if (thread_.joinable()) return;
        stopping_ = false;
        thread_ = std::thread([this, &source] {
            constexpr std::size_t frames = 64;
            std::vector<float> block(frames * 2);
            const auto period = std::chrono::nanoseconds(static_cast<std::int64_t>(frames * 1e9 / rate));
            auto next = Clock::now();
            while (!stopping_.load()) {
                source.render(block.data(), frames);
                if (std::any_of(block.begin(), block.end(), [](float s) { return s != 0.0f; })) {
                    const auto now = Clock::now().time_since_epoch().count();
                    probe.lastSound.store(now);
                    if (probe.armed.exchange(false)) probe.heard.store(now);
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

private:
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

// ---- the songs, written once by the parent process ----

float sampleAt(std::int64_t frame) {
    const double t = static_cast<double>(frame) / rate;
    const bool sounding = t < 1.0 || (t >= soundAt && t < soundAt + 2.0);
    if (!sounding) return 0.0f;
    return static_cast<float>(0.4 * std::sin(2 * M_PI * 440.0 * t) + 0.1 * std::sin(2 * M_PI * 3000.0 * t));
}

void writeSong(const fs::path& path, int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
        std::exit(2);
    }
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        // 192 kbit/s constant, as a typical bought or ripped song.
        int mode = SF_BITRATE_MODE_CONSTANT;
        sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
        double level = (320.0 - 192.0) / (320.0 - 32.0);
        sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
    std::vector<float> block(2 * 4096);
    const auto total = static_cast<std::int64_t>(songSeconds * rate);
    for (std::int64_t start = 0; start < total; start += 4096) {
        const std::int64_t count = std::min<std::int64_t>(4096, total - start);
        for (std::int64_t i = 0; i < count; ++i) block[2 * i] = block[2 * i + 1] = sampleAt(start + i);
        sf_writef_float(file, block.data(), count);
    }
    sf_close(file);
}

struct Format {
    const char* name;
    const char* extension;
    int sndfileFormat;
};
constexpr Format formats[] = {{"mp3", "mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
                              {"flac", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                              {"wav", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16}};

// ---- one path and format, in a child process ----

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

void idle(int milliseconds) {
    async::runEventLoopUntil([] { return false; }, std::chrono::milliseconds(milliseconds));
}

double waitForSound(Clock::time_point since) {
    async::runEventLoopUntil([&] { return probe.heardAfter(since) >= 0; }, std::chrono::seconds(3));
    return probe.heardAfter(since);
}

int measure(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string path = argv[2];
    const fs::path song = argv[3];
    const fs::path cacheFolder = argv[4];
    const int runs = std::atoi(argv[5]);

    PlaybackOutputs outputs;
    outputs.engineOutput = [] { return std::make_unique<TimingOutput>(); };
    outputs.filePlayerOutput = [] { return std::make_unique<TimingOutput>(); };
    AudioPlayer player(outputs);
    Preferences preferences;
    preferences.volume = 1;
    player.apply(preferences);

    PreparedTrack record;
    record.key = "bench";
    record.audioPath = cacheFolder.string();
    {
        SF_INFO info{};
        SNDFILE* cache = sf_open((cacheFolder / "original.caf").c_str(), SFM_READ, &info);
        if (cache == nullptr) return 2;
        record.frames = info.frames;
        sf_close(cache);
    }

    std::vector<double> starts, seeks, loads;
    for (int run = 0; run < runs; ++run) {
        const auto loadStart = Clock::now();
        if (path == "direct")
            player.loadSource(song);
        else
            player.load(record);
        loads.push_back(std::chrono::duration<double, std::milli>(Clock::now() - loadStart).count());

        probe.arm();
        auto since = Clock::now();
        player.play();
        starts.push_back(waitForSound(since));

        // Playing in a silent stretch, then to the sound.
        player.seek(silentAt);
        async::runEventLoopUntil([] { return probe.silentFor(std::chrono::milliseconds(50)); },
                                 std::chrono::seconds(2));
        if (!probe.silentFor(std::chrono::milliseconds(50)) || !player.isPlaying()) {
            std::fprintf(stderr, "the silent stretch does not play silently\n");
            return 3;
        }
        probe.arm();
        since = Clock::now();
        player.seek(soundAt);
        seeks.push_back(waitForSound(since));

        player.stop();
        idle(40);
    }
    const bool failed = std::any_of(starts.begin(), starts.end(), [](double v) { return v < 0; }) ||
                        std::any_of(seeks.begin(), seeks.end(), [](double v) { return v < 0; });
    std::printf(
        "cold_start=%.2f cold_seek=%.2f start=%.2f seek=%.2f max_start=%.2f max_seek=%.2f load=%.2f\n",
        starts.front(), seeks.front(), median(starts), median(seeks),
        *std::max_element(starts.begin(), starts.end()), *std::max_element(seeks.begin(), seeks.end()),
        median(loads));
    return failed ? 4 : 0;
}

std::map<std::string, double> runChild(const char* self, const std::string& path, const fs::path& song,
                                       const fs::path& cache, int runs) {
    const std::string command = std::string("'") + self + "' --measure " + path + " '" + song.string() +
                                "' '" + cache.string() + "' " + std::to_string(runs);
    FILE* child = popen(command.c_str(), "r");
    std::map<std::string, double> figures;
    char line[512] = {};
    if (child != nullptr && std::fgets(line, sizeof line, child) != nullptr) {
        for (char* item = std::strtok(line, " \n"); item != nullptr; item = std::strtok(nullptr, " \n")) {
            if (char* equals = std::strchr(item, '=')) {
                *equals = '\0';
                figures[item] = std::atof(equals + 1);
            }
        }
    }
    const int status = child != nullptr ? pclose(child) : -1;
    if (status != 0 || figures.size() < 7) {
        std::fprintf(stderr, "measuring %s %s failed (%d)\n", path.c_str(), song.c_str(), status);
        std::exit(1);
    }
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--measure") == 0) return measure(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

    char pattern[] = "/tmp/quorvel-latency-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 2;
    const fs::path root = pattern;
    std::map<std::string, std::pair<fs::path, fs::path>> songs;
    for (const Format& format : formats) {
        const fs::path song = root / (std::string("song.") + format.extension);
        writeSong(song, format.sndfileFormat);
        const fs::path cache = root / (std::string("cache-") + format.name);
        fs::create_directories(cache);
        PCMCache::convert(song, cache / "original.caf");
        songs[format.name] = {song, cache};
    }

    std::string last;
    std::string cold;
    for (const char* path : {"direct", "engine"}) {
        for (const Format& format : formats) {
            const auto& [song, cache] = songs[format.name];
            const auto f = runChild(argv[0], path, song, cache, runs);
            std::printf(
                "%s %s: start %.2f ms (cold %.2f, max %.2f), seek %.2f ms (cold %.2f, max %.2f), "
                "load call %.2f ms\n",
                path, format.name, f.at("start"), f.at("cold_start"), f.at("max_start"), f.at("seek"),
                f.at("cold_seek"), f.at("max_seek"), f.at("load"));
            char keys[256];
            std::snprintf(keys, sizeof keys, "%s_start_ms_%s=%.2f %s_seek_ms_%s=%.2f ", path, format.name,
                          f.at("start"), path, format.name, f.at("seek"));
            last += keys;
            std::snprintf(keys, sizeof keys, "%s_cold_start_ms_%s=%.2f %s_cold_seek_ms_%s=%.2f ", path,
                          format.name, f.at("cold_start"), path, format.name, f.at("cold_seek"));
            cold += keys;
        }
    }
    fs::remove_all(root);
    std::printf(
        "runs=%d (median of each; cold = the first run in a fresh process), output: a real-time paced "
        "stream without a device\n",
        runs);
    last += cold;
    last.pop_back();
    std::printf("%s\n", last.c_str());
    return 0;
}
