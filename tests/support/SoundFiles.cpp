/*
 * Makes the sounds the tests play and analyse. A signal is a function of frame and channel that
 * keeps nothing between calls, and writeSound samples it into a file through libsndfile. The piped
 * writers take no signal: they run the ffmpeg tool in a shell and keep what it puts out.
 */
#include "tests/support/SoundFiles.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel::testing {

void writeSound(const std::filesystem::path& path, int sndfileFormat, int sampleRate, int channels,
                std::int64_t frames, const Signal& signal) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = sndfileFormat;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        throw std::runtime_error(std::string("cannot write fixture: ") + sf_strerror(nullptr));
    std::vector<float> block;
    // Blocks bound the memory however long the sound is; the last one is shorter: 10000 frames go
    // out as 4096, 4096 and 1808.
    const std::int64_t step = 4096;
    for (std::int64_t start = 0; start < frames; start += step) {
        const std::int64_t count = std::min(step, frames - start);
        block.resize(static_cast<std::size_t>(count * channels));
        // Channels are interleaved, and the signal gets the frame's place in the whole sound, so
        // it runs on unbroken from block to block.
        for (std::int64_t i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c)
                block[static_cast<std::size_t>(i * channels + c)] = signal(start + i, c);
        sf_writef_float(file, block.data(), count);
    }
    sf_close(file);
}

bool writePipedFlac(const std::filesystem::path& path, const std::string& input) {
    return writePiped(path, input, "flac");
}

bool writePiped(const std::filesystem::path& path, const std::string& input, const std::string& format) {
    std::filesystem::create_directories(path.parent_path());
    // `input` stands unquoted so that the shell splits it into separate options.
    const std::string command =
        "ffmpeg -v error " + input + " -ac 2 -c:a flac -f " + format + " - > '" + path.string() + "'";
    return std::system(command.c_str()) == 0;
}

Signal sine(double frequency, double sampleRate, float amplitude) {
    return [=](std::int64_t frame, int) {
        return amplitude *
               static_cast<float>(std::sin(2 * M_PI * frequency * static_cast<double>(frame) / sampleRate));
    };
}

Signal constant(float value) {
    return [=](std::int64_t, int) { return value; };
}

Signal clicks(double bpm, double firstBeat, double sampleRate) {
    return [=](std::int64_t frame, int) {
        const double t = static_cast<double>(frame) / sampleRate - firstBeat;
        if (t < 0) return 0.0f;
        const double period = 60.0 / bpm;
        // Time since the latest beat: at 120 bpm the period is 0.5 s, so t = 1.003 gives 0.003,
        // inside a burst. 10 ms hold 20 whole cycles of 2 kHz, so a burst starts and ends near
        // zero.
        const double phase = std::fmod(t, period);
        if (phase >= 0.010) return 0.0f;
        return 0.8f * static_cast<float>(std::sin(2 * M_PI * 2000.0 * phase));
    };
}

Signal noise(std::uint32_t seed, float level) {
    return [=](std::int64_t frame, int channel) {
        // A hash of the frame rather than a running generator, so any frame can be asked for.
        std::uint64_t state = (static_cast<std::uint64_t>(frame) << 1 | static_cast<std::uint64_t>(channel)) ^
                              (static_cast<std::uint64_t>(seed) * 0x9E3779B97F4A7C15ull);
        state ^= state >> 33;
        state *= 0xFF51AFD7ED558CCDull;
        state ^= state >> 33;
        state *= 0xC4CEB9FE1A85EC53ull;
        state ^= state >> 33;
        // The top 24 bits fit a float exactly; dividing by 2^23 and taking 1 away maps them to -1
        // up to just below 1.
        return level * (static_cast<float>(state >> 40) / 8388608.0f - 1.0f);
    };
}

}  // namespace quorvel::testing
