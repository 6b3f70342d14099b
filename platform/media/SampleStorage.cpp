/*
 * Gives out large float arrays mapped straight from the kernel, aligned for huge pages once they
 * are big enough. A storage made by reused() hands its mapping to a single process-wide slot when
 * released, and the next reused() of the same size takes it from there instead of mapping afresh.
 * An atomic state guards the slot, and a thread that cannot claim it at once falls back to mmap or
 * munmap.
 */
#include "platform/media/SampleStorage.hpp"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

namespace quorvel::media {

namespace {

constexpr std::size_t hugePage = std::size_t{2} << 20;

// The memory of the last reused storage, for the next one. Taken and given back without waiting:
// whoever finds it busy makes or releases memory of its own.
class Spare {
public:
    static Spare& shared() {
        static Spare spare;
        return spare;
    }

    // The kept mapping when it has `bytes`; none otherwise.
    void* take(std::size_t bytes) {
        int full = stateFull;
        // Only the thread that moves the state to busy may touch the two fields below. Acquire
        // here pairs with the release stores, so it sees what the previous holder wrote.
        if (!state_.compare_exchange_strong(full, stateBusy, std::memory_order_acquire)) return nullptr;
        void* mapping = mapping_;
        // A mapping of another size is unmapped, which leaves the slot free for the size now in
        // use.
        if (bytes_ != bytes) {
            munmap(mapping_, bytes_);
            mapping = nullptr;
        }
        mapping_ = nullptr;
        state_.store(stateEmpty, std::memory_order_release);
        return mapping;
    }

    // False when a mapping is kept already.
    bool give(void* mapping, std::size_t bytes) {
        int empty = stateEmpty;
        if (!state_.compare_exchange_strong(empty, stateBusy, std::memory_order_acquire)) return false;
        mapping_ = mapping;
        bytes_ = bytes;
        state_.store(stateFull, std::memory_order_release);
        return true;
    }

private:
    // The slot goes from empty to full through give() and back through take(), passing through
    // busy each way.
    static constexpr int stateEmpty = 0;
    static constexpr int stateBusy = 1;
    static constexpr int stateFull = 2;
    std::atomic<int> state_{stateEmpty};
    void* mapping_ = nullptr;
    std::size_t bytes_ = 0;
};

// 524288 samples are exactly 2 MiB and map 4 MiB; one sample fewer maps just its own bytes.
std::size_t mappedSize(std::size_t samples) {
    const std::size_t bytes = samples * sizeof(float);
    // One huge page more, so the samples can start on a huge-page boundary.
    return bytes >= hugePage ? bytes + hugePage : bytes;
}

}  // namespace

// Samples from a kept mapping still hold what the last user wrote; only a fresh mapping starts as
// zeros.
SampleStorage SampleStorage::reused(std::size_t samples) {
    const std::size_t mapped = mappedSize(samples);
    void* kept = samples > 0 ? Spare::shared().take(mapped) : nullptr;
    SampleStorage storage;
    if (kept == nullptr) {
        storage = SampleStorage(samples);
    } else {
        storage.mapping_ = kept;
        storage.mappedBytes_ = mapped;
        storage.data_ = static_cast<float*>(kept);
        storage.samples_ = samples;
        // The sizes differ only when a huge page was added, so the start is rounded up just as the
        // constructor does.
        if (mapped != samples * sizeof(float)) {
            const auto start = (reinterpret_cast<std::uintptr_t>(kept) + hugePage - 1) & ~(hugePage - 1);
            storage.data_ = reinterpret_cast<float*>(start);
        }
    }
    // Set on both paths, so a freshly mapped storage is also offered to the slot on release.
    storage.keep_ = true;
    return storage;
}

SampleStorage::SampleStorage(std::size_t samples) {
    if (samples == 0) return;
    const std::size_t bytes = samples * sizeof(float);
    const std::size_t mapped = mappedSize(samples);
    void* address = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED) throw std::bad_alloc();
    mapping_ = address;
    mappedBytes_ = mapped;
    auto start = reinterpret_cast<std::uintptr_t>(address);
    if (bytes >= hugePage) {
        // Rounds up to the next 2 MiB boundary, 0x201000 to 0x400000 for instance. This skips less
        // than one huge page, which the extra page in the mapping covers.
        start = (start + hugePage - 1) & ~(hugePage - 1);
        // Advice only: without huge pages the mapping works all the same.
        madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);
    }
    // Anonymous mappings read as zeros.
    data_ = reinterpret_cast<float*>(start);
    samples_ = samples;
}

SampleStorage::~SampleStorage() { release(); }

// The source is left without a mapping, so its destructor has nothing to unmap or give away.
SampleStorage::SampleStorage(SampleStorage&& other) noexcept
    : keep_(std::exchange(other.keep_, false)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mappedBytes_(std::exchange(other.mappedBytes_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      samples_(std::exchange(other.samples_, 0)) {}

SampleStorage& SampleStorage::operator=(SampleStorage&& other) noexcept {
    if (this != &other) {
        release();
        keep_ = std::exchange(other.keep_, false);
        mapping_ = std::exchange(other.mapping_, nullptr);
        mappedBytes_ = std::exchange(other.mappedBytes_, 0);
        data_ = std::exchange(other.data_, nullptr);
        samples_ = std::exchange(other.samples_, 0);
    }
    return *this;
}

// The mapping is unmapped unless the slot accepts it. It is passed on by its original address and
// full size, not by data_, which may lie further in.
void SampleStorage::release() noexcept {
    if (mapping_ != nullptr && !(keep_ && Spare::shared().give(mapping_, mappedBytes_)))
        munmap(mapping_, mappedBytes_);
    keep_ = false;
    mapping_ = nullptr;
    data_ = nullptr;
    samples_ = 0;
}

}  // namespace quorvel::media
