#pragma once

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

}  // namespace quorvel::WaveformReader
