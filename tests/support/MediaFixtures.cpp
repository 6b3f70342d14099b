/*
 * Gives a test process its own folder tree, plus helpers that encode, decode, list, read and write
 * files. The tree is built during static initialization, when the environment variables are
 * redirected into it, and deleted when static objects are destroyed. freshFolder() hands out
 * directories below it, while the other helpers take whatever path the caller passes.
 */
#include "tests/support/MediaFixtures.hpp"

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
    // The temporary folder is looked up before TMPDIR changes below, so the sandbox lands in the
    // caller's one. mkdtemp overwrites the X characters in place, so root is copied from pattern
    // only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-media-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    const std::filesystem::path root = pattern;
    for (const char* name : {"data", "home", "tmp"}) std::filesystem::create_directories(root / name);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    return root;
}

// Made before main, so no code under test sees the real home or temporary folder, and
// removed when the process ends.
struct SandboxLifetime {
    // Calling sandbox() here completes its static path before this object's construction ends, so
    // the path is destroyed later and the destructor can still use it.
    SandboxLifetime() { sandbox(); }
    ~SandboxLifetime() {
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
    static int counter = 0;
    // The counter is shared by all names: "a" then "b" give a-1 and b-2, and a repeated name still
    // gets a new folder.
    auto folder = sandbox() / "work" / (name + "-" + std::to_string(++counter));
    std::filesystem::create_directories(folder);
    return folder;
}

void encodeWithTool(const std::filesystem::path& wav, const std::filesystem::path& out,
                    const std::string& codec) {
    const std::string command =
        "ffmpeg -v error -y -i '" + wav.string() + "' -c:a " + codec + " '" + out.string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed: " + command);
}

Sound readSound(const std::filesystem::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) throw std::runtime_error("cannot read " + path.string());
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    Sound sound{info.samplerate, info.channels, {}};
    // Sized by the frames actually read, which can be fewer than info.frames. In stereo, frame 3
    // of channel 1 comes from interleaved index 3 * 2 + 1 = 7.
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

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace quorvel::testing
