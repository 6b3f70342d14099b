/*
 * Main-thread side of a player node: it queues sound, starts and stops playback, and reports time
 * and volume. Changes are made to a private transport under the node mutex, then published in one
 * write to the cell the render thread reads. Scheduled sound goes into the ring before the larger
 * frame count is published. Stopping raises the epoch, which makes everything scheduled so far
 * stale, and hands the unfinished completions back with a result.
 */
#include "engine/PlayerNode.hpp"

#include "engine/AudioErrors.hpp"
#include "engine/EngineCore.hpp"
#include "platform/async/MainThread.hpp"

namespace quorvel::audio {
namespace {

// Nothing below resamples or converts, so the rate must match exactly; separate channels are
// required because appendInterleaved reads one pointer per channel.
bool playableFormat(const media::AudioFormat& format) {
    return format.sampleRate == frameRate && (format.channelCount == 1 || format.channelCount == 2) &&
           format.sampleType == media::SampleType::float32 && !format.interleaved;
}

// Mono goes to both sides: 3 mono frames append 6 floats. Existing contents of the vector are
// kept.
void appendInterleaved(std::vector<float>& out, const media::PCMBuffer& buffer) {
    const std::uint32_t frames = buffer.frameLength();
    const float* left = buffer.floatChannelData(0);
    const float* right = buffer.format().channelCount > 1 ? buffer.floatChannelData(1) : left;
    const std::size_t base = out.size();
    out.resize(base + static_cast<std::size_t>(frames) * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        out[base + 2 * i] = left[i];
        out[base + 2 * i + 1] = right[i];
    }
}

}  // namespace

PlayerNode::PlayerNode(EngineCore& core, std::shared_ptr<NodeState> state)
    : core_(core), state_(std::move(state)) {}

PlayerNode::~PlayerNode() = default;

void PlayerNode::scheduleBuffer(const media::PCMBuffer& buffer, Completion completion) {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (!playableFormat(buffer.format())) {
        throw audioError(AudioErrorCode::unsupportedFormat, "The buffer is not 44.1 kHz float audio.");
    }
    // The samples are copied into the item before the lock is taken, so the feeder never waits for
    // the copy and the item doesn't depend on the caller's buffer.
    auto item = std::make_shared<ScheduledItem>();
    const std::uint32_t frames = buffer.frameLength();
    appendInterleaved(item->frames, buffer);
    item->length = frames;
    item->completion = std::move(completion);
    {
        std::lock_guard lock(state_->mutex);
        item->epoch = state_->mainTransport.epoch;
        state_->items.push_back(std::move(item));
        // In the ring before the render thread learns of the frames.
        core_.feedNow(*state_);
        // A running total for the epoch, not per item: buffers of 1000 and 500 frames publish
        // 1000, then 1500.
        state_->mainTransport.scheduled += frames;
        state_->transport.write(state_->mainTransport);
    }
    core_.wakeFeeder();
}

void PlayerNode::scheduleSegment(const std::filesystem::path& path, std::int64_t startFrame,
                                 std::int64_t frameCount, Completion completion) {
    QUORVEL_ASSERT_MAIN_THREAD();
    auto file = std::make_unique<media::AudioFile>(path);
    if (!playableFormat(file->processingFormat())) {
        throw audioError(AudioErrorCode::unsupportedFormat, "The file is not 44.1 kHz audio.");
    }
    // Compared by subtraction because startFrame + frameCount could overflow. With 1000 frames in
    // the file and a start of 900, a count of 100 passes and 101 throws; an empty segment at the
    // very end passes.
    if (startFrame < 0 || frameCount < 0 || startFrame > file->length() ||
        frameCount > file->length() - startFrame) {
        throw audioError(AudioErrorCode::rangeOutsideFile, "The segment lies outside the file.");
    }
    auto item = std::make_shared<ScheduledItem>();
    item->file = std::move(file);
    item->fileStart = startFrame;
    item->length = frameCount;
    item->completion = std::move(completion);
    {
        std::lock_guard lock(state_->mutex);
        item->epoch = state_->mainTransport.epoch;
        state_->items.push_back(std::move(item));
        // In the ring before the render thread learns of the frames.
        core_.feedNow(*state_);
        state_->mainTransport.scheduled += frameCount;
        state_->transport.write(state_->mainTransport);
    }
    core_.wakeFeeder();
}

void PlayerNode::play(std::optional<HostTime> hostTime) {
    QUORVEL_ASSERT_MAIN_THREAD();
    {
        std::lock_guard lock(state_->mutex);
        // A repeated call keeps the first start time, even if it names another one.
        if (state_->mainTransport.playing) return;
        state_->mainTransport.playing = true;
        state_->mainTransport.start = hostTime.value_or(core_.clock.load(std::memory_order_acquire));
        state_->transport.write(state_->mainTransport);
    }
    core_.wakeFeeder();
}

void PlayerNode::stop() {
    QUORVEL_ASSERT_MAIN_THREAD();
    std::vector<std::pair<Completion, CompletionResult>> dropped;
    {
        std::lock_guard lock(state_->mutex);
        // The render thread may have passed an item's end before its completion was delivered.
        // With an end position of 5000, a read position of 5000 gives playedBack and 4999 gives
        // stopped; an item with no end position yet counts as stopped.
        const std::uint64_t readPos = state_->ring.readPosition();
        for (auto& item : state_->items) {
            item->cancelled = true;
            const bool played = item->endPosition && readPos >= *item->endPosition;
            dropped.emplace_back(std::move(item->completion),
                                 played ? CompletionResult::playedBack : CompletionResult::stopped);
        }
        state_->items.clear();
        core_.publishHints(*state_);
        Transport& transport = state_->mainTransport;
        // The ring is not emptied here; its old frames are dropped because their epoch no longer
        // matches. The scheduled count restarts with the epoch.
        transport.epoch += 1;
        transport.playing = false;
        transport.start = 0;
        transport.scheduled = 0;
        state_->transport.write(transport);
    }
    // Posted after the mutex is released, since it is not recursive and a completion may call back
    // into this node.
    for (auto& [completion, result] : dropped) {
        if (completion) core_.post([completion = std::move(completion), result] { completion(result); });
    }
    core_.wakeFeeder();
}

void PlayerNode::whenReadAhead(std::size_t frames, std::function<void()> job) {
    QUORVEL_ASSERT_MAIN_THREAD();
    core_.whenReadAhead(*state_, frames, std::move(job));
}

bool PlayerNode::isPlaying() const {
    std::lock_guard lock(state_->mutex);
    return state_->mainTransport.playing;
}

static_assert(PlayerNode::defaultVolumeRamp == GainControl::defaultRampFrames);

void PlayerNode::setVolume(float volume, std::uint32_t rampFrames) {
    QUORVEL_ASSERT_MAIN_THREAD();
    core_.beginVolumeChange();
    state_->volume.set(volume, rampFrames);
    core_.endVolumeChange();
}

// The target, which changes as soon as it is set; reachedVolume() follows as render cycles work
// through the ramp.
float PlayerNode::volume() const { return state_->volume.target(); }

float PlayerNode::reachedVolume() const { return state_->reachedVolume.load(std::memory_order_relaxed); }

std::optional<AudioTime> PlayerNode::lastRenderTime() const {
    const HostTime start = core_.lastRenderStart.load(std::memory_order_acquire);
    if (start < 0) return std::nullopt;
    return AudioTime{start, start, frameRate};
}

std::optional<AudioTime> PlayerNode::playerTime(const AudioTime& nodeTime) const {
    std::lock_guard lock(state_->mutex);
    if (!state_->mainTransport.playing) return std::nullopt;
    // Host time counts in frames, so the difference is the node's position. It is negative before
    // a future start: 9000 against a start of 10000 gives -1000.
    return AudioTime{nodeTime.hostTime, nodeTime.hostTime - state_->mainTransport.start, frameRate};
}

std::uint64_t PlayerNode::underruns() const { return state_->underruns.load(std::memory_order_relaxed); }

}  // namespace quorvel::audio
