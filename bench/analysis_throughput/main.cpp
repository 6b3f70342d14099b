// Analysis of a generated 4-minute song (MP3 192 kbit/s, FLAC 44.1 kHz, FLAC 48 kHz) on an empty
// analysis cache, against a bare decode of the same file in the same process: FFmpeg demuxing and
// decoding plus libswresample to 44.1 kHz float with the converter's own settings (soxr when
// the rate changes), nothing else. Also times a freshly started `ffmpeg` process decoding the
// file (whose start-up is a good part of its time) and the reuse of a stored record.
//
// Each round runs the bare decode and the analysis one after the other on the same file; the
// figures are the medians over the rounds. The first round of each song is the cold one (first
// read of the file after writing it, first use of the code paths) and is printed too.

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
#include "songcache/records/AnalysisCache.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int seconds = 240;
constexpr int rounds = 7;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A song-like signal: chords, a kick every beat at 124 BPM and some noise.
void writeSong(const fs::path& path, int rate) {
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

// FFmpeg's decode of the whole song to 44.1 kHz planar float, the converter's resampler settings,
// into one small reused block; returns the frame count.
std::int64_t bareDecode(const fs::path& song) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, song.c_str(), nullptr, nullptr) < 0) std::exit(4);
    avformat_find_stream_info(format, nullptr);
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, format->streams[stream]->codecpar);
    context->pkt_timebase = format->streams[stream]->time_base;
    avcodec_open2(context, codec, nullptr);
    SwrContext* resampler = nullptr;
    swr_alloc_set_opts2(&resampler, &context->ch_layout, AV_SAMPLE_FMT_FLTP, 44100, &context->ch_layout,
                        context->sample_fmt, context->sample_rate, 0, nullptr);
    if (context->sample_rate != 44100) {
        av_opt_set(resampler, "resampler", "soxr", 0);
        av_opt_set_double(resampler, "precision", 28, 0);
    }
    swr_init(resampler);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Room for what one decoded frame converts to, as a streaming decoder keeps.
    constexpr int room = 8192;
    std::vector<float> left(room), right(room);
    std::int64_t frames = 0;
    auto drain = [&](const AVFrame* input) {
        std::uint8_t* out[2] = {reinterpret_cast<std::uint8_t*>(left.data()),
                                reinterpret_cast<std::uint8_t*>(right.data())};
        const int made = swr_convert(resampler, out, room,
                                     input ? const_cast<const std::uint8_t**>(input->extended_data) : nullptr,
                                     input ? input->nb_samples : 0);
        frames += std::max(made, 0);
        return made;
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(context, packet) >= 0) {
            while (avcodec_receive_frame(context, frame) >= 0) {
                drain(frame);
                av_frame_unref(frame);
            }
        }
        av_packet_unref(packet);
    }
    avcodec_send_packet(context, nullptr);
    while (avcodec_receive_frame(context, frame) >= 0) {
        drain(frame);
        av_frame_unref(frame);
    }
    while (drain(nullptr) > 0) {
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&resampler);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return frames;
}

struct Figures {
    double prepareMs;
    double decodeMs;
    double ffmpegMs;
    double coldPrepareMs;
    double coldDecodeMs;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Figures measure(const fs::path& song) {
    std::vector<double> prepare, decode, ffmpeg;
    for (int round = 0; round < rounds; ++round) {
        const auto decodeStart = Clock::now();
        const std::int64_t decoded = bareDecode(song);
        decode.push_back(millisecondsSince(decodeStart));
        if (decoded < std::int64_t{44100} * (seconds - 1)) std::exit(3);

        fs::remove_all(quorvel::AnalysisCache::root());
        const auto start = Clock::now();
        const quorvel::PreparedTrack record = quorvel::TrackPreparation::prepare(song, false);
        prepare.push_back(millisecondsSince(start));
        if (record.frames != decoded) {
            std::fprintf(stderr, "analysis and bare decode disagree: %lld and %lld frames\n",
                         static_cast<long long>(record.frames), static_cast<long long>(decoded));
            std::exit(3);
        }

        const auto toolStart = Clock::now();
        run("ffmpeg -v error -i '" + song.string() + "' -f f32le -ar 44100 -ac 2 -y /dev/null");
        ffmpeg.push_back(millisecondsSince(toolStart));
    }
    std::printf("  %s rounds (prepare / bare decode ms):", song.filename().c_str());
    for (std::size_t round = 0; round < prepare.size(); ++round)
        std::printf(" %.0f/%.0f", prepare[round], decode[round]);
    std::printf("\n");
    return {median(prepare), median(decode), median(ffmpeg), prepare.front(), decode.front()};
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
    av_log_set_level(AV_LOG_QUIET);

    writeSong(root / "song.wav", 44100);
    writeSong(root / "song48.wav", 48000);
    run("ffmpeg -v error -y -i '" + (root / "song.wav").string() + "' -c:a libmp3lame -b:a 192k '" +
        (root / "song.mp3").string() + "'");
    run("ffmpeg -v error -y -i '" + (root / "song.wav").string() + "' -c:a flac '" +
        (root / "song.flac").string() + "'");
    run("ffmpeg -v error -y -i '" + (root / "song48.wav").string() + "' -c:a flac '" +
        (root / "song48.flac").string() + "'");

    struct Song {
        const char* name;
        const char* file;
        Figures figures{};
    };
    Song songs[] = {{"mp3", "song.mp3"}, {"flac", "song.flac"}, {"48k", "song48.flac"}};
    for (Song& song : songs) {
        song.figures = measure(root / song.file);
        const Figures& f = song.figures;
        std::printf(
            "%s: prepare %.1f ms, bare decode %.1f ms (x%.2f), ffmpeg process %.1f ms (x%.2f); "
            "cold round: prepare %.1f ms, bare decode %.1f ms\n",
            song.name, f.prepareMs, f.decodeMs, f.prepareMs / f.decodeMs, f.ffmpegMs,
            f.prepareMs / f.ffmpegMs, f.coldPrepareMs, f.coldDecodeMs);
    }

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
    std::string last;
    char item[160];
    for (const Song& song : songs) {
        std::snprintf(item, sizeof item, "ratio_vs_decode_%s=%.2f ", song.name,
                      song.figures.prepareMs / song.figures.decodeMs);
        last += item;
    }
    for (const Song& song : songs) {
        const Figures& f = song.figures;
        std::snprintf(item, sizeof item,
                      "prepare_ms_%s=%.1f decode_ms_%s=%.1f ffmpeg_ms_%s=%.1f ratio_vs_ffmpeg_%s=%.2f ",
                      song.name, f.prepareMs, song.name, f.decodeMs, song.name, f.ffmpegMs, song.name,
                      f.prepareMs / f.ffmpegMs);
        last += item;
    }
    std::snprintf(item, sizeof item, "peak_rss_mb=%.1f", static_cast<double>(usage.ru_maxrss) / 1024.0);
    last += item;
    std::printf("%s\n", last.c_str());
    return 0;
}
