// Plays a generated song through a private PulseAudio server on both of the player's paths
// (the direct file player and the engine, on their own PulseAudio streams) and counts the
// server's underflows and the streams' late periods, first with nothing of the model running, then
// while a progressive separation session makes the whole song's instrumental in the same process
// (its time over the song's length is the real-time factor). A probe thread at the audio threads'
// priority measures how late it wakes up meanwhile.
//
// The model: --model PATH, else the real-size package beside the repository when it is there,
// else the stand-in network (--stand-in forces it); it is installed before the rows (installed,
// opened and run once, as a first use does), so each row opens an installed model.
//
// Each row runs in a child process with a sound server of its own: alone as the current user
// (rtf, underflows_model, underflows_idle), and beside 5 busy programs (both phases), as the
// current user and, when that is root, once more as "nobody" without real-time or nice
// privileges (an ordinary desktop user): underflows_model_busy5_user.
//
// Usage: bench_live_separation [--model PATH | --stand-in] [--song 240] [--idle 40] [--busy 5]
//                              [--rows quiet,busy]

#include <sys/resource.h>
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
#include <string>
#include <vector>

#include "bench/live_separation/CountingOutput.hpp"
#include "bench/live_separation/LatencyProbe.hpp"
#include "bench/support/BenchModel.hpp"
#include "bench/support/Children.hpp"
#include "bench/support/Figures.hpp"
#include "bench/support/Options.hpp"
#include "bench/support/Song.hpp"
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

struct RowOptions {
    double songSeconds = 240;
    double idleSeconds = 40;
    int busy = 0;
};

