#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/async/CancellationToken.hpp"

namespace quorvel::WaveformReader {

// Per-bin RMS and peak levels of a sound, both arrays of the same length.
struct Result {
    std::vector<float> rms;
    std::vector<float> peaks;

    friend bool operator==(const Result&, const Result&) = default;
};

// Reads the whole file in 16,384-frame blocks into min(length, bins) bins; every channel's
// finite samples count alike, non-finite samples are skipped. A file of no frames gives two
// empty arrays; `bins` below 1 counts as 1. Opening and read errors pass on; checks `token`
// before every block.
Result analyze(const std::filesystem::path& url, int bins, const async::CancellationToken& token = {});

// The same levels of a sound of `length` frames fed in order, block by block, from wherever the
// frames come: the file, or the blocks of a decode as they are written. Each bin sums its squares
// in frame order and channel order, exactly as the file pass does.
class Bins {
public:
    Bins(std::int64_t length, int bins);

    // The next `frames` frames, channels interleaved.
    void add(const float* samples, std::uint32_t channelCount, std::int64_t frames);

    std::int64_t length() const noexcept { return length_; }
    // Frames added so far.
    std::int64_t position() const noexcept { return position_; }
    Result result() const;

private:
    struct Run {
        std::int64_t bin;
        std::int64_t begin;  // frames of the block
        std::int64_t end;
    };
    std::int64_t binOf(std::int64_t frame) const;
    // First frame past `bin`.
    std::int64_t binEnd(std::int64_t bin) const;

    std::int64_t length_;
    std::int64_t count_;  // bins
    std::int64_t position_ = 0;
    std::vector<double> sums_;
    std::vector<std::int64_t> counts_;
    std::vector<float> peaks_;
    std::vector<Run> runs_;
};

}  // namespace quorvel::WaveformReader
