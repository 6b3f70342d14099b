// The instrumental end to end, as a new user meets it: the real program on a private desktop (X
// server, session bus, accessibility bus, PulseAudio), a fresh data folder where a first start
// (the first song played) installs the real-size vocal model bundled with the build, and a
// library of four 4-minute MP3 songs the benchmark writes. Every measured run is a fresh start on
// a fresh home holding only the library and the installed model: the window comes up, the first
// song is played with `playerctl play` (--play-after-ms after the window is up), and for the
// first minute of the song
//   - the pieces of its instrumental are timed as their files are written (inotify);
//   - the instrumental button is read and pressed over AT-SPI as a screen reader user would: on
//     at the first moment it is enabled, and again after every return to the original, each
//     return counted. Whether it is on is read from the screen: the button is drawn in the
//     accent colour while the instrumental is asked for (a return: the accent goes). Whether its
//     label said "не успевает" before the first offer is noted;
//   - the underflows the sound server reported to the program are counted from its debug log.
// Parts (--part, comma separated; default e2e,2cpu,user):
//   e2e        the program choosing its threads on the whole machine;
//   2cpu       the same under `taskset -c 0,1` (--cpus), then bare libtorch on the graph the
//              program installed, one thread per CPU, on the same CPUs in the same run;
//   busy       as e2e beside 5 busy programs (--busy) of ordinary priority;
//   busy-2cpu  the same on the CPUs of --cpus;
//   user       as an ordinary user (nobody, no real-time or nice privileges, a session bus of
//              its own, offscreen, the song only playing) beside the busy programs;
//   user-2cpu  the same on the CPUs of --cpus.
// The busy parts run --busy-runs times (default 1); their figures are the underflows.
// Figures (the last line): first_piece_s_e2e, first_piece_s_e2e_2cpu (medians of the runs),
// returns_after_first_offer, returns_after_first_offer_2cpu (the largest count of the runs),
// piece_s_2cpu (median of the intervals between the song's pieces after the second),
// bare_piece_s_2cpu (median of bare runs after the second), underflows_e2e_busy5_user; and
// others beside them (second pieces, runs offered, runs that said "не успевает" first, the
// underflows of every part). Each run's details go to the standard error.
//
// Usage: bench_instrumental_e2e [--binary PATH] [--part e2e,2cpu,user] [--runs 5] [--busy-runs 1]
//                               [--cpus 0,1] [--play-after-ms 3000] [--listen-s 60] [--busy 5]
//                               [--keep] [--check-switch]
// --binary: the program to measure (default: this build's). --keep: the work folder stays.
// --check-switch: once the first piece is there, the song goes back to its start, so that the
// switch is offered even where the machine cannot keep pace (a check of the benchmark, not a
// measurement).
// Exits 0 when every part asked for measured, 1 when one could not.

#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/instrumental_e2e/Desktop.hpp"
#include "bench/instrumental_e2e/SongRun.hpp"
#include "bench/support/Children.hpp"
#include "bench/support/Figures.hpp"
#include "bench/support/Options.hpp"
#include "bench/support/Song.hpp"
#include "tests/support/SongLibrary.hpp"

using namespace quorvel;
using namespace quorvel::bench;
namespace fs = std::filesystem;

