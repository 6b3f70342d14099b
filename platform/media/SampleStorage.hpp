#pragma once

#include <cstddef>

namespace quorvel::media {

// Room for many float samples at once (a 40-second tempo window of a song). Large sizes are
// backed by the kernel's transparent huge pages where it offers them: faulting in thousands of
// small pages, each zeroed on first touch, can take longer than decoding the song stretch that
// fills them. Falls back to ordinary pages. Movable, not copyable.
class SampleStorage {
public:
    SampleStorage() = default;
    // Zero-filled. Throws std::bad_alloc when the memory cannot be had.
    explicit SampleStorage(std::size_t samples);
    // For a storage made again and again (the window of every analysed song): the memory one of
    // the same size left behind, with whatever it held, or else fresh memory. The process keeps
    // one such memory for the next: when this storage goes, its memory is kept unless another's
    // is. Throws std::bad_alloc.
    static SampleStorage reused(std::size_t samples);
    ~SampleStorage();
    SampleStorage(SampleStorage&& other) noexcept;
    SampleStorage& operator=(SampleStorage&& other) noexcept;
    SampleStorage(const SampleStorage&) = delete;
    SampleStorage& operator=(const SampleStorage&) = delete;

    float* data() noexcept { return data_; }
    const float* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return samples_; }

private:
    void release() noexcept;

    bool keep_ = false;  // the memory goes back to the spare
    void* mapping_ = nullptr;
    std::size_t mappedBytes_ = 0;
    float* data_ = nullptr;
    std::size_t samples_ = 0;
};

}  // namespace quorvel::media
