// How an import of many songs feels: 1,000 short MP3 files, written just before, imported into an
// empty collection of a model built as the composition root builds it (with the pass-through
// separation model). A 1 ms timer on the main thread notes every turn of the event loop; the longest
// gap between two turns while the import runs is the longest stall the window would show.
//   ms_per_file        main-thread CPU time from importFiles() to the end of the import, per file
//                      (everything the main thread did meanwhile, the analysis queue's share and
//                      the probe included)
//   longest_stall_ms   longest gap between two turns of the event loop during the import
//   wall_ms_per_file   wall time from importFiles() to the end of the import, per file
// Beside it, a peer in the same run: the same examination of every file (open, length, format,
// tags, bookmark) in one plain loop on one thread, the floor of the wall time per file.
// After the import the next second is watched too: it holds the deferred save of 1,000 songs.
//
// Usage: bench_import_rate [files]

#include <sndfile.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "model/AppModel.hpp"
#include "model/FileExamination.hpp"
#include "platform/async/MainThread.hpp"
#include "tests/support/SoundFiles.hpp"
#include "tests/support/TestModels.hpp"

using namespace quorvel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double threadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Notes the longest gap between two timeouts of a 1 ms timer.
class StallProbe {
public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            longest_ = std::max(longest_, millisecondsBetween(last_, now));
            last_ = now;
        });
    }
    void restart() {
        last_ = Clock::now();
        longest_ = 0;
        timer_.start(1);
    }
    double longest() const { return std::max(longest_, millisecondsBetween(last_, Clock::now())); }

private:
    QTimer timer_;
    Clock::time_point last_;
    double longest_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const fs::path work = fs::temp_directory_path() / ("quorvel-bench-import-" + std::to_string(getpid()));
    fs::create_directories(work / "tmp");
    setenv("HOME", work.c_str(), 1);
    setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    setenv("TMPDIR", (work / "tmp").c_str(), 1);
    QCoreApplication application(argc, argv);

    // Short songs of 2 s in nested folders, as an album folder would hold them.
    const fs::path songs = work / "songs";
    for (int i = 0; i < files; ++i) {
        const fs::path path =
            songs / ("disc" + std::to_string(i / 100)) / ("track" + std::to_string(i) + ".mp3");
        fs::create_directories(path.parent_path());
        testing::writeSound(path, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 2 * 44100,
                            testing::noise(static_cast<std::uint32_t>(i + 1), 0.25f));
    }
    std::printf("load before: %s\n", loadAverage().c_str());

    AppModel::Engines engines;
    engines.analyses = std::make_unique<AnalysisQueue>(testing::passThroughWorker());
    AppModel& model = AppModel::createShared(std::move(engines));
    const QUuid target = *model.selectedID();

    StallProbe probe;
    probe.restart();
    async::runEventLoopUntil([] { return false; }, std::chrono::milliseconds(200));

    probe.restart();
    const double cpuBegin = threadCpuMilliseconds();
    const auto begin = Clock::now();
    model.importFiles({songs}, target, std::nullopt);
    if (!async::runEventLoopUntil([&] { return !model.isImporting(); }, std::chrono::minutes(10))) {
        std::fprintf(stderr, "the import did not end\n");
        return 1;
    }
    const auto end = Clock::now();
    const double cpuMs = threadCpuMilliseconds() - cpuBegin;
    const double stallMs = probe.longest();
    const std::size_t added = model.selectedPlaylist()->tracks.size();

    probe.restart();
    async::runEventLoopUntil([] { return false; }, std::chrono::milliseconds(1000));
    const double afterStallMs = probe.longest();

    // The peer: the same examinations, one after another, on this thread.
    std::vector<fs::path> all;
    for (const auto& entry : fs::recursive_directory_iterator(songs))
        if (entry.is_regular_file()) all.push_back(entry.path());
    const auto peerBegin = Clock::now();
    for (const fs::path& path : all) (void)FileExamination::examine(path);
    const double peerMs = millisecondsBetween(peerBegin, Clock::now());

    const double wallMs = millisecondsBetween(begin, end);
    std::printf("files: %d written, %zu added; errors: %s\n", files, added,
                model.errorMessage() ? model.errorMessage()->c_str() : "none");
    std::printf("import: main_thread_ms=%.0f wall_ms=%.0f\n", cpuMs, wallMs);
    std::printf("peer (one loop, one thread): examine_ms_per_file=%.2f\n",
                peerMs / static_cast<double>(all.size()));
    std::printf("second after the import (deferred save of %zu songs): longest_stall_ms=%.1f\n", added,
                afterStallMs);
    std::printf("goal: under 10 ms of main-thread time per file: %s; no stall over 50 ms: %s\n",
                cpuMs / files < 10 ? "met" : "missed", stallMs <= 50 ? "met" : "missed");
    std::printf("load after: %s\n", loadAverage().c_str());
    std::printf("ms_per_file=%.3f longest_stall_ms=%.1f wall_ms_per_file=%.2f\n", cpuMs / files, stallMs,
                wallMs / files);
    std::fflush(stdout);

    AppModel::resetSharedForTesting();
    std::error_code ignored;
    // The scratch root lies in the temporary folder that `work` holds: asked for first, while
    // that folder is still there.
    fs::remove_all(testing::scratchRoot(), ignored);
    fs::remove_all(work, ignored);
    std::_Exit(0);
}
