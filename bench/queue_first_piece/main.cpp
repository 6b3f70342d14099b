// How soon the current song's instrumental begins. Two parts, each in processes of their own:
//
// queue: while the library waits for analysis. The application model runs as the composition root
// builds it (system output, or the silent real-time output without a sound server), with the
// pass-through separation model, on a library of 52 songs of 4 minutes. Two background analyses
// are let finish (their spacing is the length of one background job); then, in the middle of the
// third, with 50 songs waiting, another 4-minute song is played. Measured from play(_:in:):
//   prepare_start_ms  until its decoded copy's folder appears (its preparation has begun),
//   prepared_ms       until its record is reported,
//   first_piece_ms    until its first piece of instrumental is reported.
// Beside it, a peer in the same run: the same kind of song prepared and separated with no queue
// and nothing else running, its model cold too, as the floor these figures can reach.
// Everything starts cold: an empty analysis cache and models that are not installed yet.
//
// first-piece: the model's cost on the way from play to the first piece, through the application
// model with the vocal model of the benchmark (--model PATH, else the real-size package beside the
// repository when it is there, else the stand-in network; figures of a real-size package end in
// "_real"). The songs play through a private PulseAudio server. The model is installed first (installed,
// opened and run once, as a first use does); then each measurement is a fresh process with an empty analysis
// cache and a library of two 4-minute MP3 songs. As in the program, the model starts opening
// modelOpeningDelay after the window is up; the first song is played 3 s after the window came up
// (--play-after-ms; play -> its first piece: first_piece_s; the main thread's time in play():
// play_call_ms), paused once that piece is there, and the second is played (the model already open:
// next_first_piece_s, and next_first_step_s from its record to its piece). With the application's threads (up
// to all cores but one), with the threads the application chooses when it may use only 2 cores
// (--cpus, default 0,1: the "_2" figures), and with the first song played while the model is still opening,
// 0.2 s into it
// ("_at_once").
//
// Usage: bench_queue_first_piece [--part queue|first-piece|all] [--model PATH | --stand-in]
//                                [--repeat 3] [--cpus 0,1] [--play-after-ms 3000]

#include <sndfile.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchModel.hpp"
#include "bench/support/Children.hpp"
#include "bench/support/Figures.hpp"
#include "bench/support/Options.hpp"
#include "bench/support/Song.hpp"
#include "library/LibraryCodec.hpp"
#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"
#include "preparation/analysis/TrackPreparation.hpp"
#include "preparation/separation/ProgressiveStemSession.hpp"
#include "songcache/records/PreviewCache.hpp"
#include "tests/support/PrivatePulseServer.hpp"
#include "tests/support/SoundFiles.hpp"
#include "tests/support/TestModels.hpp"

