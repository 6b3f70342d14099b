// Start-up of the application: from the start of its process to the first paint of its main
// window, with a library of 10,000 songs in 50 collections, on the offscreen platform, on a private
// session bus and sound server. The first run meets a fresh home (no window frames, no analysis
// records) with the library file and the program dropped from the page cache; the warm runs follow
// on the same home. The last line is "startup_ms=<first run>".
#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/startup/ProbeMark.hpp"
#include "library/Bookmark.hpp"
#include "library/LibraryCodec.hpp"
#include "tests/support/PageCache.hpp"
#include "tests/support/PrivatePulseServer.hpp"
#include "tests/support/PrivateSessionBus.hpp"
#include "tests/support/SoundFiles.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int collections = 50;
constexpr int songsPerCollection = 200;

// Every song is a file of its own name (hard links of one short sound), so the songs resolve and
// the background analysis has real work, as in a user's library.
void writeLibrary(const fs::path& root) {
    // Together the loops below must leave every song a file that its bookmark and fallback path
    // can point to.
    const fs::path music = root / "music";
    fs::create_directories(music);
    const fs::path sound = root / "sound.wav";
    quorvel::testing::writeSound(sound, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 44100,
                                 quorvel::testing::sine(440, 44100, 0.3f));
    quorvel::LibraryState state;
    for (int c = 0; c < collections; ++c) {
        quorvel::Playlist playlist = quorvel::Playlist::make("Коллекция " + std::to_string(c + 1));
        const fs::path folder = music / ("Сборник " + std::to_string(c + 1));
        fs::create_directories(folder);
        for (int s = 0; s < songsPerCollection; ++s) {
            // The song number keeps names unique within a folder, since linking to an existing
            // name would throw. Artists repeat every 97 songs: songs 1, 98 and 195 all get artist
            // 0.
            const std::string name =
                "Исполнитель " + std::to_string(s % 97) + " - Песня " + std::to_string(s + 1);
            const fs::path file = folder / (name + ".wav");
            // A hard link needs its target on the same filesystem, which holds because sound.wav
            // and music share one root. The 10,000 names then cost the data blocks of one sound.
            fs::create_hard_link(sound, file);
            quorvel::Track track;
            track.id = QUuid::createUuid();
            track.bookmark = quorvel::Bookmark::create(file);
            track.fallbackPath = file.string();
            track.title = name;  // already the file name, as after the first start
            track.artist = "Исполнитель " + std::to_string(s % 97);
            track.duration = 1;
            track.color = quorvel::TrackColor::allCases[static_cast<std::size_t>(s % 8)];
            playlist.tracks.push_back(std::move(track));
        }
        state.playlists.push_back(std::move(playlist));
    }
    state.selectedID = state.playlists.front().id;
    // main() points XDG_DATA_HOME at this data folder, so the two paths have to change together.
    const fs::path folder = root / "data" / "Quorvel";
    fs::create_directories(folder);
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before main() drops it from the page cache.
    std::ofstream(folder / "library.json", std::ios::binary) << quorvel::LibraryCodec::encode(state);
}

// Times are in milliseconds. A mark the probe did not print leaves its field at -1, and main()
// judges a start by toPaint alone.
struct Start {
    // From just before the process is spawned to its main(), to the application composed, and to
    // the main window's first paint; negative when the probe failed.
    double toMain = -1, toComposed = -1, toPaint = -1;
};

// stoll stops at the first character after the digits, so "main_ns=123" and a newline give 123. An
// absent key gives -1; a key with no number after it makes stoll throw.
long long valueOf(const std::string& text, const std::string& key) {
    const auto at = text.find(key + "=");
    return at == std::string::npos ? -1 : std::stoll(text.substr(at + key.size() + 1));
}