// One row: idle playback, then playback while the whole song is separated, beside `busy` busy
// programs in both phases. The model is installed in the data folder of the environment. Prints
// key=value.
int runRow(int argc, char** argv, const bench::BenchModel& model, const RowOptions& options) {
    char pattern[] = "/tmp/quorvel-live-XXXXXX";
    if (!mkdtemp(pattern)) return 2;
    const fs::path work = pattern;
    setenv("HOME", work.c_str(), 1);
    setenv("TMPDIR", work.c_str(), 1);
    // A data folder of the row's own user (the song's analysis is written there) with the models
    // installed before the rows.
    const char* installed = std::getenv("XDG_DATA_HOME");
    if (!installed) return 2;
    fs::create_directories(work / "data" / "Quorvel");
    fs::create_symlink(fs::path(installed) / "Quorvel" / "Models", work / "data" / "Quorvel" / "Models");
    setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    QCoreApplication app(argc, argv);
    const double songSeconds = options.songSeconds;
    const double idleSeconds = options.idleSeconds;

    int status = 0;
    {
        test::PrivatePulseServer server;
        if (!server.started()) {
            std::fprintf(stderr, "no private PulseAudio server (see %s)\n", server.logFile().c_str());
            return 2;
        }
        const auto song = bench::writeSong(work, songSeconds);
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
        const bench::BusyPrograms busy(options.busy);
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
        StemWorker worker(model.packaged);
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
            "row uid=%d busy=%d song_s=%.0f steps=%zu separation_s=%.1f rtf=%.3f first_step_s=%.2f "
            "median_step_s=%.2f peak_mb=%.0f "
            "minflt=%ld nvcsw=%ld nivcsw=%ld direct_underflows=%llu engine_underflows=%llu "
            "errors=%zu failure=%s load=%s\n",
            static_cast<int>(getuid()), options.busy, songSeconds, steps.size(), separationSeconds,
            separationSeconds / songSeconds, steps.empty() ? 0.0 : steps.front(), median,
            bench::peakMemoryMB(), usageAfter.minorFaults - usageBefore.minorFaults,
            usageAfter.voluntary - usageBefore.voluntary, usageAfter.involuntary - usageBefore.involuntary,
            static_cast<unsigned long long>(directModel),
            static_cast<unsigned long long>(underflowsModel - directModel), errors.size(),
            failure.value_or("none").c_str(), bench::loadAverage().c_str());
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

// Installs the model as a first use does: installed, opened, one window run.
int installChild(const bench::BenchModel& model) {
    StemWorker worker(model.packaged);
    worker.prepare([](const std::string&) {});
    StereoPCM window;
    window.left.assign(StemWorker::contractWindow, 0.1f);
    window.right.assign(StemWorker::contractWindow, -0.1f);
    worker.predict(window);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bench::spinWhenAsked(argc, argv);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    auto take = [&](const std::string& flag) { return bench::takeOption(arguments, flag); };
    const std::string role = take("--child").value_or("");
    RowOptions options;
    options.songSeconds = std::atof(take("--song").value_or("240").c_str());
    options.idleSeconds = std::atof(take("--idle").value_or("40").c_str());
    const int busy = std::atoi(take("--busy").value_or("5").c_str());
    options.busy = std::atoi(take("--row-busy").value_or("0").c_str());
    const std::string rows = take("--rows").value_or("quiet,busy");

    const bool parent = role.empty();
    const fs::path work = parent
                              ? fs::temp_directory_path() / ("quorvel-bench-live-" + std::to_string(getpid()))
                              : fs::path(std::getenv("QUORVEL_BENCH_WORK"));
    if (parent) {
        fs::create_directories(work);
        // Rows of an unprivileged user read the installed model too.
        fs::permissions(work, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    const auto model = bench::chooseModel(arguments, work);
    if (role == "install") return installChild(model);
    if (role == "row") return runRow(argc, argv, model, options);

    setenv("QUORVEL_BENCH_WORK", work.c_str(), 1);
    setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    std::fprintf(stderr, "model: %s (%s)\nload before: %s\n", model.folder.c_str(),
                 model.real ? "real size" : "stand-in", bench::loadAverage().c_str());
    const auto modelArguments = model.arguments();
    auto withModel = [&](std::vector<std::string> extra) {
        extra.insert(extra.end(), modelArguments.begin(), modelArguments.end());
        return extra;
    };
    if (!bench::runSelf(withModel({"--child", "install"}))) return 1;
    // Everything the rows read is readable by every user.
    for (const auto& entry : fs::recursive_directory_iterator(work)) {
        std::error_code ignored;
        fs::permissions(
            entry.path(),
            fs::perms::others_read | fs::perms::group_read |
                (entry.is_directory() ? fs::perms::others_exec | fs::perms::group_exec : fs::perms::none),
            fs::perm_options::add, ignored);
    }

    const std::string self = getuid() == 0 ? "root" : "user";
    struct Row {
        std::string name;
        int busy;
        bool unprivileged;
    };
    std::vector<Row> chosen;
    if (rows.find("quiet") != std::string::npos) chosen.push_back({"_" + self, 0, false});
    if (rows.find("busy") != std::string::npos) {
        chosen.push_back({"_busy" + std::to_string(busy) + "_" + self, busy, false});
        if (getuid() == 0) chosen.push_back({"_busy" + std::to_string(busy) + "_user", busy, true});
    }
    std::string summary;
    bool complete = true;
    for (const auto& row : chosen) {
        bench::ChildOptions childOptions;
        childOptions.unprivileged = row.unprivileged;
        const auto output = bench::runSelf(
            withModel({"--child", "row", "--song", std::to_string(options.songSeconds), "--idle",
                       std::to_string(options.idleSeconds), "--row-busy", std::to_string(row.busy)}),
            childOptions);
        if (!output) {
            complete = false;
            continue;
        }
        const auto figures = bench::figuresIn(*output);
        auto get = [&](const std::string& key) { return bench::figure(figures, key).value_or(-1); };
        char line[512];
        std::snprintf(line, sizeof line,
                      "underflows_model%s=%.0f underflows_idle%s=%.0f rtf%s%s=%.3f separation_s%s%s=%.1f "
                      "late_wake_p999_ms%s=%.2f",
                      row.name.c_str(), get("underflows_model"), row.name.c_str(), get("underflows_idle"),
                      model.suffix().c_str(), row.name.c_str(), get("rtf"), model.suffix().c_str(),
                      row.name.c_str(), get("separation_s"), row.name.c_str(), get("late_wake_p999_ms"));
        summary += (summary.empty() ? "" : " ") + std::string(line);
        // The real-time factor of the song separated with nothing else running.
        if (row.busy == 0) {
            std::snprintf(line, sizeof line, " rtf%s=%.3f", model.suffix().c_str(), get("rtf"));
            summary += line;
        }
    }
    std::fprintf(stderr, "load after: %s\n", bench::loadAverage().c_str());
    std::printf("model=%s %s\n", model.real ? "real-size" : "stand-in", summary.c_str());
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return complete ? 0 : 1;
}