using namespace quorvel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr double songSeconds = 240;
constexpr int waitingSongs = 50;
constexpr int finishedFirst = 2;  // background analyses let finish before the play

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Notes when each entry of a folder first appears, polling every millisecond on its own thread.
class FolderWatch {
public:
    explicit FolderWatch(fs::path folder) : folder_(std::move(folder)) {
        thread_ = std::thread([this] {
            while (!stopping_) {
                std::error_code error;
                for (const auto& entry : fs::directory_iterator(folder_, error)) {
                    std::lock_guard lock(mutex_);
                    seen_.try_emplace(entry.path(), Clock::now());
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~FolderWatch() {
        stopping_ = true;
        thread_.join();
    }
    std::optional<Clock::time_point> firstSeen(const fs::path& entry) const {
        std::lock_guard lock(mutex_);
        const auto found = seen_.find(entry);
        return found == seen_.end() ? std::nullopt : std::optional(found->second);
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return seen_.size();
    }

private:
    fs::path folder_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<fs::path, Clock::time_point> seen_;
    std::thread thread_;
};

Track songAt(const std::string& name, const fs::path& path) {
    Track track;
    track.id = QUuid::createUuid();
    track.fallbackPath = path.string();
    track.title = name;
    track.duration = songSeconds;
    return track;
}

void writeSong(const fs::path& path, std::uint32_t seed) {
    testing::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                        static_cast<std::int64_t>(songSeconds * 44100), testing::noise(seed, 0.25f));
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds timeout) {
    return async::runEventLoopUntil(condition, timeout);
}

}  // namespace

int queuePart(int argc, char** argv) {
    const fs::path work = fs::temp_directory_path() / ("quorvel-bench-queue-" + std::to_string(getpid()));
    fs::create_directories(work / "tmp");
    setenv("HOME", work.c_str(), 1);
    setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    setenv("TMPDIR", (work / "tmp").c_str(), 1);
    QCoreApplication application(argc, argv);

    const fs::path songs = work / "songs";
    fs::create_directories(songs);
    writeSong(songs / "waiting.wav", 1);
    writeSong(songs / "current.wav", 2);
    writeSong(songs / "peer.wav", 3);
    std::printf("load before: %s\n", loadAverage().c_str());

    // The library: 52 songs waiting for analysis, each its own path to one 4-minute file, and the
    // song to play.
    std::vector<Track> collection;
    for (int i = 0; i < waitingSongs + finishedFirst; ++i) {
        const fs::path link = songs / ("waiting-" + std::to_string(i) + ".wav");
        fs::create_symlink(songs / "waiting.wav", link);
        collection.push_back(songAt("waiting-" + std::to_string(i), link));
    }
    const Track current = songAt("current", songs / "current.wav");
    collection.push_back(current);
    LibraryState state;
    Playlist playlist = Playlist::make("Сет");
    playlist.tracks = collection;
    state.playlists.push_back(playlist);
    state.selectedID = playlist.id;
    fs::create_directories(work / "data" / "Quorvel");
    std::ofstream(work / "data" / "Quorvel" / "library.json", std::ios::binary)
        << LibraryCodec::encode(state);

    StemWorker& worker = testing::workerFor(testing::passThroughModel());
    AppModel::Engines engines;
    engines.analyses = std::make_unique<AnalysisQueue>(worker);
    AppModel& model = AppModel::createShared(std::move(engines));
    FolderWatch watch(PreviewCache::root());

    std::vector<Clock::time_point> backgroundDone;
    std::optional<Clock::time_point> prepared;
    std::optional<Clock::time_point> firstPiece;
    std::optional<fs::path> currentFolder;
    auto ready = model.analyses().onReady;
    model.analyses().onReady = [&](const QUuid& id, const PreparedTrack& record) {
        if (id == current.id && record.audioPath && !prepared) {
            prepared = Clock::now();
            currentFolder = fs::path(*record.audioPath);
        } else if (id != current.id) {
            backgroundDone.push_back(Clock::now());
        }
        ready(id, record);
    };
    auto chunk = model.analyses().onChunk;
    model.analyses().onChunk = [&](const QUuid& id, const PreparedTrack& record,
                                   const std::vector<StemChunk>& chunks) {
        if (id == current.id && !firstPiece) firstPiece = Clock::now();
        chunk(id, record, chunks);
    };

    if (!waitFor([&] { return backgroundDone.size() >= finishedFirst; }, std::chrono::seconds(600))) {
        std::fprintf(stderr, "background analysis did not finish\n");
        return 1;
    }
    const double backgroundJobMs = millisecondsBetween(backgroundDone[0], backgroundDone[1]);
    // In the middle of the next background job.
    const std::size_t foldersBefore = watch.count();
    waitFor([&] { return watch.count() > foldersBefore; }, std::chrono::seconds(60));
    async::runEventLoopUntil([] { return false; },
                             std::chrono::milliseconds(static_cast<int>(backgroundJobMs / 3)));
    const std::size_t waiting = collection.size() - 1 - model.analyses().records().size();

    const auto played = Clock::now();
    model.play(current, playlist.id);
    if (!waitFor([&] { return firstPiece.has_value(); }, std::chrono::seconds(600))) {
        std::fprintf(stderr, "no piece arrived\n");
        return 1;
    }
    const auto preparationBegan = watch.firstSeen(*currentFolder);
    const double prepareStartMs = millisecondsBetween(played, *preparationBegan);
    const double preparedMs = millisecondsBetween(played, *prepared);
    const double firstPieceMs = millisecondsBetween(played, *firstPiece);
    const double forwardMs = worker.lastForwardSeconds() * 1000.0;

    // The peer runs after the model is gone and its last background job has ended, on a machine
    // the queue no longer loads. Its model is cold as well, though the process has opened one
    // model already, which only favours the peer.
    AppModel::resetSharedForTesting();
    async::runEventLoopUntil([] { return false; }, std::chrono::seconds(2));
    double peerPrepareMs = 0;
    double peerStepMs = 0;
    double peerForwardMs = 0;
    {
        StemWorker& peerWorker = testing::workerFor(testing::passThroughModel());
        const auto begin = Clock::now();
        const PreparedTrack record = TrackPreparation::prepare(songs / "peer.wav", true);
        const auto peerPrepared = Clock::now();
        auto session = ProgressiveStemSession::make(record, peerWorker);
        session->stepInBackground().get();
        const auto stepped = Clock::now();
        peerPrepareMs = millisecondsBetween(begin, peerPrepared);
        peerStepMs = millisecondsBetween(peerPrepared, stepped);
        peerForwardMs = peerWorker.lastForwardSeconds() * 1000.0;
    }

    std::printf("songs waiting at play: %zu of 4 min each\n", waiting);
    std::printf("background_job_ms=%.0f\n", backgroundJobMs);
    std::printf("peer (no queue, cold model): prepare_ms=%.0f first_step_ms=%.0f forward_ms=%.1f\n",
                peerPrepareMs, peerStepMs, peerForwardMs);
    std::printf(
        "queued (cold model): prepare_start_ms=%.0f prepared_ms=%.0f first_step_ms=%.0f forward_ms=%.1f\n",
        prepareStartMs, preparedMs, firstPieceMs - preparedMs, forwardMs);
    std::printf(
        "goal: prepare start within one background job (%.0f ms): %s; first piece within the peer's "
        "first step + 100 ms (%.0f ms): %s\n",
        backgroundJobMs, prepareStartMs <= backgroundJobMs ? "met" : "missed", peerStepMs + 100,
        firstPieceMs - preparedMs <= peerStepMs + 100 ? "met" : "missed");
    std::printf("load after: %s\n", loadAverage().c_str());
    std::printf("prepare_start_ms=%.0f first_piece_ms=%.0f\n", prepareStartMs, firstPieceMs);
    std::fflush(stdout);

    std::error_code ignored;
    // The scratch root lies in the temporary folder that `work` holds: asked for first, while
    // that folder is still there.
    fs::remove_all(testing::scratchRoot(), ignored);
    fs::remove_all(work, ignored);
    std::_Exit(0);
}

namespace {

// The library of a first-piece run: one collection of `songs`, each 240 s long.
Playlist writeLibrary(const std::vector<fs::path>& songs) {
    Playlist playlist = Playlist::make("Сет");
    for (const auto& song : songs) playlist.tracks.push_back(songAt(song.stem().string(), song));
    LibraryState state;
    state.playlists.push_back(playlist);
    state.selectedID = playlist.id;
    const fs::path folder = fs::path(std::getenv("XDG_DATA_HOME")) / "Quorvel";
    fs::create_directories(folder);
    std::ofstream(folder / "library.json", std::ios::binary) << LibraryCodec::encode(state);
    return playlist;
}

ml::ModelConfiguration configurationFor(int threads) {
    if (threads <= 0) return {};
    return {.threads = threads, .followLoad = false};
}

// Child: install the model as its first use does (installed, opened, one window run).
int installChild(const bench::BenchModel& model) {
    const auto begin = Clock::now();
    StemWorker worker(model.packaged);
    worker.prepare([](const std::string&) {});
    StereoPCM window;
    window.left.assign(StemWorker::contractWindow, 0.1f);
    window.right.assign(StemWorker::contractWindow, -0.1f);
    worker.predict(window);
    std::printf("install_and_first_use_s=%.2f\n", millisecondsBetween(begin, Clock::now()) / 1000.0);
    std::fflush(stdout);
    std::_Exit(0);
}

// Child: play the first song of a fresh run, then the second with the model open.
int firstPieceChild(int argc, char** argv, const bench::BenchModel& model, int threads,
                    const std::vector<fs::path>& songs, std::chrono::milliseconds playAfter) {
    QCoreApplication application(argc, argv);
    // The song really plays: the separation runs only while it does.
    test::PrivatePulseServer server;
    if (!server.started()) {
        std::fprintf(stderr, "no private PulseAudio server (see %s)\n", server.logFile().c_str());
        return 2;
    }
    setenv("PULSE_SERVER", server.serverString().c_str(), 1);
    const Playlist playlist = writeLibrary(songs);
    // Never destroyed: a step may still run on it when the process ends.
    StemWorker& worker = *std::make_unique<StemWorker>(model.packaged, configurationFor(threads)).release();
    AppModel::Engines engines;
    engines.analyses = std::make_unique<AnalysisQueue>(worker);
    AppModel& app = AppModel::createShared(std::move(engines));

    struct Song {
        QUuid id;
        std::optional<Clock::time_point> played, prepared;
        std::vector<Clock::time_point> pieces;
    };
    std::vector<Song> played(2);
    for (int i = 0; i < 2; ++i) played[i].id = playlist.tracks[i].id;
    auto find = [&](const QUuid& id) -> Song* {
        for (auto& song : played)
            if (song.id == id) return &song;
        return nullptr;
    };
    auto ready = app.analyses().onReady;
    app.analyses().onReady = [&](const QUuid& id, const PreparedTrack& record) {
        if (Song* song = find(id); song && record.audioPath && !song->prepared) {
            song->prepared = Clock::now();
            std::fprintf(stderr, "prepared %s\n", id == played[0].id ? "first" : "second");
        }
        ready(id, record);
    };
    auto chunk = app.analyses().onChunk;
    app.analyses().onChunk = [&](const QUuid& id, const PreparedTrack& record,
                                 const std::vector<StemChunk>& chunks) {
        if (Song* song = find(id)) song->pieces.push_back(Clock::now());
        std::fprintf(stderr, "piece %zu of %s\n", chunks.size(), id == played[0].id ? "first" : "second");
        chunk(id, record, chunks);
    };
    std::string failure;
    app.analyses().onFailure = [&](const QUuid&, const std::string& text) { failure = text; };
    // What the user would see, for the log.
    QObject::connect(&app.player(), &AudioPlayer::isPlayingChanged,
                     [&app] { std::fprintf(stderr, "playing=%d\n", app.player().isPlaying() ? 1 : 0); });
    QObject::connect(&app, &AppModel::errorMessageChanged, [&app] {
        std::fprintf(stderr, "error: %s\n", app.errorMessage().value_or("").c_str());
    });
    QObject::connect(&app, &AppModel::currentTrackChanged, [&app] {
        std::fprintf(stderr, "current: %s\n",
                     app.currentTrack() ? app.currentTrack()->title.c_str() : "none");
    });
    // The library is loaded and its songs queued for analysis; as the program does once its window
    // is up, the model starts opening, and the user plays the first song `playAfter` after the
    // window came up.
    const auto windowUp = Clock::now();
    async::runEventLoopUntil([] { return false; }, AnalysisQueue::modelOpeningDelay);
    app.analyses().openModelAhead();
    const auto untilPlay =
        std::chrono::duration_cast<std::chrono::milliseconds>(windowUp + playAfter - Clock::now());
    async::runEventLoopUntil([] { return false; }, std::max(untilPlay, std::chrono::milliseconds(0)));

    const double cpuBefore = bench::processCpuSeconds();
    played[0].played = Clock::now();
    app.play(playlist.tracks[0], playlist.id);
    // The main thread's share of starting the song: a thread started while the runtime maps its
    // libraries waits for it.
    const double playCallMs = millisecondsBetween(*played[0].played, Clock::now());
    if (!waitFor([&] { return !played[0].pieces.empty() || !failure.empty(); }, std::chrono::seconds(900)) ||
        !failure.empty()) {
        std::fprintf(stderr, "no first piece: %s\n", failure.c_str());
        return 1;
    }
    const double firstPieceCpu = bench::processCpuSeconds() - cpuBefore;
    // Paused: the queue starts no further step of it, and the second song's step has the worker to
    // itself (a step that had begun ends first).
    app.togglePlay();
    async::runEventLoopUntil([] { return false; }, std::chrono::milliseconds(500));
    if (played[0].pieces.size() < 2)
        waitFor([&] { return played[0].pieces.size() >= 2; }, std::chrono::seconds(1));
    played[1].played = Clock::now();
    app.play(playlist.tracks[1], playlist.id);
    if (!waitFor([&] { return !played[1].pieces.empty() || !failure.empty(); }, std::chrono::seconds(900)) ||
        !failure.empty()) {
        std::fprintf(stderr, "no first piece of the next song: %s\n", failure.c_str());
        return 1;
    }
    auto seconds = [](Clock::time_point from, Clock::time_point to) {
        return millisecondsBetween(from, to) / 1000.0;
    };
    std::printf(
        "first_piece_s=%.3f prepared_s=%.3f first_step_s=%.3f first_piece_cpu_s=%.2f next_first_piece_s=%.3f "
        "next_prepared_s=%.3f next_first_step_s=%.3f next_forward_s=%.3f play_call_ms=%.1f peak_mb=%.0f "
        "load=%s\n",
        seconds(*played[0].played, played[0].pieces.front()), seconds(*played[0].played, *played[0].prepared),
        seconds(*played[0].prepared, played[0].pieces.front()), firstPieceCpu,
        seconds(*played[1].played, played[1].pieces.front()), seconds(*played[1].played, *played[1].prepared),
        seconds(*played[1].prepared, played[1].pieces.front()), worker.lastForwardSeconds(), playCallMs,
        bench::peakMemoryMB(), bench::loadAverage().c_str());
    std::fflush(stdout);
    // Its destructor does not run past _Exit, and the server would outlive the run.
    server.stop();
    std::_Exit(0);
}

// The figures of several runs: the median of each key and the list of one of them.
void summarise(const std::vector<std::map<std::string, std::string>>& runs, const std::string& suffix,
               const std::vector<std::string>& keys) {
    for (const auto& key : keys) {
        std::vector<double> values;
        std::string each;
        for (const auto& run : runs)
            if (const auto value = bench::figure(run, key)) {
                values.push_back(*value);
                each += (each.empty() ? "" : ",") + run.at(key);
            }
        const std::string name = key + suffix;
        std::printf("%s=%.2f (%s) ", name.c_str(), values.empty() ? -1.0 : bench::median(values),
                    each.c_str());
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    bench::spinWhenAsked(argc, argv);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    auto take = [&](const std::string& flag) { return bench::takeOption(arguments, flag); };
    const std::string role = take("--child").value_or("");
    const std::string part = take("--part").value_or("all");
    const int repeat = std::max(1, std::atoi(take("--repeat").value_or("3").c_str()));
    const int threads = std::atoi(take("--threads").value_or("0").c_str());
    const auto cpus = bench::parseCpus(take("--cpus").value_or("0,1"));
    const auto songList = take("--songs").value_or("");
    // From the window coming up to the press of Play.
    const std::chrono::milliseconds playAfter(std::atoi(take("--play-after-ms").value_or("3000").c_str()));

    if (role == "queue") return queuePart(argc, argv);
    const bool parent = role.empty();
    const fs::path work =
        parent ? fs::temp_directory_path() / ("quorvel-bench-first-" + std::to_string(getpid()))
               : fs::path(std::getenv("QUORVEL_BENCH_WORK"));
    fs::create_directories(work);
    const auto model = bench::chooseModel(arguments, work);
    if (role == "install") return installChild(model);
    if (role == "first-piece") {
        std::vector<fs::path> songs;
        std::istringstream paths(songList);
        for (std::string path; std::getline(paths, path, '|');) songs.push_back(path);
        return firstPieceChild(argc, argv, model, threads, songs, playAfter);
    }

    std::fprintf(stderr, "load before: %s\n", bench::loadAverage().c_str());
    // A part whose child printed no figure under `key` could not be measured: said, and the run ends
    // non-zero (a child ends with 1 when it could not measure, which runSelf takes as a run).
    bool complete = true;
    const auto measured = [&complete](const std::map<std::string, std::string>& figures, const char* key,
                                      const char* part) {
        if (bench::figure(figures, key)) return true;
        std::fprintf(stderr, "could not measure %s\n", part);
        complete = false;
        return false;
    };
    const auto figuresOf = [](const std::optional<std::string>& output) {
        return output ? bench::figuresIn(*output) : std::map<std::string, std::string>{};
    };
    if (part == "queue" || part == "all")
        measured(figuresOf(bench::runSelf({"--child", "queue"})), "first_piece_ms", "the queue part");
    if (part != "first-piece" && part != "all") return complete ? 0 : 1;

    std::fprintf(stderr, "model: %s (%s)\n", model.folder.c_str(), model.real ? "real size" : "stand-in");
    setenv("QUORVEL_BENCH_WORK", work.c_str(), 1);
    const fs::path songs = work / "songs";
    fs::create_directories(songs);
    const auto first = bench::writeSong(songs, songSeconds, "first");
    const auto second = bench::writeSong(songs, songSeconds, "second");
    const std::string songArgument = first.string() + "|" + second.string();
    const fs::path installed = work / "installed";
    setenv("XDG_DATA_HOME", installed.c_str(), 1);
    auto withModel = [&](std::vector<std::string> extra) {
        const auto modelArguments = model.arguments();
        extra.insert(extra.end(), modelArguments.begin(), modelArguments.end());
        return extra;
    };
    const auto installation = figuresOf(bench::runSelf(withModel({"--child", "install"})));
    if (!measured(installation, "install_and_first_use_s", "the model's installation")) {
        std::error_code ignored;
        fs::remove_all(work, ignored);
        return 1;
    }

    // Each run: its own data folder (empty analysis cache) with the installed models, and its own
    // temporary folder.
    int runNumber = 0;
    auto freshRun = [&](const std::vector<std::string>& extra, const bench::ChildOptions& options) {
        const fs::path run = work / ("run-" + std::to_string(++runNumber));
        fs::create_directories(run / "data" / "Quorvel");
        fs::create_directories(run / "tmp");
        fs::create_symlink(installed / "Quorvel" / "Models", run / "data" / "Quorvel" / "Models");
        setenv("XDG_DATA_HOME", (run / "data").c_str(), 1);
        setenv("HOME", run.c_str(), 1);
        setenv("TMPDIR", (run / "tmp").c_str(), 1);
        auto arguments = withModel({"--child", "first-piece", "--songs", songArgument});
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const auto figures = figuresOf(bench::runSelf(arguments, options));
        measured(figures, "first_piece_s", "a first-piece run");
        return figures;
    };
    // A user who plays 3 s after the window comes up, and one who plays at once, while the model
    // is still opening (0.2 s into it).
    const std::string quick = std::to_string(AnalysisQueue::modelOpeningDelay.count() + 200);
    std::vector<std::map<std::string, std::string>> app, two, atOnce;
    for (int i = 0; i < repeat; ++i) {
        app.push_back(freshRun({}, {}));
        two.push_back(freshRun({}, {.cpus = cpus}));
        atOnce.push_back(freshRun({"--play-after-ms", quick}, {}));
    }
    const std::vector<std::string> keys = {"first_piece_s",     "prepared_s",         "first_step_s",
                                           "first_piece_cpu_s", "next_first_piece_s", "next_first_step_s",
                                           "next_forward_s",    "play_call_ms",       "peak_mb"};
    std::printf("load after: %s\n", bench::loadAverage().c_str());
    summarise(app, model.suffix(), keys);
    summarise(two, model.suffix() + "_2", keys);
    summarise(atOnce, model.suffix() + "_at_once", keys);
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return complete ? 0 : 1;
}
