// Dropouts while every core is busy with other processes, in one run per kind of user: as the
// user running the bench (root on CI: real-time scheduling allowed) and as `nobody` (no
// real-time, no raised priority; the bench runs itself again through setpriv, with its own
// private server). In each run, side by side under the same load:
//   underruns_null    late periods of the player's engine path on the null output (no server)
//   underflows_pulse  the server's underflow reports on the player's engine path stream, through
//                     a private PulseAudio server
//   underflows_pacat  the same server's underflow reports on pacat playing the same audio with
//                     the same buffer (pacat -v says "Stream underrun.")
//
// Usage: bench_underruns [seconds]   (default 300 per kind of user)

#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/async/MainThread.hpp"
#include "platform/audio/NullOutput.hpp"
#include "platform/audio/PulseOutput.hpp"
#include "playback/player/AudioPlayer.hpp"
#include "tests/support/PrivatePulseServer.hpp"

// POSIX leaves it to the program to declare this. spawnWith passes it on, so a spawned command
// gets the environment as it stands at that moment.
extern char** environ;

using namespace quorvel;

namespace {

// The files written and the frame count given to the player all rest on this length. 30 s at 220
// Hz is 6,600 whole cycles, so the song joins its own start without a jump; another length could
// add a click at each repeat.
constexpr double songSeconds = 30.0;
constexpr std::int64_t songFrames = static_cast<std::int64_t>(songSeconds * 44100);

float sample(std::int64_t i) {
    return static_cast<float>(0.3 * std::sin(2 * M_PI * 220.0 * static_cast<double>(i) / 44100.0));
}

void writeSong(const std::filesystem::path& path) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<float> samples(static_cast<std::size_t>(songFrames) * 2);
    // Interleaved stereo: frame i fills places 2i and 2i + 1 with the same value, which is why the
    // buffer holds twice songFrames.
    for (std::int64_t i = 0; i < songFrames; ++i) samples[2 * i] = samples[2 * i + 1] = sample(i);
    sf_writef_float(file, samples.data(), songFrames);
    sf_close(file);
}

// The song repeated for `seconds`, raw float32 stereo, for pacat.
void writeRaw(const std::filesystem::path& path, double seconds) {
    std::ofstream out(path, std::ios::binary);
    std::vector<float> samples(static_cast<std::size_t>(songFrames) * 2);
    for (std::int64_t i = 0; i < songFrames; ++i) samples[2 * i] = samples[2 * i + 1] = sample(i);
    // Writes whole songs until at least one song more than the run is there, so pacat does not
    // reach the end of its input while it is measured. For 300 s the loop runs at 0, 30, ... 300:
    // 11 copies, 330 s.
    for (double done = 0; done < seconds + songSeconds; done += songSeconds) {
        out.write(reinterpret_cast<const char*>(samples.data()),
                  static_cast<std::streamsize>(samples.size() * sizeof(float)));
    }
}

// One busy process per core; they spin until killed.
std::vector<pid_t> occupyEveryCore() {
    std::vector<pid_t> children;
    // hardware_concurrency() may return 0 when the number is unknown; one busy process is started
    // then.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            // volatile keeps the compiler from dropping the loop. The child never leaves it, so it
            // never runs the parent's code that follows.
            volatile std::uint64_t x = 0;
            for (;;) x = x + 1;
        }
        // A failed fork gives -1, which must stay out of the list: kill(-1, ...) would signal
        // every process this user may signal.
        if (pid > 0) children.push_back(pid);
    }
    return children;
}

void release(const std::vector<pid_t>& children) {
    // All are killed before the first wait, so the load ends at once; the waits then clear away
    // the ended processes.
    for (pid_t pid : children) kill(pid, SIGKILL);
    for (pid_t pid : children) waitpid(pid, nullptr, 0);
}

pid_t spawnWith(const std::vector<std::string>& command, const std::filesystem::path& input,
                const std::filesystem::path& output, const std::filesystem::path& errors) {
    std::vector<char*> argv;
    // The pointers borrow the strings of `command`, which outlive the spawn call. The list must
    // end with a null pointer.
    for (const auto& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = -1;
    // posix_spawnp looks the command up in PATH and returns an error number, 0 on success. Callers
    // get -1 for a failure and must check it before kill or waitpid.
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

// Counts lines, not occurrences: a line holding the text twice adds one. A file that cannot be
// opened gives 0.
std::size_t countLines(const std::filesystem::path& path, const std::string& text) {
    std::ifstream in(path);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find(text) != std::string::npos) ++count;
    }
    return count;
}

