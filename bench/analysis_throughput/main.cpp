// Prepares a generated 4-minute song (MP3 192 kbit/s and FLAC) on an empty analysis cache and
// compares the time with `ffmpeg` decoding the same file to 44.1 kHz float; then times the
// reuse of the stored record. The last line holds the figures.
#include <sndfile.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "preparation/analysis/TrackPreparation.hpp"
#include "preparation/records/AnalysisCache.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int rate = 44100;
constexpr int seconds = 240;
constexpr int rounds = 5;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A song-like signal: chords, a kick every beat at 124 BPM and some noise.
void writeSong(const fs::path& path) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) std::exit(2);
    std::mt19937 random(1);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    std::vector<float> block(2 * 4096);
    const double beat = 60.0 / 124.0;
    for (std::int64_t start = 0; start < std::int64_t{rate} * seconds; start += 4096) {
        for (int i = 0; i < 4096; ++i) {
            const double t = static_cast<double>(start + i) / rate;
            const double phase = std::fmod(t, beat);
            const double kick = phase < 0.08 ? std::sin(2 * M_PI * 60 * phase) * std::exp(-phase * 40) : 0;
            const double chord = 0.12 * (std::sin(2 * M_PI * 220 * t) + std::sin(2 * M_PI * 277.18 * t) +
                                         std::sin(2 * M_PI * 329.63 * t));
            block[2 * i] = static_cast<float>(0.5 * kick + chord) + noise(random);
            block[2 * i + 1] = static_cast<float>(0.5 * kick + 0.9 * chord) + noise(random);
        }
        sf_writef_float(file, block.data(), 4096);
    }
    sf_close(file);
}

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(2);
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures {
    double prepareMs;
    double ffmpegMs;
};

Figures measure(const fs::path& song) {
    std::vector<double> prepare, ffmpeg;
    for (int round = 0; round < rounds; ++round) {
        fs::remove_all(quorvel::AnalysisCache::root());
        const auto start = Clock::now();
        const quorvel::PreparedTrack record = quorvel::TrackPreparation::prepare(song, false);
        prepare.push_back(millisecondsSince(start));
        if (record.frames < std::int64_t{rate} * (seconds - 1)) std::exit(3);

        const auto decodeStart = Clock::now();
        run("ffmpeg -v error -i '" + song.string() + "' -f f32le -ar 44100 -ac 2 -y /dev/null");
        ffmpeg.push_back(millisecondsSince(decodeStart));
    }
    return {median(prepare), median(ffmpeg)};
}

}  // namespace

int main() {
    char pattern[] = "/tmp/quorvel-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 2;
    const fs::path root = pattern;
    fs::create_directories(root / "data");
    fs::create_directories(root / "tmp");
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("TMPDIR", (root / "tmp").c_str(), 1);

    writeSong(root / "song.wav");
    run("ffmpeg -v error -y -i '" + (root / "song.wav").string() + "' -c:a libmp3lame -b:a 192k '" +
        (root / "song.mp3").string() + "'");
    run("ffmpeg -v error -y -i '" + (root / "song.wav").string() + "' -c:a flac '" +
        (root / "song.flac").string() + "'");

    const Figures mp3 = measure(root / "song.mp3");
    const Figures flac = measure(root / "song.flac");
    std::printf("mp3: prepare %.1f ms, ffmpeg %.1f ms\n", mp3.prepareMs, mp3.ffmpegMs);
    std::printf("flac: prepare %.1f ms, ffmpeg %.1f ms\n", flac.prepareMs, flac.ffmpegMs);

    std::vector<double> reuse;
    for (int round = 0; round < 50; ++round) {
        const auto start = Clock::now();
        quorvel::TrackPreparation::prepare(root / "song.flac", false);
        reuse.push_back(millisecondsSince(start));
    }
    std::printf("reuse_ms=%.3f\n", median(reuse));

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    fs::remove_all(root);
    std::printf("ratio_vs_ffmpeg_mp3=%.2f ratio_vs_ffmpeg_flac=%.2f peak_rss_mb=%.1f\n",
                mp3.prepareMs / mp3.ffmpegMs, flac.prepareMs / flac.ffmpegMs,
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
