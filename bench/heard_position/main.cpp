// How far the position the player shows is from what is heard, on a private PulseAudio server
// (a null sink run by the sound server in real time), on both paths:
//
//   direct: loadSource(song) then play(): the file player on the song's own file;
//   engine: load(record) then play(): the player node on the song's decoded cache file.
//
// The song is a click track: a 1 ms click every half second. A recording of the sink's monitor,
// timed by the sound server (a monitor's latency is the sink's, so the recording tells when each
// sample reached the sink), gives the moment every click was at the sink. The player's position at
// that moment, interpolated between two of its 30 Hz updates, is compared with the click's place
// in the song. The position the player shows and the render position of the same path (the
// frame being handed to the output, what the player showed before) are both measured in the same
// run; the render position's error is the output's latency.
//
// Prints one line per path and kind of position (median, 95th percentile and largest error in
// milliseconds; a positive error is a position ahead of the sound), then
// "heard_position_error_ms=..." with the larger of the two paths' 95th percentiles of the shown
// position.
//
// Usage: bench_heard_position [seconds per path]   (default 8)

#include <sndfile.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/async/MainThread.hpp"
#include "platform/audio/PulseOutput.hpp"
#include "playback/player/AudioPlayer.hpp"
#include "tests/support/PrivatePulseServer.hpp"
#include "tests/support/TimedClicks.hpp"

using namespace quorvel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::int64_t rate = 44100;
constexpr double firstClick = 1.0;
constexpr double clickEvery = 0.5;
constexpr std::int64_t clickFrames = 44;
constexpr float clickLevel = 0.5f;

void writeClicks(const std::filesystem::path& path, std::int64_t frames, int format) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::vector<float> samples(static_cast<std::size_t>(frames) * 2, 0.0f);
    for (double at = firstClick; at * rate + clickFrames < static_cast<double>(frames); at += clickEvery) {
        const auto start = static_cast<std::int64_t>(std::llround(at * rate));
        for (std::int64_t i = start; i < start + clickFrames; ++i)
            samples[2 * i] = samples[2 * i + 1] = clickLevel;
    }
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
}

struct Sample {
    Clock::time_point at;
    double shown = 0;
    double rendered = 0;
};

// A position log's value at `at`, between the two samples around it.
std::optional<double> interpolate(const std::vector<Sample>& log, Clock::time_point at,
                                  double Sample::*field) {
    for (std::size_t i = 1; i < log.size(); ++i) {
        if (log[i - 1].at <= at && at <= log[i].at) {
            const double span = std::chrono::duration<double>(log[i].at - log[i - 1].at).count();
            const double part =
                span > 0 ? std::chrono::duration<double>(at - log[i - 1].at).count() / span : 0;
            return log[i - 1].*field + part * (log[i].*field - log[i - 1].*field);
        }
    }
    return std::nullopt;
}

struct Errors {
    std::vector<double> ms;
    double percentile(double p) const {
        if (ms.empty()) return -1;
        std::vector<double> sorted;
        for (double v : ms) sorted.push_back(std::abs(v));
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1,
                               static_cast<std::size_t>(p * static_cast<double>(sorted.size())))];
    }
    double mean() const {
        double sum = 0;
        for (double v : ms) sum += v;
        return ms.empty() ? 0 : sum / static_cast<double>(ms.size());
    }
};

void print(const char* path, const char* kind, const Errors& errors) {
    std::printf(
        "path=%s position=%s clicks=%zu mean_ms=%+.2f median_abs_ms=%.2f p95_abs_ms=%.2f max_abs_ms=%.2f\n",
        path, kind, errors.ms.size(), errors.mean(), errors.percentile(0.5), errors.percentile(0.95),
        errors.percentile(1.0));
}

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

struct Result {
    Errors shown;
    Errors rendered;
};