struct Figures {
    std::uint64_t nullLate = 0;
    std::uint64_t pulseUnderflows = 0;
    std::uint64_t pulseLate = 0;
    std::uint64_t pacatUnderflows = 0;
    int errors = 0;
};

// A player on the engine path that plays the song again at each end.
struct LoopingPlayer {
    explicit LoopingPlayer(PlaybackOutputs outputs, const PreparedTrack& record)
        : player(std::move(outputs)) {
        // The callbacks hold `this`, so a LoopingPlayer must stay where it was built. They are set
        // before load(), so an error reported while loading is counted too.
        player.onError = [this](const std::string& text) {
            ++errors;
            std::fprintf(stderr, "player error: %s\n", text.c_str());
        };
        player.onEnd = [this] { player.play(); };
        player.load(record);
    }
    AudioPlayer player;
    int errors = 0;
};

// The order matters: server, audio files and players are ready before the load starts, the
// counters are read while it still runs, and pacat's log is read only after pacat has ended.
Figures runOnce(double seconds) {
    QTemporaryDir folder;
    const std::filesystem::path root = folder.path().toStdString();
    test::PrivatePulseServer server;
    if (!server.started()) {
        std::fprintf(stderr, "pulseaudio could not start; see %s\n", server.logFile().c_str());
        // In the run as nobody this leaves standard output empty, which runAsNobody takes as
        // failure and answers by showing the log.
        std::exit(2);
    }
    writeSong(root / "original.caf");
    writeRaw(root / "song.raw", seconds);
    PreparedTrack record;
    record.key = "underruns";
    record.frames = songFrames;
    // The folder that holds original.caf, not the file itself.
    record.audioPath = root.string();

    PlaybackOutputs nullOutputs;
    nullOutputs.engineOutput = [] { return std::make_unique<audio::NullOutput>(); };
    nullOutputs.filePlayerOutput = [] { return std::make_unique<audio::NullOutput>(); };
    PlaybackOutputs pulseOutputs;
    const std::string address = server.serverString();
    // The address is captured by value, so each factory keeps its own copy.
    pulseOutputs.engineOutput = [address] { return std::make_unique<audio::PulseOutput>(address); };
    pulseOutputs.filePlayerOutput = [address] { return std::make_unique<audio::PulseOutput>(address); };
    LoopingPlayer onNull(nullOutputs, record);
    LoopingPlayer onPulse(pulseOutputs, record);

    // pacat with the stream's own buffer: the target length and the period it is asked for.
    const auto latency = std::chrono::milliseconds(audio::PulseOutput::targetLatency).count();
    // This conversion compiles only if whole milliseconds lose nothing, so a finer unit in
    // PulseOutput would stop the build instead of giving pacat a rounded buffer.
    const auto period = std::chrono::milliseconds(audio::PulseOutput::period).count();
    const pid_t pacat = spawnWith(
        {"pacat", "-v", "--server=" + address, "--raw", "--format=float32le", "--channels=2", "--rate=44100",
         "--latency-msec=" + std::to_string(latency), "--process-time-msec=" + std::to_string(period)},
        root / "song.raw", "/dev/null", root / "pacat.log");

    const auto children = occupyEveryCore();
    onNull.player.play();
    onPulse.player.play();
    // The condition is never true, so the time limit alone ends the wait, while this thread goes
    // on handling events.
    async::runEventLoopUntil([] { return false; },
                             std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000)));
    // Read before the load is released and the players are stopped, so that neither step adds to
    // the figures.
    Figures figures;
    figures.nullLate = onNull.player.engine().underruns();
    figures.pulseUnderflows = onPulse.player.engine().serverUnderflows();
    figures.pulseLate = onPulse.player.engine().underruns();
    release(children);
    // Skipped when pacat could not be spawned. Otherwise the wait makes sure pacat writes nothing
    // more to its log before the lines are counted.
    if (pacat > 0) {
        kill(pacat, SIGTERM);
        waitpid(pacat, nullptr, 0);
    }
    figures.pacatUnderflows = countLines(root / "pacat.log", "Stream underrun");
    figures.errors = onNull.errors + onPulse.errors;
    onNull.player.stop();
    onPulse.player.stop();
    return figures;
}

// With the prefix "root_" the first key reads root_underruns_null=. The late periods of the pulse
// stream are left out here; main prints them separately.
std::string keys(const Figures& f, const std::string& prefix) {
    std::ostringstream out;
    out << prefix << "underruns_null=" << f.nullLate << " " << prefix
        << "underflows_pulse=" << f.pulseUnderflows << " " << prefix
        << "underflows_pacat=" << f.pacatUnderflows;
    return out.str();
}

