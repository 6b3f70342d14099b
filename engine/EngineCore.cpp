// The feeder thread and the main thread's side of the engine: read-ahead of scheduled items into
// the nodes' rings, and completions.

#include "engine/EngineCore.hpp"

#include <QMetaObject>
#include <algorithm>
#include <chrono>

#include "platform/audio/ThreadPriority.hpp"

namespace quorvel::audio {
namespace {

constexpr std::size_t feedChunkFrames = 4096;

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
    const std::size_t ahead = node.ring.aheadIn(item.epoch);
    if (ahead >= NodeState::readAheadFrames) return false;
    const std::size_t count = std::min({node.ring.writable(), NodeState::readAheadFrames - ahead, limit,
                                        static_cast<std::size_t>(inMemory - item.fed)});
    if (count == 0 || !node.ring.beginEpoch(item.epoch)) return false;
    node.ring.write(item.frames.data() + item.fed * 2, count);
    item.fed += static_cast<std::int64_t>(count);
    finishIfFed(node, item);
    return true;
}

// Whether the node's schedule is read ahead `frames` far (or wholly, or as far as the ring
// allows). Under the node mutex.
bool readAheadBy(NodeState& node, std::size_t frames) {
    const bool allFed = std::none_of(node.items.begin(), node.items.end(),
                                     [](const auto& item) { return item->fed < item->length; });
    if (allFed) return true;
    if (node.ring.writable() == 0) return true;  // only stale frames left for the render to drop
    return node.ring.aheadIn(node.mainTransport.epoch) >= std::min(frames, NodeState::readAheadFrames);
}

}  // namespace

EngineCore::EngineCore(std::unique_ptr<OutputBackend> backend, QObject* owner, float ceiling)
    : output(std::move(backend)), context(owner), limiter_(ceiling) {
    for (auto& node : nodes) node = std::make_shared<NodeState>();
    feedScratch_.resize(feedChunkFrames * 2);
    feeder_ = std::thread([this] { feederLoop(); });
}

EngineCore::~EngineCore() {
    if (output) output->stop();
    quit_.store(true, std::memory_order_release);
    feederWake_.notify();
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
    publishHints(node);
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

void EngineCore::whenReadAhead(NodeState& node, std::size_t frames, std::function<void()> job) {
    {
        std::lock_guard lock(node.mutex);
        if (!readAheadBy(node, frames)) {
            node.waiters.push_back(NodeState::ReadAheadWaiter{frames, std::move(job)});
            wakeFeeder();
            return;
        }
    }
    job();
}

void EngineCore::prefetch(std::size_t frames) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    std::unique_lock lock(fedMutex_);
    for (;;) {
        bool ready = true;
        for (auto& node : nodes) {
            std::lock_guard nodeLock(node->mutex);
            ready = (!node->mainTransport.playing || readAheadBy(*node, frames)) && ready;
        }
        if (ready) return;
        const std::uint64_t seen = passes_;
        wakeFeeder();
        if (!fed_.wait_until(lock, deadline, [&] { return passes_ != seen; })) return;
    }
}

// Render thread, once per cycle: the feeder is woken when a node that has more to read is
// running low, or when the render passed the end of an item whose completion is due.
void EngineCore::hintFeeder() noexcept {
    for (auto& node : nodes) {
        const bool low = node->moreToFeed.load(std::memory_order_acquire) &&
                         node->ring.readable() < NodeState::lowWaterFrames;
        const bool ended = node->ring.readPosition() >= node->nextEnd.load(std::memory_order_acquire);
        if (low || ended) {
            feederWake_.notify();
            return;
        }
    }
}

