// How soon the current song's instrumental begins while the library waits for analysis.
//
// The application model runs as the composition root builds it (system output, or the silent
// real-time output without a sound server), with the pass-through separation model, on a library
// of 52 songs of 4 minutes. Two background analyses are let finish (their spacing is the length
// of one background job); then, in the middle of the third, with 50 songs waiting, another
// 4-minute song is played. Measured from play(_:in:):
//   prepare_start_ms  until its decoded copy's folder appears (its preparation has begun),
//   prepared_ms       until its record is reported,
//   first_piece_ms    until its first piece of instrumental is reported.
// Beside it, a peer in the same run: the same kind of song prepared and separated with no queue
// and nothing else running, its model cold too, as the floor these figures can reach.
// Everything starts cold: an empty analysis cache and models that are not installed yet.
//
// Usage: bench_queue_first_piece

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
#include <string>
#include <thread>
#include <vector>

#include "library/LibraryCodec.hpp"
#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"
#include "preparation/analysis/TrackPreparation.hpp"
#include "preparation/separation/ProgressiveStemSession.hpp"
#include "songcache/records/PreviewCache.hpp"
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

int main(int argc, char** argv) {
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
    fs::remove_all(work, ignored);
    fs::remove_all(testing::scratchRoot(), ignored);
    std::_Exit(0);
}
