// Plays a generated song through a private PulseAudio server on both of the player's paths
// (the direct file player and the engine, on their own PulseAudio streams) and counts the
// server's underflows and the streams' late periods,
// first with nothing else running, then while a progressive separation session makes the
// whole song's instrumental with a network of HTDemucs' size in the same process. A probe
// thread at the audio threads' priority measures how late it wakes up meanwhile.
//
// Each row runs in a child process: as the current user, and when that is root, once more as
// "nobody" without real-time or nice privileges (an ordinary desktop user), with a sound server
// of its own.
//
// Usage: bench_live_separation [song_seconds=240] [idle_seconds=40]

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/live_separation/CountingOutput.hpp"
#include "bench/live_separation/LatencyProbe.hpp"
#include "bench/support/Song.hpp"
#include "bench/support/StandInNetwork.hpp"
#include "platform/async/Async.hpp"
#include "platform/audio/PulseOutput.hpp"
#include "playback/player/AudioPlayer.hpp"
#include "preparation/analysis/TrackPreparation.hpp"
#include "preparation/separation/ProgressiveStemSession.hpp"
#include "preparation/separation/StemWorker.hpp"
#include "tests/support/PrivatePulseServer.hpp"

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point begin) { return std::chrono::duration<double>(Clock::now() - begin).count(); }

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + "/" + five + "/" + fifteen;
}

PackagedModel packageOf(const fs::path& folder) {
    ml::writeScriptPackage(bench::standInNetwork(), folder);
    PackagedModel packaged;
    packaged.revision = std::string(40, 'e');
    for (const char* path : {ml::package::manifest, ml::package::graph, ml::package::weights})
        packaged.artifacts.push_back({path, fs::file_size(folder / path)});
    packaged.locate = [folder] { return std::optional<fs::path>(folder); };
    return packaged;
}

struct Usage {
    long minorFaults = 0;
    long voluntary = 0;
    long involuntary = 0;
};

Usage usageNow() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {usage.ru_minflt, usage.ru_nvcsw, usage.ru_nivcsw};
}

// Pumps the event loop for `seconds`.
void playFor(double seconds) {
    async::runEventLoopUntil([] { return false; },
                             std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000)));
}