// Runs this bench again as `nobody`; its figures come back on its standard output.
bool runAsNobody(const char* self, double seconds, Figures& figures) {
    QTemporaryDir folder;
    const std::filesystem::path out = std::filesystem::path(folder.path().toStdString()) / "nobody.out";
    const std::filesystem::path log = std::filesystem::path(folder.path().toStdString()) / "nobody.log";
    // A copy of this program that `nobody` may run, wherever the build lies.
    const std::filesystem::path copy = std::filesystem::path(folder.path().toStdString()) / "bench_underruns";
    std::filesystem::copy_file(self, copy);
    // QTemporaryDir makes a folder only its owner can enter, so it is opened up for `nobody` to
    // reach the copy. The output files can stay at 0600: they are opened before setpriv changes
    // the user, and the new run inherits the open descriptors.
    std::filesystem::permissions(folder.path().toStdString(), std::filesystem::perms::all);
    std::filesystem::permissions(
        copy, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
    const pid_t pid =
        spawnWith({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--inh-caps=-all",
                   "--reset-env", copy.string(), "--child", std::to_string(seconds)},
                  "/dev/null", out, log);
    if (pid <= 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(out);
    std::string line;
    if (!std::getline(in, line)) {
        std::ifstream errors(log);
        std::fprintf(stderr, "the run as nobody printed nothing:\n%s\n",
                     std::string(std::istreambuf_iterator<char>(errors), {}).c_str());
        return false;
    }
    // The five numbers must keep the order in which main prints them for --child; fewer than five
    // converted counts as a failed run.
    return std::sscanf(line.c_str(), "%lu %lu %lu %lu %d", &figures.nullLate, &figures.pulseUnderflows,
                       &figures.pulseLate, &figures.pacatUnderflows, &figures.errors) == 5;
}

}  // namespace

int main(int argc, char** argv) {
    const bool child = argc > 1 && std::string(argv[1]) == "--child";
    const char* secondsArgument = child ? (argc > 2 ? argv[2] : nullptr) : (argc > 1 ? argv[1] : nullptr);
    // Without an argument the run takes 300 s. atof gives 0 for text that is no number, which is
    // raised to 1 s.
    const double seconds = secondsArgument ? std::max(1.0, std::atof(secondsArgument)) : 300.0;
    // The parent starts this run with --reset-env, so PATH is set here for posix_spawnp to find
    // pacat.
    if (child) setenv("PATH", "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin", 1);
    QCoreApplication app(argc, argv);

    if (child) {
        const Figures f = runOnce(seconds);
        std::printf("%lu %lu %lu %lu %d\n", static_cast<unsigned long>(f.nullLate),
                    static_cast<unsigned long>(f.pulseUnderflows), static_cast<unsigned long>(f.pulseLate),
                    static_cast<unsigned long>(f.pacatUnderflows), f.errors);
        return 0;
    }

    const std::string user = getuid() == 0 ? "root" : "user";
    const Figures own = runOnce(seconds);
    std::printf("user=%s seconds=%.0f busy_processes=%u %s pulse_late_periods=%lu errors=%d\n", user.c_str(),
                seconds, std::max(1u, std::thread::hardware_concurrency()), keys(own, "").c_str(),
                static_cast<unsigned long>(own.pulseLate), own.errors);
    // Shows the first figures before the second run, which takes as long again.
    std::fflush(stdout);
    Figures nobody;
    // Only root can switch to another user, so for others the second run is skipped. The /proc
    // link gives the program's real path however it was started.
    const bool ranAsNobody =
        getuid() == 0 &&
        runAsNobody(std::filesystem::read_symlink("/proc/self/exe").c_str(), seconds, nobody);
    if (ranAsNobody) {
        std::printf("user=nobody seconds=%.0f %s pulse_late_periods=%lu errors=%d\n", seconds,
                    keys(nobody, "").c_str(), static_cast<unsigned long>(nobody.pulseLate), nobody.errors);
    }
    std::printf("%s%s%s\n", keys(own, user + "_").c_str(), ranAsNobody ? " " : "",
                ranAsNobody ? keys(nobody, "nobody_").c_str() : "");
    // The exit status reflects player errors only; dropouts are reported but do not fail the
    // bench. Without a second run its errors stay 0.
    return own.errors + nobody.errors == 0 ? 0 : 1;
}
