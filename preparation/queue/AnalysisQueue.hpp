#pragma once

#include <QObject>
#include <QUuid>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "library/Track.hpp"
#include "library/Uuid.hpp"
#include "platform/async/CancellationToken.hpp"
#include "platform/async/Task.hpp"
#include "songcache/records/PreparedTrack.hpp"
#include "songcache/records/StemChunk.hpp"

namespace quorvel {

class ProgressiveStemSession;
class StemWorker;

// Drives all background work on songs: every song of the library gets its analysis record in
// the background, one after another, and the current song is prepared first (a decoded copy kept
// for the run, its record handed on, then its instrumental made step by step by a separation
// session while it plays).
//
// All of the work is done by one main-thread task, the worker: it starts one background job,
// awaits it, applies its result and goes on until nothing is left, then ends; the next request
// starts a new worker. The current song's preparation and separation run at user-initiated
// priority, background analysis and cleanup at utility priority. Results of a superseded current
// song are told apart by `generation` and dropped. A superseded song's temporary folder is deleted
// only once the owner reports that the player released it, and never while a job runs.
//
// Main thread only; the callbacks run on the main thread, synchronously inside the worker.
class AnalysisQueue : public QObject {
    Q_OBJECT
public:
    // Stages of the three texts the queue shows.
    static constexpr const char* cleanupStage = "Очистка старого кэша";
    static constexpr const char* preparationStage = "Подготовка вокала";
    static constexpr const char* analysisStage = "Волна и BPM";

    // Separation runs on the process-wide model worker.
    explicit AnalysisQueue(QObject* parent = nullptr);
    // Separation runs on `worker`, which must outlive the queue and every step it started.
    explicit AnalysisQueue(StemWorker& worker, QObject* parent = nullptr);
    ~AnalysisQueue() override;
    AnalysisQueue(const AnalysisQueue&) = delete;
    AnalysisQueue& operator=(const AnalysisQueue&) = delete;

    // --- Published state ---------------------------------------------------------------------------
    // The record of every song analysed or prepared in this run, by song id; never shrinks.
    const std::unordered_map<QUuid, PreparedTrack>& records() const { return records_; }
    // The last failure text of each song whose analysis or preparation failed.
    const std::unordered_map<QUuid, std::string>& status() const { return status_; }
    // Diagnostic text: set only when the one-time cache cleanup fails.
    const std::string& working() const { return working_; }

    // --- Callbacks ---------------------------------------------------------------------------------
    // A record is ready: a background analysis, the current song's preparation (the record then
    // names its temporary audio folder) or its last separation step (the instrumental is ready).
    std::function<void(const QUuid& id, const PreparedTrack& record)> onReady;
    // The current song has a new separated piece: the record as it was when the step began and
    // every piece so far, the new one last.
    std::function<void(const QUuid& id, const PreparedTrack& record, const std::vector<StemChunk>& chunks)>
        onChunk;
    // The current song's preparation or one of its separation steps failed.
    std::function<void(const QUuid& id, const std::string& text)> onFailure;

    // --- Operations --------------------------------------------------------------------------------
    // Queues each song not seen before for background analysis and starts the worker.
    void enqueue(const std::vector<Track>& tracks);
    // Makes `track` the current song, or none: raises the generation, cancels the preparation in
    // flight, retires the previous song's folder, forgets its session and pieces, and sets
    // `enabled` to whether a song is given.
    void setCurrent(const std::optional<Track>& track);
    // After a failure of the current song, prepares it again from the start; otherwise nothing.
    void retry();
    // A song is current.
    bool hasCurrentSession() const { return desired_.has_value(); }
    // Whether separation has a vocal model to run: false in a build made without the model
    // package, where every separation fails and no instrumental ever becomes available.
    bool vocalModelIncluded() const;

    // The current song's instrumental is made slower than the song plays: the last separation
    // step, or the one running now, took longer than the piece it makes lasts. False again after
    // a step that kept pace, when the instrumental is complete or failed, and for a new song.
    bool separationBehind() const { return separationBehind_; }

    // Seconds until the current song's next piece is expected, judged by the pace of its previous
    // step: that pace less the time the running step has taken (negative once it is overdue), or
    // the whole pace between two steps. None before the song's first step has finished and once
    // its instrumental is complete or failed.
    std::optional<double> nextPieceIn() const;

    // Opens an installed vocal model in the background, so that the first song played finds it
    // open. Called once the program has started, modelOpeningDelay after its window is up (past
    // the start-up's own work): the runtime it loads holds up any thread the process starts
    // meanwhile, so not while a song is being started.
    void openModelAhead();
    static constexpr std::chrono::milliseconds modelOpeningDelay{500};

    // The current song may be prepared and separated now. Setting it true starts an idle worker.
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // Raised by every setCurrent; current-song results of an older generation are dropped.
    std::int64_t generation() const { return generation_; }
    // The highest generation whose files the player has released.
    std::int64_t releasedGeneration() const { return releasedGeneration_; }
    void setReleasedGeneration(std::int64_t generation) { releasedGeneration_ = generation; }

    // Deletes, in the background, the retired folders whose generation has been released. With
    // `betweenSteps` false it waits for the worker, which calls it between its jobs.
    void flushRetired(bool betweenSteps);

signals:
    void recordsChanged();
    void statusChanged();
    void workingChanged();
    void separationBehindChanged();
    // Follows every change of the published state.
    void changed();

private:
    // Starts the worker when none runs.
    void pump();
    async::Task<void> work();
    async::Task<void> removeLeftoversOnce();
    // One pass for the current song; returns whether the worker yields before the next pass.
    async::Task<bool> currentSongPass();
    async::Task<bool> backgroundPass();
    bool hasCurrentSongWork() const;

    // Runs the preparation of `track` in the background, cancellable through conversion_.
    struct Outcome {
        std::optional<PreparedTrack> record;
        std::exception_ptr error;
    };
    async::Task<Outcome> convert(Track track, bool keepAudio);

    void retire(const PreparedTrack& record, std::int64_t tag);
    void storeRecord(const QUuid& id, PreparedTrack record);
    void storeStatus(const QUuid& id, std::string text);
    void setWorking(std::string text);
    void failCurrent(const QUuid& id, const std::exception_ptr& error);
    void forgetSession();
    void setSeparationBehind(bool behind);

    StemWorker& stemWorker_;

    std::unordered_map<QUuid, PreparedTrack> records_;
    std::unordered_map<QUuid, std::string> status_;
    std::string working_;
    // The current song's pieces, under its record's key.
    std::unordered_map<std::string, std::vector<StemChunk>> chunks_;
    UuidSet known_;
    std::deque<Track> metadataQueue_;
    std::optional<Track> desired_;
    bool enabled_ = false;
    std::int64_t generation_ = 0;
    std::int64_t releasedGeneration_ = -1;
    async::TaskHandle worker_;
    bool workerRuns_ = false;
    // The preparation job in flight (the current song's or a background analysis).
    std::optional<async::CancellationToken> conversion_;
    std::optional<PreparedTrack> active_;
    std::shared_ptr<ProgressiveStemSession> session_;
    bool migrated_ = false;
    bool completed_ = false;
    bool failed_ = false;
    bool separationBehind_ = false;
    // Raised at every step and song change: a timer of an earlier step finds it changed.
    std::uint64_t stepNumber_ = 0;
    // The current song's running step began then; the previous one lasted stepPace_ seconds.
    std::optional<std::chrono::steady_clock::time_point> stepBegan_;
    std::optional<double> stepPace_;
    std::vector<std::pair<std::int64_t, std::filesystem::path>> retired_;
};

}  // namespace quorvel
