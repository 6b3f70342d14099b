#include "preparation/queue/AnalysisQueue.hpp"

#include <QTimer>
#include <chrono>
#include <system_error>

#include "platform/async/Background.hpp"
#include "platform/async/MainThread.hpp"
#include "platform/errors/AudioDiagnostics.hpp"
#include "platform/errors/Error.hpp"
#include "preparation/analysis/TrackPreparation.hpp"
#include "preparation/separation/ProgressiveStemSession.hpp"
#include "preparation/separation/StemWorker.hpp"
#include "songcache/records/AnalysisCache.hpp"
#include "songcache/records/CacheMaintenance.hpp"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// What a separation step adds to the instrumental (every piece but the last).
constexpr std::chrono::duration<double> pieceDuration{
    static_cast<double>(ProgressiveStemSession::keepFrames(StemWorker::contractWindow)) / frameRate};

// Suspends the worker once, so that whatever waits for the main thread runs before its next pass.
async::Task<void> yieldMainThread() {
    // A named awaitable: GCC 12 may destroy temporaries of a co_await operand twice.
    auto once = async::sleep(std::chrono::milliseconds(0));
    co_await once;
}

}  // namespace

AnalysisQueue::AnalysisQueue(QObject* parent) : AnalysisQueue(StemWorker::shared(), parent) {}

AnalysisQueue::AnalysisQueue(StemWorker& worker, QObject* parent) : QObject(parent), stemWorker_(worker) {}

bool AnalysisQueue::vocalModelIncluded() const { return stemWorker_.modelIncluded(); }

AnalysisQueue::~AnalysisQueue() {
    // The worker's frames go with this object (it owns the task); a job in flight finishes on its
    // own and its result is dropped.
    if (conversion_) conversion_->cancel();
}

// Operations

void AnalysisQueue::enqueue(const std::vector<Track>& tracks) {
    QUORVEL_ASSERT_MAIN_THREAD();
    for (const Track& track : tracks) {
        if (!known_.insert(track.id).second) continue;
        metadataQueue_.push_back(track);
    }
    pump();
}

void AnalysisQueue::setCurrent(const std::optional<Track>& track) {
    QUORVEL_ASSERT_MAIN_THREAD();
    ++generation_;
    // The worker still awaits the cancelled job and drops or re-queues its result.
    if (conversion_) conversion_->cancel();
    if (active_) retire(*active_, generation_);
    forgetSession();
    completed_ = false;
    failed_ = false;
    ++stepNumber_;
    stepBegan_.reset();
    stepPace_.reset();
    setSeparationBehind(false);
    desired_ = track;
    enabled_ = track.has_value();

    // Only the current song's record names temporary audio; no other song may point the player
    // at files that are about to be retired.
    for (auto& [id, record] : records_) {
        bool changedRecord = false;
        if (record.audioPath) {
            record.audioPath.reset();
            changedRecord = true;
        }
        if (record.stemsReady) {
            record.stemsReady = false;
            changedRecord = true;
        }
        if (changedRecord) {
            emit recordsChanged();
            emit changed();
        }
    }
    pump();
}

void AnalysisQueue::retry() {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (!desired_ || !failed_) return;
    failed_ = false;
    completed_ = false;
    // The old folder may still be in the player's hands: it goes after the next song change.
    if (active_) retire(*active_, generation_ + 1);
    forgetSession();
    stepBegan_.reset();
    stepPace_.reset();
    setSeparationBehind(false);
    storeStatus(desired_->id, "");
    pump();
}

std::optional<double> AnalysisQueue::nextPieceIn() const {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (!stepPace_ || completed_ || failed_) return std::nullopt;
    // Between two steps the next one has not begun: a whole step lies ahead.
    if (!stepBegan_) return *stepPace_;
    const std::chrono::duration<double> running = std::chrono::steady_clock::now() - *stepBegan_;
    return *stepPace_ - running.count();
}

void AnalysisQueue::openModelAhead() {
    QUORVEL_ASSERT_MAIN_THREAD();
    stemWorker_.openAhead();
}