// One row: idle playback, then playback while the whole song is separated. Prints key=value.
int runRow(int argc, char** argv, double songSeconds, double idleSeconds) {
    char pattern[] = "/tmp/quorvel-live-XXXXXX";
    if (!mkdtemp(pattern)) return 2;
    const fs::path work = pattern;
    setenv("HOME", work.c_str(), 1);
    setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    setenv("TMPDIR", work.c_str(), 1);
    QCoreApplication app(argc, argv);

    int status = 0;
    {
        test::PrivatePulseServer server;
        if (!server.started()) {
            std::fprintf(stderr, "no private PulseAudio server (see %s)\n", server.logFile().c_str());
            return 2;
        }
        const auto song = bench::writeSong(work, songSeconds);
        const auto packaged = packageOf(work / "HTDemucs_CoreML_FP16.mlpackage");
        // The app prepares the current song first: its decoded copy is what the session reads.
        const auto record = TrackPreparation::prepare(song, true);

        const auto serverString = server.serverString();
        auto outputsCounted = [&serverString](std::shared_ptr<bench::UnderflowCounts> counts) {
            auto factory = [serverString, counts] {
                return std::make_unique<bench::CountingOutput>(
                    std::make_unique<audio::PulseOutput>(serverString, "Quorvel"), counts);
            };
            return PlaybackOutputs{factory, factory};
        };
        const auto directCounts = std::make_shared<bench::UnderflowCounts>();
        const auto engineCounts = std::make_shared<bench::UnderflowCounts>();
        const auto total = [&] { return directCounts->total() + engineCounts->total(); };
        const auto late = [&] { return directCounts->late() + engineCounts->late(); };
        AudioPlayer direct(outputsCounted(directCounts));
        AudioPlayer engine(outputsCounted(engineCounts));
        std::vector<std::string> errors;
        for (auto* player : {&direct, &engine}) {
            player->onError = [&errors](const std::string& text) { errors.push_back(text); };
            player->onEnd = [player] { player->play(); };
        }
        direct.loadSource(song);
        engine.load(record);

        bench::LatencyProbe probe;
        direct.play();
        engine.play();
        playFor(2.0);  // streams settle

        const auto idleBefore = total();
        const auto idleLateBefore = late();
        probe.setPhase(0);
        playFor(idleSeconds);
        probe.setPhase(-1);
        const auto underflowsIdle = total() - idleBefore;
        const auto lateIdle = late() - idleLateBefore;

        const auto modelBefore = total();
        const auto modelLateBefore = late();
        const auto directBefore = directCounts->total();
        const auto usageBefore = usageNow();
        probe.setPhase(1);
        StemWorker worker(packaged);
        auto session = ProgressiveStemSession::make(record, worker);
        std::vector<double> steps;
        std::optional<std::string> failure;
        bool finished = false;
        const auto begin = Clock::now();
        async::spawn(nullptr, [&]() -> async::Task<void> {
            try {
                for (;;) {
                    const auto stepBegin = Clock::now();
                    const auto step = co_await session->step();
                    steps.push_back(since(stepBegin));
                    if (step.ready) break;
                }
            } catch (const std::exception& error) {
                failure = error.what();
            }
            finished = true;
        });
        async::runEventLoopUntil([&] { return finished; }, std::chrono::hours(1));
        const double separationSeconds = since(begin);
        probe.setPhase(-1);
        const auto usageAfter = usageNow();
        const auto underflowsModel = total() - modelBefore;
        const auto lateModel = late() - modelLateBefore;
        const auto directModel = directCounts->total() - directBefore;
        playFor(0.05);

        direct.stop();
        engine.stop();
        session.reset();

        std::vector<double> later(steps.begin() + std::min<std::size_t>(1, steps.size()), steps.end());
        std::sort(later.begin(), later.end());
        const double median = later.empty() ? 0 : later[later.size() / 2];
        std::printf(
            "row uid=%d song_s=%.0f steps=%zu separation_s=%.1f first_step_s=%.2f median_step_s=%.2f "
            "minflt=%ld nvcsw=%ld nivcsw=%ld direct_underflows=%llu engine_underflows=%llu "
            "errors=%zu failure=%s load=%s\n",
            static_cast<int>(getuid()), songSeconds, steps.size(), separationSeconds,
            steps.empty() ? 0.0 : steps.front(), median, usageAfter.minorFaults - usageBefore.minorFaults,
            usageAfter.voluntary - usageBefore.voluntary, usageAfter.involuntary - usageBefore.involuntary,
            static_cast<unsigned long long>(directModel),
            static_cast<unsigned long long>(underflowsModel - directModel), errors.size(),
            failure.value_or("none").c_str(), loadAverage().c_str());
        std::printf("late_wake_idle p50_ms=%.3f p999_ms=%.3f max_ms=%.3f samples=%zu\n",
                    probe.quantileMs(0, 0.5), probe.quantileMs(0, 0.999), probe.maxMs(0), probe.count(0));
        std::printf("late_wake_model p50_ms=%.3f p999_ms=%.3f max_ms=%.3f samples=%zu\n",
                    probe.quantileMs(1, 0.5), probe.quantileMs(1, 0.999), probe.maxMs(1), probe.count(1));
        std::printf("late_periods_model=%llu late_periods_idle=%llu\n",
                    static_cast<unsigned long long>(lateModel), static_cast<unsigned long long>(lateIdle));
        std::printf("underflows_model=%llu underflows_idle=%llu late_wake_p999_ms=%.3f\n",
                    static_cast<unsigned long long>(underflowsModel),
                    static_cast<unsigned long long>(underflowsIdle), probe.quantileMs(1, 0.999));
        std::fflush(stdout);
        status = failure || !errors.empty() ? 1 : 0;
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return status;
}

// Runs this program as a row in a child process; as "nobody" without real-time or nice
// privileges when `unprivileged`. Returns the row's last line.
std::optional<std::string> runChild(const char* self, bool unprivileged,
                                    const std::vector<std::string>& arguments) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        if (unprivileged) {
            const rlimit none{0, 0};
            setrlimit(RLIMIT_RTPRIO, &none);
            setrlimit(RLIMIT_NICE, &none);
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        }
        std::vector<char*> argv = {const_cast<char*>(self), const_cast<char*>("--row")};
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(self, argv.data());
        _exit(4);
    }
    close(pipeEnds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<std::size_t>(n));
        std::fwrite(buffer, 1, static_cast<std::size_t>(n), stderr);
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return std::nullopt;
    std::istringstream lines(output);
    std::string line, last;
    while (std::getline(lines, line))
        if (!line.empty()) last = line;
    return last;
}

// "a=1 b=2" with `suffix` appended to every key.
std::string suffixed(const std::string& line, const std::string& suffix) {
    std::istringstream words(line);
    std::string word, result;
    while (words >> word) {
        const auto equals = word.find('=');
        if (!result.empty()) result += ' ';
        result += equals == std::string::npos ? word : word.substr(0, equals) + suffix + word.substr(equals);
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--row") == 0) {
        const double song = argc > 2 ? std::atof(argv[2]) : 240.0;
        const double idle = argc > 3 ? std::atof(argv[3]) : 40.0;
        return runRow(argc, argv, song, idle);
    }
    const std::vector<std::string> arguments = {argc > 1 ? argv[1] : "240", argc > 2 ? argv[2] : "40"};
    const std::string self = fs::canonical("/proc/self/exe").string();
    std::fprintf(stderr, "load before: %s\n", loadAverage().c_str());
    std::string summary;
    bool complete = true;
    struct Row {
        const char* suffix;
        bool unprivileged;
    };
    std::vector<Row> rows = {{getuid() == 0 ? "_root" : "_user", false}};
    if (getuid() == 0) rows.push_back({"_user", true});
    for (const auto& row : rows) {
        const auto line = runChild(self.c_str(), row.unprivileged, arguments);
        if (!line) {
            complete = false;
            continue;
        }
        summary += (summary.empty() ? "" : " ") + suffixed(*line, row.suffix);
    }
    std::fprintf(stderr, "load after: %s\n", loadAverage().c_str());
    std::printf("%s\n", summary.c_str());
    return complete ? 0 : 1;
}
