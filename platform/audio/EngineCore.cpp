#include "platform/audio/EngineCore.hpp"

#include <QMetaObject>
#include <algorithm>
#include <chrono>

#include "platform/audio/ThreadPriority.hpp"

namespace quorvel::audio {
namespace {

constexpr std::size_t feedChunkFrames = 4096;

// Writes the epoch marker before the first frame of an item's epoch. Under the node mutex.
bool markEpoch(NodeState& node, std::uint32_t epoch) {
    if (node.markerEpoch == epoch) return true;
    const std::uint64_t position = node.ring.writePosition();
    if (!node.markers.push(EpochMarker{position, epoch})) return false;
    node.markerEpoch = epoch;
    node.epochStart = position;
    return true;
}

// Frames of the current epoch read ahead of the render position. Under the node mutex.
std::size_t framesAhead(const NodeState& node, std::uint32_t epoch) {
    if (node.markerEpoch != epoch) return 0;
    const std::uint64_t from = std::max(node.ring.readPosition(), node.epochStart);
    const std::uint64_t to = node.ring.writePosition();
    return to > from ? static_cast<std::size_t>(to - from) : 0;
}

void finishIfFed(NodeState& node, ScheduledItem& item) {
    if (item.fed >= item.length && !item.endPosition) item.endPosition = node.ring.writePosition();
}

// The first item whose frames are not all in the ring yet; earlier ones get their end marked.
// Under the node mutex.
std::shared_ptr<ScheduledItem> firstUnfed(NodeState& node) {
    for (auto& item : node.items) {
        if (item->fed < item->length) return item;
        finishIfFed(node, *item);
    }
    return nullptr;
}

// Copies frames the item holds in memory into the ring, as far as the read-ahead allows. Under
// the node mutex (which is what makes both the feeder and the main thread writers in turn).
bool feedFromMemory(NodeState& node, ScheduledItem& item, std::size_t limit) {
    const auto inMemory = static_cast<std::int64_t>(item.frames.size() / 2);
    if (item.fed >= inMemory) return false;
    const std::size_t ahead = framesAhead(node, item.epoch);
    if (ahead >= NodeState::readAheadFrames) return false;
    const std::size_t count = std::min({node.ring.writable(), NodeState::readAheadFrames - ahead, limit,
                                        static_cast<std::size_t>(inMemory - item.fed)});
    if (count == 0 || !markEpoch(node, item.epoch)) return false;
    node.ring.write(item.frames.data() + item.fed * 2, count);
    item.fed += static_cast<std::int64_t>(count);
    finishIfFed(node, item);
    return true;
}

}  // namespace

EngineCore::EngineCore(std::unique_ptr<OutputBackend> backend, QObject* owner, float ceiling)
    : output(std::move(backend)), context(owner), limiter_(ceiling) {
    for (auto& node : nodes) node = std::make_shared<NodeState>();
    // The ramps were made before the nodes; nothing rendered yet, so they start at the targets.
    feedScratch_.resize(feedChunkFrames * 2);
    feeder_ = std::thread([this] { feederLoop(); });
}

EngineCore::~EngineCore() {
    if (output) output->stop();
    {
        std::lock_guard lock(feederMutex_);
        quit_ = true;
    }
    feederWake_.notify_all();
    if (feeder_.joinable()) feeder_.join();
}

void EngineCore::post(std::function<void()> fn) {
    QObject* target = context.data();
    if (!target) return;
    QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
}

void EngineCore::feedNow(NodeState& node) {
    while (auto item = firstUnfed(node)) {
        if (!feedFromMemory(node, *item, NodeState::readAheadFrames)) break;
    }
}

void EngineCore::settleGains() noexcept {
    mainRamp_.settle();
    gateRamp_.settle();
    for (auto& node : nodes) {
        node->volumeRamp.settle();
        node->reachedVolume.store(node->volumeRamp.current(), std::memory_order_relaxed);
    }
}

void EngineCore::beginVolumeChange() noexcept {
    const std::uint32_t sequence = volumeSequence.load(std::memory_order_relaxed);
    volumeSequence.store(sequence + 1, std::memory_order_relaxed);
    // The odd sequence is visible before any command written after it.
    std::atomic_thread_fence(std::memory_order_release);
}

void EngineCore::endVolumeChange() noexcept { volumeSequence.fetch_add(1, std::memory_order_release); }

void EngineCore::wakeFeeder() {
    {
        std::lock_guard lock(feederMutex_);
        feederPoked_ = true;
    }
    feederWake_.notify_one();
}

bool EngineCore::readAhead(NodeState& node, std::size_t frames) {
    std::lock_guard lock(node.mutex);
    if (!node.mainTransport.playing) return true;
    const bool allFed = std::none_of(node.items.begin(), node.items.end(),
                                     [](const auto& item) { return item->fed < item->length; });
    if (allFed) return true;
    if (node.ring.writable() == 0) return true;  // only stale frames left for the render to drop
    return framesAhead(node, node.mainTransport.epoch) >= std::min(frames, NodeState::readAheadFrames);
}

void EngineCore::waitUntilReadAhead(std::size_t frames) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    std::unique_lock lock(feederMutex_);
    for (;;) {
        bool ready = true;
        for (auto& node : nodes) ready = readAhead(*node, frames) && ready;
        if (ready) return;
        feederPoked_ = true;
        feederWake_.notify_one();
        if (fed_.wait_until(lock, deadline) == std::cv_status::timeout) return;
    }
}