void AnalysisQueue::setEnabled(bool enabled) {
    QUORVEL_ASSERT_MAIN_THREAD();
    enabled_ = enabled;
    if (enabled) pump();
}

void AnalysisQueue::flushRetired(bool betweenSteps) {
    QUORVEL_ASSERT_MAIN_THREAD();
    // A job in flight may be working in one of these folders; the worker flushes between jobs.
    if (workerRuns_ && !betweenSteps) return;
    std::vector<fs::path> due;
    std::vector<std::pair<std::int64_t, fs::path>> waiting;
    for (auto& entry : retired_) {
        if (entry.first <= releasedGeneration_) {
            due.push_back(std::move(entry.second));
        } else {
            waiting.push_back(std::move(entry));
        }
    }
    retired_ = std::move(waiting);
    if (due.empty()) return;
    async::detach(async::Priority::utility, [due = std::move(due)] {
        for (const fs::path& folder : due) {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    });
}

// Bookkeeping

void AnalysisQueue::retire(const PreparedTrack& record, std::int64_t tag) {
    if (!record.audioPath) return;
    retired_.emplace_back(tag, fs::path(*record.audioPath));
}

void AnalysisQueue::forgetSession() {
    // A step still in flight keeps its session, and with it the stage folder, until it ends.
    active_.reset();
    session_.reset();
    chunks_.clear();
}

void AnalysisQueue::storeRecord(const QUuid& id, PreparedTrack record) {
    records_.insert_or_assign(id, std::move(record));
    emit recordsChanged();
    emit changed();
}

void AnalysisQueue::storeStatus(const QUuid& id, std::string text) {
    status_.insert_or_assign(id, std::move(text));
    emit statusChanged();
    emit changed();
}

void AnalysisQueue::setWorking(std::string text) {
    if (text == working_) return;
    working_ = std::move(text);
    emit workingChanged();
    emit changed();
}

void AnalysisQueue::setSeparationBehind(bool behind) {
    if (behind == separationBehind_) return;
    separationBehind_ = behind;
    emit separationBehindChanged();
    emit changed();
}

void AnalysisQueue::failCurrent(const QUuid& id, const std::exception_ptr& error) {
    failed_ = true;
    setSeparationBehind(false);
    const std::string text = AudioDiagnostics::describe(error, preparationStage);
    storeStatus(id, text);
    if (onFailure) onFailure(id, text);
}

// The worker

void AnalysisQueue::pump() {
    if (workerRuns_) return;
    workerRuns_ = true;
    // Owned by the queue: once the queue is gone the worker never runs again.
    worker_ = async::spawn(this, [this] { return work(); });
}

bool AnalysisQueue::hasCurrentSongWork() const { return desired_ && enabled_ && !completed_ && !failed_; }

async::Task<void> AnalysisQueue::work() {
    // The worker begins after the code that asked for it, as a newly created task does: a caller
    // that makes a song current and then turns `enabled` off in the same turn prepares nothing.
    auto start = yieldMainThread();
    co_await start;

    auto cleanup = removeLeftoversOnce();
    co_await cleanup;

    for (;;) {
        flushRetired(true);
        bool yield = false;
        if (hasCurrentSongWork()) {
            auto pass = currentSongPass();
            yield = co_await pass;
        } else if (metadataQueue_.empty()) {
            workerRuns_ = false;
            flushRetired(false);
            co_return;
        } else {
            auto pass = backgroundPass();
            yield = co_await pass;
        }
        if (yield) {
            auto pause = yieldMainThread();
            co_await pause;
        }
    }
}

async::Task<void> AnalysisQueue::removeLeftoversOnce() {
    if (migrated_) co_return;
    std::exception_ptr failure;
    try {
        auto removal = async::runInBackground(async::Priority::utility, [root = AnalysisCache::root()] {
            CacheMaintenance::removeLeftovers(root);
        });
        co_await removal;
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed cleanup is shown, and the jobs go on all the same.
    if (failure) setWorking(AudioDiagnostics::describe(failure, cleanupStage));
    migrated_ = true;
}

async::Task<AnalysisQueue::Outcome> AnalysisQueue::convert(Track track, bool keepAudio) {
    const async::CancellationToken token;
    conversion_ = token;
    Outcome outcome;
    try {
        auto job = async::runInBackground(
            keepAudio ? async::Priority::userInitiated : async::Priority::utility,
            [track = std::move(track), keepAudio, token] {
                return TrackPreparation::prepare([&track] { return track.resolveURL(); }, keepAudio, token);
            });
        outcome.record = co_await job;
    } catch (...) {
        outcome.error = std::current_exception();
    }
    conversion_.reset();
    co_return outcome;
}

async::Task<bool> AnalysisQueue::currentSongPass() {
    const std::int64_t gen = generation_;
    const Track track = *desired_;

    if (!active_) {
        auto preparation = convert(track, true);
        Outcome outcome = co_await preparation;
        if (outcome.record) {
            if (gen != generation_) {
                // Superseded meanwhile: its folder goes once the player lets go of the next song's
                // predecessors; the record is neither stored nor announced.
                retire(*outcome.record, gen + 1);
                co_return false;
            }
            active_ = *outcome.record;
            storeRecord(track.id, *outcome.record);
            session_ = ProgressiveStemSession::make(*outcome.record, stemWorker_);
            if (onReady) onReady(track.id, *outcome.record);
        } else {
            if (gen != generation_) co_return false;
            failCurrent(track.id, outcome.error);
            co_return true;
        }
    }

    // Paused while the preparation ran: no step now; the next pass decides again.
    if (!enabled_ || !active_ || !session_) co_return false;

    const PreparedTrack before = *active_;
    // A step that outlasts the piece it makes lets the song run ahead of its instrumental: said
    // while it runs, not only when it ends.
    const std::uint64_t number = ++stepNumber_;
    const auto began = std::chrono::steady_clock::now();
    stepBegan_ = began;
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(pieceDuration), this,
                       [this, number] {
                           if (stepNumber_ == number) setSeparationBehind(true);
                       });
    std::optional<StemStep> step;
    std::exception_ptr error;
    try {
        // Never cancelled: a step in flight finishes, and its result is dropped when superseded.
        auto separation = session_->step();
        step = co_await separation;
    } catch (...) {
        error = std::current_exception();
    }
    if (gen != generation_) co_return false;
    ++stepNumber_;
    stepBegan_.reset();
    if (step) {
        const std::chrono::duration<double> lasted = std::chrono::steady_clock::now() - began;
        stepPace_ = lasted.count();
        setSeparationBehind(lasted.count() * frameRate > static_cast<double>(step->chunk.frames));
    }
    if (!step) {
        // The session is kept; retry() starts over from a new preparation.
        failCurrent(track.id, error);
        co_return true;
    }

    std::vector<StemChunk>& pieces = chunks_[before.key];
    pieces.push_back(step->chunk);
    const std::vector<StemChunk> announced = pieces;
    if (onChunk) onChunk(track.id, before, announced);
    if (step->ready) {
        active_ = *step->ready;
        storeRecord(track.id, *step->ready);
        completed_ = true;
        setSeparationBehind(false);
        if (onReady) onReady(track.id, *step->ready);
    }
    co_return true;
}

async::Task<bool> AnalysisQueue::backgroundPass() {
    Track track = std::move(metadataQueue_.front());
    metadataQueue_.pop_front();
    if (records_.contains(track.id)) co_return false;

    auto analysis = convert(track, false);
    Outcome outcome = co_await analysis;
    if (outcome.record) {
        // The current-song path may have stored a record for this song meanwhile; that one wins.
        if (!records_.contains(track.id)) {
            storeRecord(track.id, *outcome.record);
            if (onReady) onReady(track.id, *outcome.record);
        }
    } else if (isCancellation(outcome.error)) {
        // Interrupted for the current song: analysed later, first of the rest.
        metadataQueue_.push_front(std::move(track));
    } else {
        storeStatus(track.id, AudioDiagnostics::describe(outcome.error, analysisStage));
    }
    co_return true;
}

}  // namespace quorvel
