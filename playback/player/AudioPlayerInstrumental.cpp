// The instrumental of the current song: how far it is ready, its schedule on the music node in
// step with the full song, the crossfades between the two nodes, and the return to the full song
// when too little of it lies ahead.

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/StemBufferPolicy.hpp"
#include "platform/async/MainThread.hpp"
#include "platform/async/Task.hpp"
#include "platform/errors/AudioDiagnostics.hpp"
#include "platform/errors/Error.hpp"
#include "playback/player/AudioPlayer.hpp"
#include "playback/player/NodeSchedule.hpp"
#include "playback/player/TransportMath.hpp"

namespace quorvel {

namespace {

// A crossfade is 24 steps of 5 ms. The engine renders them as one straight line per sample from
// the gains reached, so neither the main loop's timing nor the output's block size shows in it.
constexpr int crossfadeSteps = 24;
constexpr auto crossfadeStep = std::chrono::milliseconds(5);
constexpr std::uint32_t crossfadeFrames = crossfadeSteps * 220;

// The schedule is extended while more than this is still scheduled ahead of the position.
constexpr double extendLead = 0.1;
// A silent re-join starts this far ahead of the full song, leaving time to schedule.
constexpr double rejoinLead = 0.15;
// Below this level the instrumental counts as silent for a re-join.
constexpr float silentLevel = 0.001f;

double seconds(std::int64_t frames) { return static_cast<double>(frames) / frameRate; }

}  // namespace

// What is ready

std::int64_t AudioPlayer::preparedEnd() const {
    if (musicFile_ || (readyForDirect_ && readyForDirect_->stemsReady)) {
        return std::llround(duration_ * frameRate);
    }
    std::vector<StemBufferPolicy::FrameRange> ranges;
    ranges.reserve(liveChunks_.size());
    for (const StemChunk& piece : liveChunks_) ranges.emplace_back(piece.start, piece.start + piece.frames);
    return StemBufferPolicy::contiguousEnd(ranges);
}

bool AudioPlayer::instrumentalCanStart(double position) const {
    return StemBufferPolicy::canStart(position, seconds(preparedEnd()), duration_);
}

// The higher of the gain the music node is heading for and the gain it has reached: the node
// counts as silent only once it is silent and stays so.
float AudioPlayer::musicLevel() const { return std::max(musicNode_.volume(), musicNode_.reachedVolume()); }

// Reports of the preparation

void AudioPlayer::acceptPrepared(const PreparedTrack& record) {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (direct_) {
        readyForDirect_ = record;
        acceptTempo(record);
        setVocalAvailable(instrumentalCanStart(renderPosition()));
        return;
    }
    if (!record_ || record_->key != record.key) return;
    acceptTempo(record);
    if (record.stemsReady && !musicFile_) {
        try {
            musicFile_ = std::make_shared<PlaybackFile>(record.audioFolder() / "music.caf");
            record_ = record;
        } catch (...) {
            reportError(AudioDiagnostics::describe(std::current_exception(), "Готовая дорожка вокала"));
        }
    }
    refreshMusic();
}

void AudioPlayer::acceptProgress(const PreparedTrack& record, const std::vector<StemChunk>& chunks) {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (!direct_ && (!record_ || record_->key != record.key)) return;
    progressKey_ = record.key;
    liveChunks_ = chunks;
    if (!direct_) {
        refreshMusic();
        return;
    }
    // A complete record is not replaced by an incomplete one.
    if (!readyForDirect_ || !readyForDirect_->stemsReady) readyForDirect_ = record;
    acceptTempo(record);
    setVocalAvailable(instrumentalCanStart(renderPosition()));
    setVocalStatus(vocalAvailable_ ? "Вокал доступен в готовом участке" : "Готовится участок вокала…");
}

void AudioPlayer::invalidateVocalPreparation() {
    QUORVEL_ASSERT_MAIN_THREAD();
    readyForDirect_.reset();
    liveChunks_.clear();
    progressKey_.reset();
    musicFile_.reset();
    activeAssets_.reset();
    setVocalAvailable(false);
    setVocalRequested(false);
    setVocalActive(false);
    setVocalStatus("");
}

// The switch

void AudioPlayer::toggleVocal() {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (!vocalAvailable_ && !vocalRequested_) return;
    if (direct_ && readyForDirect_) {
        // Onto the engine path at the file player's time; the crossfade follows the start.
        const double t = direct_->currentTime();
        const bool playing = isPlaying_;
        const PreparedTrack record = *readyForDirect_;
        try {
            load(record);
        } catch (...) {
            reportError(
                AudioDiagnostics::describe(std::current_exception(), "Включение готовой дорожки без вокала"));
            return;
        }
        setVocalRequested(true);
        transitionAfterStart_ = true;
        restart(t, playing);
        return;
    }
    setVocalRequested(!vocalRequested_);
    if (isPlaying_) {
        transition(vocalRequested_);
    } else {
        // The node volumes follow at the next start.
        setVocalStatus(vocalRequested_ ? "Без вокала · пауза" : "");
    }
}

// Schedule

void AudioPlayer::scheduleMusic(std::int64_t from) {
    if (musicFile_) {
        PlaybackFile& music = *musicFile_;
        if (music.length - from < 1) return;
        std::int64_t a = from;
        if (scheduledMusicEnd_ == 0) {
            std::optional<media::PCMBuffer> fresh;
            const media::PCMBuffer* head = nullptr;
            if (a == 0 && activeAssets_) head = activeAssets_->head(&music);
            if (!head) {
                fresh = PlaybackAssets::head(music, a);
                head = &*fresh;
            }
            musicNode_.scheduleBuffer(*head);
            a += head->frameLength();
        }
        NodeSchedule::scheduleRange(musicNode_, music.url, a, music.length);
        scheduledMusicEnd_ = music.length;
        return;
    }
    if (liveChunks_.empty()) {
        scheduledMusicEnd_ = from;
        return;
    }
    // Pieces join up without a seam: only a fresh schedule begins with a fade-in head. A gap ends
    // the walk; nothing beyond it is scheduled.
    const bool fresh = scheduledMusicEnd_ == 0;
    std::int64_t cursor = from;
    for (const StemChunk& piece : liveChunks_) {
        const std::int64_t s = piece.start;
        const std::int64_t e = piece.start + piece.frames;
        if (cursor >= e) continue;
        if (cursor < s) break;
        PlaybackFile& reader = *pieceReader(piece);
        if (reader.length != piece.frames) throw QuorvelError("Неполный фрагмент вокала.");
        std::int64_t u = cursor - s;
        std::int64_t r = cursor;
        if (fresh && cursor == from) {
            const media::PCMBuffer head = PlaybackAssets::head(reader, u);
            musicNode_.scheduleBuffer(head);
            u += head.frameLength();
            r += head.frameLength();
        }
        if (r < e) NodeSchedule::scheduleRange(musicNode_, reader.url, u, u + (e - r));
        cursor = e;
    }
    scheduledMusicEnd_ = cursor;
}

const std::shared_ptr<PlaybackFile>& AudioPlayer::pieceReader(const StemChunk& piece) {
    auto found = musicReaders_.find(piece.url);
    if (found == musicReaders_.end()) {
        found = musicReaders_.emplace(piece.url, std::make_shared<PlaybackFile>(piece.url)).first;
    }
    return found->second;
}

// The instrumental part of an engine start, before both nodes start on one host time.
void AudioPlayer::startMusicWithTheSong(std::int64_t start) {
    setVocalAvailable(instrumentalCanStart(offset_));
    setVocalStatus(vocalAvailable_ ? "" : "Готовится участок вокала…");
    if (vocalAvailable_) {
        try {
            scheduleMusic(start);
        } catch (...) {
            musicNode_.stop();
            musicReaders_.clear();
            scheduledMusicEnd_ = 0;
            musicFile_.reset();
            liveChunks_.clear();
            setVocalAvailable(false);
            setVocalStatus("Фрагмент недоступен · играет оригинал");
            reportError(AudioDiagnostics::describe(std::current_exception(), "Вокальная дорожка"));
        }
    }
    if (!vocalAvailable_) setVocalRequested(false);
    if (vocalRequested_ && vocalAvailable_ && !transitionAfterStart_) {
        // Instrumental mode starts audible, without a crossfade.
        engine_->setVolumes({{node_, 0.0f}, {musicNode_, 1.0f}});
        setVocalActive(true);
    }
}

// Crossfade

void AudioPlayer::transition(bool toMusic) {
    transitionTask_.cancel();
    const QUuid generation = generation_;
    transitionTask_ =
        async::spawn(this, [this, toMusic, generation] { return crossfade(toMusic, generation); });
}

async::Task<void> AudioPlayer::crossfade(bool toMusic, QUuid generation) {
    // Awaitables are named locals: GCC 12 may destroy temporaries of a co_await operand twice.
    auto current = async::currentToken();
    const async::CancellationToken token = co_await current;
    const float target = toMusic ? 1.0f : 0.0f;
    for (int k = 1; k <= crossfadeSteps; ++k) {
        if (token.isCancelled() || generation_ != generation) co_return;
        // The whole way goes to the engine at the first step; a newer crossfade replaces it and
        // goes on from the gains reached. A cancelled sleep ends the task.
        if (k == 1) engine_->setVolumes({{musicNode_, target}, {node_, 1.0f - target}}, crossfadeFrames);
        auto step = async::sleep(crossfadeStep);
        co_await step;
    }
    setVocalActive(toMusic);
    setVocalStatus(toMusic ? "Без вокала" : "");
}

// While the engine plays

void AudioPlayer::refreshMusic() {
    const double p = renderPosition();
    if (!clockRunning_) {
        setVocalAvailable(instrumentalCanStart(p));
        return;
    }
    if (scheduledMusicEnd_ > 0 && seconds(scheduledMusicEnd_) > p + extendLead) {
        // Extend: the schedule goes on from where it ends, without a head, so pieces join up.
        if (scheduledMusicEnd_ < preparedEnd()) {
            try {
                scheduleMusic(scheduledMusicEnd_);
            } catch (...) {
                dropMusicWhilePlaying(std::current_exception());
                return;
            }
        }
        setVocalAvailable(p >= musicJoinedAt_ && instrumentalCanStart(p));
        if (vocalAvailable_ && !vocalRequested_ && musicLevel() == 0.0f) setVocalStatus("");
        return;
    }
    if (!vocalRequested_ && musicLevel() < silentLevel && instrumentalCanStart(p + rejoinLead)) rejoinMusic();
}

// The music node ran out and more is ready: it joins again, silently, a little ahead of the full
// song and aligned on the full song's render time, so that a later switch needs only the crossfade.
void AudioPlayer::rejoinMusic() {
    const auto renderTime = node_.lastRenderTime();
    if (!renderTime) return;
    const auto playerTime = node_.playerTime(*renderTime);
    if (!playerTime) return;
    const double q = static_cast<double>(playerTime->sampleTime) / playerTime->sampleRate + offset_;
    const auto j = static_cast<std::int64_t>(std::ceil((q + rejoinLead) * frameRate));

    musicNode_.stop();
    musicReaders_.clear();
    scheduledMusicEnd_ = 0;
    try {
        scheduleMusic(j);
    } catch (...) {
        dropMusicWhilePlaying(std::current_exception());
        return;
    }
    // Frame j of the instrumental meets frame j of the full song.
    musicNode_.play(renderTime->hostTime + audio::hostTicks(seconds(j) - q));
    musicJoinedAt_ = seconds(j);
    setVocalAvailable(false);
}

void AudioPlayer::dropMusicWhilePlaying(const std::exception_ptr& error) {
    setVocalRequested(false);
    transition(false);
    setVocalAvailable(false);
    musicFile_.reset();
    liveChunks_.clear();
    scheduledMusicEnd_ = 0;
    setVocalStatus("Фрагмент недоступен · играет оригинал");
    reportError(AudioDiagnostics::describe(error, "Воспроизведение фрагмента вокала"));
}

// The tick's instrumental steps, after the position update.
void AudioPlayer::musicTick() {
    if (direct_) {
        setVocalAvailable(readyForDirect_.has_value() && instrumentalCanStart(renderPosition()));
        return;
    }
    if (!clockRunning_) return;
    refreshMusic();
    if (vocalRequested_ &&
        StemBufferPolicy::mustReturnToOriginal(renderPosition(), seconds(scheduledMusicEnd_), duration_)) {
        // Too little lies scheduled ahead and the song goes on: back to the full song. The text
        // shows while the crossfade runs; its end clears it.
        setVocalRequested(false);
        setVocalAvailable(false);
        transition(false);
        setVocalStatus("Готовится следующий участок · играет оригинал");
    }
}

}  // namespace quorvel
