/*
 * Synthesizes a repeatable piece of music and writes it as a sound file. writeSong tries MP3 first
 * and WAV second; each attempt goes through write, which starts a new Voice and asks it for one
 * frame after another, in blocks of a second.
 */
#include "bench/support/Song.hpp"

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

namespace quorvel::bench {

namespace {

constexpr double rate = 44100.0;
constexpr double twoPi = 6.283185307179586;

// Frame f of the song, left and right.
struct Voice {
    // The fixed seed gives the same noise in every song. Each hi-hat frame advances the generator,
    // so at() has to be called in frame order to repeat a song exactly.
    std::mt19937 noise{7};
    std::normal_distribution<float> gauss{0.0f, 1.0f};

    std::pair<float, float> at(std::int64_t f) {
        const double t = static_cast<double>(f) / rate;
        const double beat = t * 2.0;  // 120 BPM
        const double inBeat = beat - std::floor(beat);
        // A bar is four beats, or 2 s, and the roots repeat every 8 s: at t = 5 the beat is 10,
        // the bar 2 and the root 261.63 Hz.
        const int bar = static_cast<int>(beat / 4.0);
        static constexpr double roots[4] = {220.0, 174.61, 261.63, 196.0};
        const double root = roots[bar % 4];
        double chord = 0;
        for (double ratio : {1.0, 1.2599, 1.4983}) chord += std::sin(twoPi * root * ratio * t);
        const double bass = std::sin(twoPi * root / 4.0 * t) * (inBeat < 0.5 ? 1.0 : 0.6);
        // Fades out over the first 0.12 of a beat, which is 60 ms at 0.5 s per beat.
        const double kick = inBeat < 0.12 ? std::sin(twoPi * 55.0 * t) * (1.0 - inBeat / 0.12) : 0.0;
        // Reaches zero halfway between beats, where the hi-hat starts; its different level left
        // and right is all that separates the channels.
        const double offBeat = std::fmod(beat + 0.5, 1.0);
        const double hat = offBeat < 0.05 ? static_cast<double>(gauss(noise)) * (1.0 - offBeat / 0.05) : 0.0;
        const double voice = std::sin(twoPi * (440.0 + 30.0 * std::sin(twoPi * 5.0 * t)) * t) *
                             (std::fmod(t, 4.0) < 3.0 ? 0.5 : 0.0);
        const float left =
            static_cast<float>(0.08 * chord + 0.2 * bass + 0.3 * kick + 0.1 * hat + 0.15 * voice);
        const float right =
            static_cast<float>(0.08 * chord + 0.2 * bass + 0.3 * kick + 0.06 * hat + 0.15 * voice);
        return {left, right};
    }
};

bool write(const std::filesystem::path& path, int format, std::int64_t frames) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return false;
    Voice voice;
    std::vector<float> block;
    constexpr std::int64_t blockFrames = 44100;
    bool ok = true;
    for (std::int64_t start = 0; start < frames && ok; start += blockFrames) {
        // The last block may be shorter: 100,000 frames go out as 44,100, 44,100 and 11,800.
        const std::int64_t count = std::min(blockFrames, frames - start);
        block.resize(static_cast<std::size_t>(count) * 2);
        for (std::int64_t i = 0; i < count; ++i) {
            const auto [left, right] = voice.at(start + i);
            block[2 * i] = left;
            block[2 * i + 1] = right;
        }
        // Counts frames, not samples, so a short write ends the loop.
        ok = sf_writef_float(file, block.data(), count) == count;
    }
    // sf_close stands first so that the file is closed after a failed write too.
    return sf_close(file) == 0 && ok;
}

}  // namespace

std::filesystem::path writeSong(const std::filesystem::path& folder, double seconds,
                                const std::string& stem) {
    const auto frames = static_cast<std::int64_t>(seconds * rate);
    const auto mp3 = folder / (stem + ".mp3");
    // Where libsndfile cannot open or write MP3, the song is made again from its first frame as
    // WAV.
    if (write(mp3, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, frames)) return mp3;
    const auto wav = folder / (stem + ".wav");
    if (write(wav, SF_FORMAT_WAV | SF_FORMAT_FLOAT, frames)) return wav;
    throw std::runtime_error("cannot write the song into " + folder.string());
}

}  // namespace quorvel::bench