// Spawns the probe with exactly this environment, reads its output until the pipe closes, then
// turns the printed clock marks into times since the spawn. A failed pipe or spawn returns the
// negative defaults.
Start startOnce(const std::vector<std::string>& environment) {
    int output[2];
    if (::pipe(output) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    std::vector<char*> env;
    // The array borrows the strings' buffers, so `environment` must stay unchanged until
    // posix_spawn returns.
    for (const auto& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(QUORVEL_STARTUP_PROBE), nullptr};
    pid_t pid = -1;
    const auto start = Clock::now();
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    // posix_spawn returns the error number itself, zero for success. The parent has already closed
    // its write end; while it held that, the read loop below would never see the end of the
    // output.
    if (failed) {
        ::close(output[0]);
        return {};
    }
    std::string text;
    char buffer[256];
    ssize_t got;
    // Reading comes before waitpid: a child that filled the pipe would block, and a parent already
    // waiting for it would wait forever.
    while ((got = ::read(output[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(output[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Both processes read the same monotonic clock, so their readings can be subtracted: a start
    // at 5,000,000,000 ns and a mark at 5,412,300,000 ns give 412.3 ms.
    const long long started =
        std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
    const auto since = [&](const char* key) {
        const long long at = valueOf(text, key);
        return at < 0 ? -1.0 : static_cast<double>(at - started) / 1e6;
    };
    return {since("main_ns"), since("composed_ns"), since("painted_ns")};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // Without an argument there are seven warm runs; zero, a negative number or a word gives one,
    // so the statistics at the end have at least one value.
    const int warmRuns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    quorvel::test::PrivateSessionBus bus;
    quorvel::test::PrivatePulseServer pulse;
    if (!bus.started() || !pulse.started()) {
        std::fprintf(stderr, "the private session bus or sound server did not start\n");
        return 1;
    }
    QTemporaryDir home;
    const fs::path root = home.path().toStdString();
    for (const char* folder : {"home", "config", "cache", "runtime", "tmp"})
        fs::create_directories(root / folder);
    fs::permissions(root / "runtime", fs::perms::owner_all);
    writeLibrary(root);

    std::vector<std::string> environment;
    // Compares the start of an entry, equals sign included, so "HOME=" does not match
    // "HOMEPAGE=x", while "XDG_" takes the whole family. An entry left in would stand beside the
    // private value added below.
    const auto replaced = [](const std::string& entry) {
        for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=",
                                 "DBUS_SESSION_BUS_ADDRESS=", "PULSE_SERVER=", "HOME=", "TMPDIR=", "XDG_"})
            if (entry.rfind(name, 0) == 0) return true;
        return false;
    };
    for (char** entry = environ; *entry; ++entry)
        if (!replaced(*entry)) environment.emplace_back(*entry);
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
    environment.push_back("PULSE_SERVER=" + pulse.serverString());
    environment.push_back("HOME=" + (root / "home").string());
    environment.push_back("XDG_DATA_HOME=" + (root / "data").string());
    environment.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
    environment.push_back("XDG_CACHE_HOME=" + (root / "cache").string());
    environment.push_back("XDG_RUNTIME_DIR=" + (root / "runtime").string());
    environment.push_back("TMPDIR=" + (root / "tmp").string());
    environment.push_back(std::string(probeMark) + "=1");

    // The drop comes after the library is written and just before the first start, which reads
    // both files back in for the warm runs.
    quorvel::test::dropFromPageCache(root / "data" / "Quorvel" / "library.json");
    quorvel::test::dropFromPageCache(QUORVEL_STARTUP_PROBE);
    const auto report = [](const char* run, const Start& start) {
        std::printf("%s: %.1f ms (main at %.1f, composed at %.1f)\n", run, start.toPaint, start.toMain,
                    start.toComposed);
    };
    const Start first = startOnce(environment);
    if (first.toPaint < 0) {
        std::fprintf(stderr, "the first start did not paint its main window\n");
        return 1;
    }
    const double cold = first.toPaint;
    report("first run (fresh home, library and program out of the page cache)", first);
    std::vector<double> warm;
    for (int run = 0; run < warmRuns; ++run) {
        const Start start = startOnce(environment);
        if (start.toPaint < 0) {
            std::fprintf(stderr, "a warm start did not paint its main window\n");
            return 1;
        }
        warm.push_back(start.toPaint);
        report(("warm run " + std::to_string(run + 1)).c_str(), start);
    }
    // Sorting puts the extremes at the ends. Of seven runs the median is index 3, the fourth; an
    // even count takes the upper of the middle two.
    std::sort(warm.begin(), warm.end());
    std::printf(
        "songs=%d collections=%d first_ms=%.1f warm_median_ms=%.1f warm_min_ms=%.1f warm_max_ms=%.1f\n",
        collections * songsPerCollection, collections, cold, warm[warm.size() / 2], warm.front(),
        warm.back());
    std::printf("startup_ms=%.1f\n", cold);
    return 0;
}