// Plays the click track on one path for `seconds` and compares both positions with the clicks.
Result measure(AudioPlayer& player, testing::TimedClicks& recorder,
               const std::function<double()>& renderPosition, double seconds) {
    std::vector<Sample> log;
    const auto connection = QObject::connect(&player, &AudioPlayer::positionChanged, [&] {
        log.push_back({Clock::now(), player.position(), renderPosition()});
    });
    recorder.forget();
    player.play();
    async::runEventLoopUntil([] { return false; },
                             std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
    QObject::disconnect(connection);
    player.stop();
    async::runEventLoopUntil([] { return false; }, std::chrono::milliseconds(300));

    Result result;
    for (const auto& click : recorder.clicks()) {
        const Clock::time_point at = click.at;
        const auto shown = interpolate(log, at, &Sample::shown);
        const auto rendered = interpolate(log, at, &Sample::rendered);
        if (!shown || !rendered) continue;
        // The click heard is the one nearest to where the shown position says the song is.
        const double heard = firstClick + clickEvery * std::round((*shown - firstClick) / clickEvery);
        if (heard < firstClick) continue;
        result.shown.ms.push_back((*shown - heard) * 1000);
        result.rendered.ms.push_back((*rendered - heard) * 1000);
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(3.0, std::atof(argv[1])) : 8.0;

    test::PrivatePulseServer server;
    if (!server.started()) {
        std::fprintf(stderr, "pulseaudio could not start; see %s\n", server.logFile().c_str());
        return 1;
    }
    QTemporaryDir folder;
    const std::filesystem::path root = folder.path().toStdString();
    const auto songFrames = static_cast<std::int64_t>((seconds + 2) * rate);
    const auto song = root / "clicks.wav";
    writeClicks(song, songFrames, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    std::filesystem::create_directories(root / "prepared");
    writeClicks(root / "prepared" / "original.caf", songFrames, SF_FORMAT_CAF | SF_FORMAT_FLOAT);
    PreparedTrack record;
    record.key = "clicks";
    record.frames = songFrames;
    record.audioPath = (root / "prepared").string();

    const std::string address = server.serverString();
    PlaybackOutputs outputs;
    outputs.engineOutput = [address] { return std::make_unique<audio::PulseOutput>(address); };
    outputs.filePlayerOutput = [address] { return std::make_unique<audio::PulseOutput>(address); };
    AudioPlayer player(outputs);
    Preferences preferences;
    preferences.volume = 1.0f;
    player.apply(preferences);
    std::vector<std::string> errors;
    player.onError = [&](const std::string& text) { errors.push_back(text); };
    testing::TimedClicks recorder(address, server.sinkName(), clickLevel / 2);

    player.loadSource(song);
    const Result direct = measure(
        player, recorder, [&] { return player.directPlayer() ? player.directPlayer()->currentTime() : 0.0; },
        seconds);

    player.load(record);
    auto& node = player.engine().playerNode(0);
    const Result engine = measure(
        player, recorder,
        [&] {
            // The song started at 0, so the node's own time is the song's.
            const auto last = node.lastRenderTime();
            const auto time = last ? node.playerTime(*last) : std::nullopt;
            return time ? std::max(0.0, static_cast<double>(time->sampleTime) / rate) : 0.0;
        },
        seconds);

    std::printf("# load average %s; stream latency %.1f ms (engine)\n", loadAverage().c_str(),
                static_cast<double>(player.engine().outputLatencyFrames()) * 1000.0 / rate);
    print("direct", "shown", direct.shown);
    print("direct", "render", direct.rendered);
    print("engine", "shown", engine.shown);
    print("engine", "render", engine.rendered);
    if (!errors.empty()) std::printf("# errors: %s\n", errors.front().c_str());
    if (direct.shown.ms.empty() || engine.shown.ms.empty()) {
        std::fprintf(stderr, "no clicks were heard\n");
        return 1;
    }
    std::printf("heard_position_error_ms=%.2f render_position_error_ms=%.2f\n",
                std::max(direct.shown.percentile(0.95), engine.shown.percentile(0.95)),
                std::max(direct.rendered.percentile(0.95), engine.rendered.percentile(0.95)));
    return errors.empty() ? 0 : 1;
}