void EngineCore::feederLoop() {
    nameThread("quorvel-feeder");
    raiseThreadPriority(ThreadRole::readAhead);
    while (!quit_.load(std::memory_order_acquire)) {
        latency.store(output ? output->latencyFrames() : 0, std::memory_order_relaxed);
        std::optional<HostTime> due;
        for (auto& node : nodes) {
            while (feedNode(*node)) {
            }
            if (const auto waitFor = completeNode(*node)) due = due ? std::min(*due, *waitFor) : *waitFor;
            runReadyWaiters(*node);
        }
        {
            std::lock_guard lock(fedMutex_);
            ++passes_;
        }
        fed_.notify_all();
        // A completion that waits for the output's latency to pass is due at a known host time;
        // everything else wakes this thread when there is something to do.
        std::optional<std::chrono::nanoseconds> timeout;
        if (due) {
            const HostTime left = std::max<HostTime>(*due - clock.load(std::memory_order_acquire), 0);
            timeout = std::chrono::nanoseconds(
                          static_cast<std::int64_t>(static_cast<double>(left) * 1e9 / frameRate)) +
                      std::chrono::milliseconds(1);
        }
        feederWake_.wait(timeout);
    }
}

bool EngineCore::feedNode(NodeState& node) {
    std::shared_ptr<ScheduledItem> item;
    std::int64_t position = 0;
    std::size_t count = 0;
    {
        std::lock_guard lock(node.mutex);
        item = firstUnfed(node);
        if (!item) {
            publishHints(node);
            return false;
        }
        if (static_cast<std::size_t>(item->fed) < item->frames.size() / 2 || !item->file) {
            const bool fed = feedFromMemory(node, *item, feedChunkFrames);
            publishHints(node);
            return fed;
        }
        const std::size_t ahead = node.ring.aheadIn(item->epoch);
        count = ahead >= NodeState::readAheadFrames
                    ? 0
                    : std::min({node.ring.writable(), NodeState::readAheadFrames - ahead, feedChunkFrames,
                                static_cast<std::size_t>(item->length - item->fed)});
        if (count == 0) {
            publishHints(node);
            return false;
        }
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
    if (!node.ring.beginEpoch(item->epoch)) return false;
    const std::size_t written = node.ring.write(feedScratch_.data(), count);
    item->fed += static_cast<std::int64_t>(written);
    finishIfFed(node, *item);
    publishHints(node);
    return written > 0;
}

// Under the node mutex.
void EngineCore::publishHints(NodeState& node) {
    const bool more = std::any_of(node.items.begin(), node.items.end(),
                                  [](const auto& item) { return item->fed < item->length; });
    const auto& front = node.items.empty() ? nullptr : node.items.front();
    node.moreToFeed.store(more, std::memory_order_release);
    node.nextEnd.store(front && front->endPosition ? *front->endPosition : NodeState::noEnd,
                       std::memory_order_release);
}

std::optional<HostTime> EngineCore::completeNode(NodeState& node) {
    std::lock_guard lock(node.mutex);
    firstUnfed(node);
    const std::uint64_t readPos = node.ring.readPosition();
    const HostTime now = clock.load(std::memory_order_acquire);
    std::optional<HostTime> due;
    while (!node.items.empty()) {
        ScheduledItem& item = *node.items.front();
        if (!item.endPosition || readPos < *item.endPosition) break;
        if (!item.audibleAt) item.audibleAt = now + latency.load(std::memory_order_relaxed);
        if (now < *item.audibleAt) {
            due = *item.audibleAt;
            break;
        }
        // Posted under the node mutex: a stop() on the main thread cannot slip its `stopped`
        // completions in ahead of this one.
        if (item.completion) {
            post([completion = std::move(item.completion)] { completion(CompletionResult::playedBack); });
        }
        node.items.pop_front();
    }
    publishHints(node);
    return due;
}

void EngineCore::runReadyWaiters(NodeState& node) {
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard lock(node.mutex);
        auto& waiters = node.waiters;
        for (auto it = waiters.begin(); it != waiters.end();) {
            if (readAheadBy(node, it->frames)) {
                ready.push_back(std::move(it->job));
                it = waiters.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& job : ready) job();
}

}  // namespace quorvel::audio
