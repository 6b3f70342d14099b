/*
 * Makes and reads the audio and text files that tests work on, inside one sandbox folder per
 * process. The sandbox is created during static initialisation, and HOME, XDG_DATA_HOME and TMPDIR
 * are pointed into it; freshFolder then hands out separate work folders below it. Test audio
 * starts as a Signal, a function from frame and channel to a sample value, which writeSound turns
 * into a file and encodeWithTool can convert with ffmpeg. readSound goes the other way and returns
 * the samples split by channel.
 */
#include "tests/media/Fixtures.hpp"

#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quorvel::testing {

namespace {

std::filesystem::path makeSandbox() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-media-XXXXXX").string();
    // mkdtemp replaces the X characters in the buffer itself, so the path is taken from pattern
    // only after this call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    const std::filesystem::path root = pattern;
    for (const char* name : {"data", "home", "tmp"}) std::filesystem::create_directories(root / name);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("HOME", (root / "home").c_str(), 1);
    // Set last, after temp_directory_path has been read above: the sandbox itself lies in the
    // outer temporary folder, while later lookups and child processes get the inner one.
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    return root;
}

// Made before main, so no code under test sees the real home or temporary folder, and
// removed when the process ends.
struct SandboxLifetime {
    // This call completes the static path inside sandbox() before the constructor ends. Statics
    // are destroyed in reverse order, so the path is still alive when the destructor below uses
    // it.
    SandboxLifetime() { sandbox(); }
    ~SandboxLifetime() {
        // The overload with an error code reports a failed removal through it, so no filesystem
        // error is thrown from a destructor at exit.
        std::error_code ignored;
        std::filesystem::remove_all(sandbox(), ignored);
    }
} sandboxLifetime;

}  // namespace

const std::filesystem::path& sandbox() {
    static const std::filesystem::path root = makeSandbox();
    return root;
}

std::filesystem::path freshFolder(const std::string& name) {
    // Shared by all names, so asking twice for "a" gives a-1 and then a-2, and no test meets
    // another's files.
    static int counter = 0;
    auto folder = sandbox() / "work" / (name + "-" + std::to_string(++counter));
    std::filesystem::create_directories(folder);
    return folder;
}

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
    const std::int64_t step = 4096;
    // Works in blocks to keep memory small for long sounds: 10000 frames are written as 4096, 4096
    // and 1808. The signal gets the absolute frame number, so there is no seam between blocks.
    for (std::int64_t start = 0; start < frames; start += step) {
        const std::int64_t count = std::min(step, frames - start);
        block.resize(static_cast<std::size_t>(count * channels));
        for (std::int64_t i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c)
                block[static_cast<std::size_t>(i * channels + c)] = signal(start + i, c);
        sf_writef_float(file, block.data(), count);
    }
    sf_close(file);
}

void encodeWithTool(const std::filesystem::path& wav, const std::filesystem::path& out,
                    const std::string& codec) {
    // -y overwrites an existing output file, since there is nobody to answer ffmpeg's question.
    const std::string command =
        "ffmpeg -v error -y -i '" + wav.string() + "' -c:a " + codec + " '" + out.string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed: " + command);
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
        // Time since the first beat; everything before it is silent. At 120 bpm with the first
        // beat at 0.25 s the period is 0.5 s, so clicks start at 0.25, 0.75, 1.25 s and so on,
        // each a 10 ms burst of 20 cycles at 2000 Hz.
        const double t = static_cast<double>(frame) / sampleRate - firstBeat;
        if (t < 0) return 0.0f;
        const double period = 60.0 / bpm;
        const double phase = std::fmod(t, period);
        if (phase >= 0.010) return 0.0f;
        return 0.8f * static_cast<float>(std::sin(2 * M_PI * 2000.0 * phase));
    };
}

Sound readSound(const std::filesystem::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) throw std::runtime_error("cannot read " + path.string());
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    Sound sound{info.samplerate, info.channels, {}};
    // Sized by the frames actually read, not by the count in the header, so a short read leaves no
    // made-up silence at the end.
    sound.samples.assign(static_cast<std::size_t>(info.channels),
                         std::vector<float>(static_cast<std::size_t>(got)));
    for (sf_count_t i = 0; i < got; ++i)
        for (int c = 0; c < info.channels; ++c)
            sound.samples[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] =
                interleaved[static_cast<std::size_t>(i * info.channels + c)];
    return sound;
}

std::vector<std::filesystem::path> listFolder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> entries;
    // A folder that cannot be opened gives an empty list. The order of entries is whatever the
    // file system returns, so callers that compare lists have to sort them.
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); ++it)
        entries.push_back(it->path());
    return entries;
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace quorvel::testing