namespace {

constexpr double songSeconds = 240;
constexpr int songCount = 4;
constexpr const char* nobody = "65534";

std::string joined(const std::vector<double>& values, int decimals = 2) {
    std::string text;
    char number[32];
    for (double value : values) {
        std::snprintf(number, sizeof number, "%.*f", decimals, value);
        text += (text.empty() ? "" : ",") + std::string(number);
    }
    return text;
}

std::string number(double value, int decimals = 2) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string describe(const RunResult& run) {
    std::ostringstream text;
    text << "first_piece_s=" << (run.pieceS.empty() ? -1 : run.pieceS.front())
         << " second_piece_s=" << (run.pieceS.size() > 1 ? run.pieceS[1] : -1)
         << " first_offer_s=" << (run.firstOfferS ? *run.firstOfferS : -1) << " returns=" << run.returns
         << " returns_at_s=[" << joined(run.returnS) << "] behind_before_offer=" << run.behindBeforeOffer
         << " behind_later=" << run.behindLater << " underflows=" << run.underflows
         << " unread_button_states=" << run.unreadStates << " colour_seen=" << run.colourSeen
         << " accent_pixels_most=" << run.accentMost << " presses_without_effect=" << run.pressesWithoutEffect
         << " switch_s=[" << joined(run.switchS) << "]"
         << " window_s=" << run.windowS << " position_at_end=" << run.position << " pieces_s=["
         << joined(run.pieceS) << "]";
    if (!run.failure.empty()) text << " FAILED: " << run.failure;
    return text.str();
}

// Intervals between the pieces after the first: the pace once the song is under way.
std::vector<double> laterIntervals(const std::vector<RunResult>& runs) {
    std::vector<double> intervals;
    for (const auto& run : runs)
        for (std::size_t k = 2; k < run.pieceS.size(); ++k)
            intervals.push_back(run.pieceS[k] - run.pieceS[k - 1]);
    return intervals;
}

struct Part {
    std::vector<RunResult> runs;
    bool complete = true;
};

// The files a user's data folder gets, with the models installed by the first start.
Home freshHome(const fs::path& base, const std::vector<test::LibrarySong>& songs, const fs::path& models,
               bool copyModels) {
    Home home = makeHome(base);
    test::writeSongLibrary(home.data() / "Quorvel" / "library.json", songs);
    if (copyModels)
        fs::copy(models, home.data() / "Quorvel" / "Models", fs::copy_options::recursive);
    else
        fs::create_directory_symlink(models, home.data() / "Quorvel" / "Models");
    return home;
}

std::optional<fs::path> installedGraph(const fs::path& models) {
    std::error_code error;
    for (const auto& revision : fs::directory_iterator(models, error)) {
        const auto graph = revision.path() / "HTDemucs.mlmodelc" / "model.pt";
        if (fs::is_regular_file(graph, error)) return graph;
    }
    return std::nullopt;
}

// A session bus of the ordinary user's own, as their login would start it.
class UserBus {
public:
    explicit UserBus(const fs::path& folder) : folder_(folder) {
        fs::create_directories(folder);
        runTool(QProcessEnvironment::systemEnvironment(),
                {"chown", QString(nobody) + ":" + nobody, QString::fromStdString(folder.string())});
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QString::fromStdString((folder / "daemon.log").string()));
        process_.start("setpriv",
                       {"--reuid=" + QString(nobody), "--regid=" + QString(nobody), "--clear-groups",
                        "dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address()});
        for (int i = 0; i < 100 && !fs::exists(folder / "bus"); ++i) QThread::msleep(50);
    }
    ~UserBus() {
        process_.terminate();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
    bool started() const { return fs::exists(folder_ / "bus"); }
    QString address() const { return QString::fromStdString("unix:path=" + (folder_ / "bus").string()); }

private:
    fs::path folder_;
    QProcess process_;
};

}  // namespace

int main(int argc, char** argv) {
    spinWhenAsked(argc, argv);
    QCoreApplication application(argc, argv);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    auto take = [&](const std::string& flag) { return takeOption(arguments, flag); };
    const QString program = QString::fromStdString(take("--binary").value_or(QUORVEL_PROGRAM));
    const std::string parts = take("--part").value_or("e2e,2cpu,user");
    const int runs = std::max(1, std::atoi(take("--runs").value_or("5").c_str()));
    const int busyRuns = std::max(1, std::atoi(take("--busy-runs").value_or("1").c_str()));
    const std::string cpus = take("--cpus").value_or("0,1");
    const std::chrono::milliseconds playAfter(std::atoi(take("--play-after-ms").value_or("3000").c_str()));
    const std::chrono::seconds listen(std::atoi(take("--listen-s").value_or("60").c_str()));
    const int busy = std::atoi(take("--busy").value_or("5").c_str());
    const bool keep = std::find(arguments.begin(), arguments.end(), "--keep") != arguments.end();
    const bool backToStart =
        std::find(arguments.begin(), arguments.end(), "--check-switch") != arguments.end();
    const auto wants = [&](const std::string& part) {
        return ("," + parts + ",").find("," + part + ",") != std::string::npos;
    };
    if (!fs::exists(program.toStdString())) {
        std::fprintf(stderr, "no program at %s\n", program.toStdString().c_str());
        return 1;
    }

    const fs::path work =
        fs::temp_directory_path() / ("quorvel-bench-instrumental-" + std::to_string(getpid()));
    fs::create_directories(work / "songs");
    fs::permissions(work, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    std::fprintf(stderr, "program: %s\nload before: %s\n", program.toStdString().c_str(),
                 loadAverage().c_str());
    std::vector<test::LibrarySong> songs;
    for (int number = 1; number <= songCount; ++number) {
        const auto file = writeSong(work / "songs", songSeconds, "song-" + std::to_string(number));
        songs.push_back({file, "Песня " + std::to_string(number), songSeconds});
    }

    Desktop desktop;
    if (!desktop.failure().empty()) {
        std::fprintf(stderr, "no private desktop: %s\n", desktop.failure().c_str());
        return 1;
    }
    const auto settingsFor = [&](Home home) {
        RunSettings settings;
        settings.program = program;
        settings.environment = desktop.environment();
        settings.home = std::move(home);
        settings.playAfter = playAfter;
        settings.listen = listen;
        settings.accessibilityBus = desktop.accessibilityBus();
        settings.display = desktop.display();
        settings.backToStart = backToStart;
        return settings;
    };

    // The first start of a new user installs the bundled model into the data folder.
    Home installHome = makeHome(work / "install");
    test::writeSongLibrary(installHome.data() / "Quorvel" / "library.json", songs);
    const auto installS = installModel(settingsFor(installHome), std::chrono::seconds(600));
    if (!installS) {
        std::fprintf(stderr, "the first start did not install the vocal model\n");
        return 1;
    }
    const fs::path models = installHome.data() / "Quorvel" / "Models";
    std::fprintf(stderr, "first start installed the model %.1f s after play\n", *installS);

    int runNumber = 0;
    // A run of the parts that time the pieces measured nothing when no piece came.
    const auto measure = [&](const std::string& name, int count, const std::function<RunResult(Home)>& one) {
        Part part;
        for (int i = 0; i < count; ++i) {
            RunResult run = one(freshHome(work / ("run-" + std::to_string(++runNumber)), songs, models,
                                          name.rfind("user", 0) == 0));
            if (name.rfind("user", 0) != 0 && run.failure.empty() && run.pieceS.empty())
                run.failure = "no piece of the song was written";
            std::fprintf(stderr, "%s run %d: %s load=%s\n", name.c_str(), i + 1, describe(run).c_str(),
                         loadAverage().c_str());
            if (!run.failure.empty()) part.complete = false;
            part.runs.push_back(run);
        }
        return part;
    };

    std::map<std::string, std::string> figures;
    bool complete = true;
    const auto firstPieces = [](const Part& part) {
        std::vector<double> values;
        for (const auto& run : part.runs)
            if (!run.pieceS.empty()) values.push_back(run.pieceS.front());
        return values;
    };
    const auto summarise = [&](const Part& part, const std::string& suffix) {
        const auto first = firstPieces(part);
        std::vector<double> second, returns, underflows;
        int offered = 0, behindBefore = 0;
        for (const auto& run : part.runs) {
            if (run.pieceS.size() > 1) second.push_back(run.pieceS[1]);
            returns.push_back(run.returns);
            underflows.push_back(run.underflows);
            offered += run.firstOfferS ? 1 : 0;
            behindBefore += run.behindBeforeOffer ? 1 : 0;
        }
        figures["first_piece_s_e2e" + suffix] = first.empty() ? "none" : number(median(first));
        std::fprintf(stderr, "first_piece_s_e2e%s runs: %s\n", suffix.c_str(), joined(first).c_str());
        std::fprintf(stderr, "second_piece_s_e2e%s runs: %s\n", suffix.c_str(), joined(second).c_str());
        figures["second_piece_s_e2e" + suffix] = second.empty() ? "none" : number(median(second));
        figures["returns_after_first_offer" + suffix] = std::to_string(static_cast<int>(worst(returns)));
        figures["offered_runs" + suffix] = std::to_string(offered) + "/" + std::to_string(part.runs.size());
        figures["behind_before_offer_runs" + suffix] =
            std::to_string(behindBefore) + "/" + std::to_string(part.runs.size());
        figures["underflows_e2e" + suffix] = std::to_string(static_cast<int>(worst(underflows)));
        complete = complete && part.complete;
    };

    if (wants("e2e")) {
        const Part part =
            measure("e2e", runs, [&](Home home) { return runSong(desktop, settingsFor(home)); });
        summarise(part, "");
    }
    if (wants("2cpu")) {
        const Part part = measure("2cpu", runs, [&](Home home) {
            RunSettings settings = settingsFor(home);
            settings.prefix = {"taskset", "-c", QString::fromStdString(cpus)};
            return runSong(desktop, settings);
        });
        summarise(part, "_2cpu");
        const auto intervals = laterIntervals(part.runs);
        std::fprintf(stderr, "piece intervals after the first, 2 CPUs: %s\n", joined(intervals).c_str());
        figures["piece_s_2cpu"] = intervals.empty() ? "none" : number(median(intervals));
        // Bare libtorch on the installed graph, the same CPUs, one thread per CPU.
        const auto graph = installedGraph(models);
        const QString bare = QCoreApplication::applicationDirPath() + "/bench_instrumental_bare";
        std::optional<QString> output;
        if (graph)
            output = runTool(
                QProcessEnvironment::systemEnvironment(),
                {"taskset", "-c", QString::fromStdString(cpus), bare, QString::fromStdString(graph->string()),
                 QString::number(static_cast<int>(parseCpus(cpus).size())), "7"},
                900000);
        const auto bareFigures =
            output ? figuresIn(output->toStdString()) : std::map<std::string, std::string>{};
        if (const auto value = figure(bareFigures, "bare_piece_s")) {
            figures["bare_piece_s_2cpu"] = number(*value);
            figures["bare_first_s_2cpu"] = bareFigures.at("bare_first_s");
            figures["bare_second_s_2cpu"] = bareFigures.at("bare_second_s");
            if (!intervals.empty()) figures["piece_ratio_2cpu"] = number(median(intervals) / *value);
        } else {
            std::fprintf(stderr, "could not measure bare libtorch on %s\n",
                         graph ? graph->c_str() : "(no graph)");
            complete = false;
        }
    }
    // Beside busy programs: as root with the switch, and as an ordinary user with the song only
    // playing; on the whole machine and on the CPUs of --cpus. Only the underflows are figures.
    const std::string busyName = "busy" + std::to_string(busy);
    const auto besideBusy = [&](const std::string& name, const std::string& suffix,
                                const std::function<RunSettings(Home)>& settingsOf) {
        const Part part = measure(name, busyRuns, [&](Home home) {
            const RunSettings settings = settingsOf(std::move(home));
            BusyPrograms programs(busy);
            return runSong(desktop, settings);
        });
        std::vector<double> underflows;
        for (const auto& run : part.runs) underflows.push_back(run.underflows);
        figures["underflows_e2e_" + busyName + suffix] = std::to_string(static_cast<int>(worst(underflows)));
        complete = complete && part.complete;
    };
    const auto pinned = [&](RunSettings settings) {
        settings.prefix = QStringList{"taskset", "-c", QString::fromStdString(cpus)} + settings.prefix;
        return settings;
    };
    if (wants("busy")) besideBusy("busy", "", settingsFor);
    if (wants("busy-2cpu"))
        besideBusy("busy-2cpu", "_2cpu", [&](Home home) { return pinned(settingsFor(home)); });
    if (wants("user") || wants("user-2cpu")) {
        const bool root = getuid() == 0;
        UserBus bus(work / "user-bus");
        if (root) desktop.openSoundToAll();
        const auto asUser = [&](Home home) {
            if (root)
                runTool(QProcessEnvironment::systemEnvironment(),
                        {"chown", "-R", QString(nobody) + ":" + nobody,
                         QString::fromStdString(home.base.string())});
            RunSettings settings = settingsFor(home);
            settings.accessibilityBus.clear();
            settings.environment.remove("DISPLAY");
            settings.environment.insert("QT_QPA_PLATFORM", "offscreen");
            if (root) {
                settings.environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
                const QStringList user = {"setpriv", "--reuid=" + QString(nobody),
                                          "--regid=" + QString(nobody), "--clear-groups", "--"};
                settings.toolPrefix = user;
                settings.prefix = QStringList{"prlimit", "--rtprio=0:0", "--nice=0:0", "--"} + user;
            }
            return settings;
        };
        if (root && !bus.started()) {
            std::fprintf(stderr, "the ordinary user's session bus did not start\n");
            complete = false;
        } else {
            if (wants("user")) besideBusy("user", "_user", asUser);
            if (wants("user-2cpu"))
                besideBusy("user-2cpu", "_user_2cpu", [&](Home home) { return pinned(asUser(home)); });
        }
    }

    std::printf("load after: %s\n", loadAverage().c_str());
    std::printf("install_s=%.1f ", *installS);
    for (const auto& [key, value] : figures) std::printf("%s=%s ", key.c_str(), value.c_str());
    std::printf("\n");
    std::fflush(stdout);
    if (!keep) {
        std::error_code ignored;
        fs::remove_all(work, ignored);
    } else {
        std::fprintf(stderr, "kept %s\n", work.c_str());
    }
    return complete ? 0 : 1;
}