void EngineCore::feederLoop() {
    nameThread("quorvel-feeder");
    raiseThreadPriority(ThreadRole::readAhead);
    std::unique_lock lock(feederMutex_);
    while (!quit_) {
        feederPoked_ = false;
        lock.unlock();
        latency.store(output ? output->latencyFrames() : 0, std::memory_order_relaxed);
        bool pending = false;
        for (auto& node : nodes) {
            while (feedNode(*node)) {
            }
            pending = completeNode(*node) || pending;
        }
        lock.lock();
        fed_.notify_all();
        if (feederPoked_ || quit_) continue;
        // The render thread cannot wake anyone, so poll while something waits for its frames to
        // be played; with nothing scheduled, sleep until the main thread schedules again.
        if (pending) {
            feederWake_.wait_for(lock, std::chrono::milliseconds(2));
        } else {
            feederWake_.wait(lock, [this] { return feederPoked_ || quit_; });
        }
    }
}

bool EngineCore::feedNode(NodeState& node) {
    std::shared_ptr<ScheduledItem> item;
    std::int64_t position = 0;
    std::size_t count = 0;
    {
        std::lock_guard lock(node.mutex);
        item = firstUnfed(node);
        if (!item) return false;
        if (static_cast<std::size_t>(item->fed) < item->frames.size() / 2 || !item->file) {
            return feedFromMemory(node, *item, feedChunkFrames);
        }
        const std::size_t ahead = framesAhead(node, item->epoch);
        if (ahead >= NodeState::readAheadFrames) return false;
        count = std::min({node.ring.writable(), NodeState::readAheadFrames - ahead, feedChunkFrames,
                          static_cast<std::size_t>(item->length - item->fed)});
        if (count == 0) return false;
        position = item->fileStart + item->fed;
    }

    // File reads happen outside the lock; only this thread touches the item's file.
    media::AudioFile& file = *item->file;
    std::fill_n(feedScratch_.begin(), count * 2, 0.0f);
    try {
        const auto& format = file.processingFormat();
        if (!feedBlock_ || feedBlock_->format() != format || feedBlock_->frameCapacity() < feedChunkFrames) {
            feedBlock_ = media::PCMBuffer::make(format, feedChunkFrames);
        }
        if (feedBlock_) {
            if (file.framePosition() != position) file.setFramePosition(position);
            file.read(*feedBlock_, static_cast<std::uint32_t>(count));
            const std::uint32_t got = feedBlock_->frameLength();
            const float* left = feedBlock_->floatChannelData(0);
            const float* right = format.channelCount > 1 ? feedBlock_->floatChannelData(1) : left;
            for (std::uint32_t i = 0; i < got; ++i) {
                feedScratch_[2 * i] = left[i];
                feedScratch_[2 * i + 1] = right[i];
            }
        }
    } catch (...) {
        // A damaged stretch plays as silence; the schedule keeps its timing.
    }

    std::lock_guard lock(node.mutex);
    if (item->cancelled) return true;
    if (!markEpoch(node, item->epoch)) return false;
    const std::size_t written = node.ring.write(feedScratch_.data(), count);
    item->fed += static_cast<std::int64_t>(written);
    finishIfFed(node, *item);
    return written > 0;
}

bool EngineCore::completeNode(NodeState& node) {
    std::lock_guard lock(node.mutex);
    firstUnfed(node);
    const std::uint64_t readPos = node.ring.readPosition();
    const HostTime now = clock.load(std::memory_order_acquire);
    while (!node.items.empty()) {
        ScheduledItem& item = *node.items.front();
        if (!item.endPosition || readPos < *item.endPosition) break;
        if (!item.audibleAt) item.audibleAt = now + latency.load(std::memory_order_relaxed);
        if (now < *item.audibleAt) break;
        // Posted under the node mutex: a stop() on the main thread cannot slip its `stopped`
        // completions in ahead of this one.
        if (item.completion) {
            post([completion = std::move(item.completion)] { completion(CompletionResult::playedBack); });
        }
        node.items.pop_front();
    }
    return !node.items.empty();
}

}  // namespace quorvel::audio
