#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/media/SampleStorage.hpp"
#include "preparation/analysis/WaveformReader.hpp"
#include "songcache/pcm/PCMCache.hpp"

namespace quorvel {

// What track analysis reads back from a freshly written cache file, taken from the blocks as
// the converter writes them: the waveform bins (when the decoder knew the song's length ahead,
// which it does for nearly every file) and the tempo window (the song's first `windowFrames`
// frames). The values are the very ones a read of the finished file gives.
class AnalysisPass final : public PCMCache::ConversionObserver {
public:
    AnalysisPass(int bins, std::int64_t windowFrames);

    void expect(std::int64_t frames) override;
    void written(const media::PCMBuffer& block, std::int64_t start) override;

    // The waveform of the song of `frames` frames, when the pass could bin it: the length
    // expected ahead was that one and every frame came by.
    std::optional<WaveformReader::Result> waveform(std::int64_t frames) const;
    // The first min(song length, windowFrames) frames of the song, per channel.
    std::span<const float> left() const noexcept;
    std::span<const float> right() const noexcept;
    std::int64_t windowLength() const noexcept { return taken_; }

private:
    void reserveWindow(std::int64_t frames);

    int binCount_;
    std::int64_t windowFrames_;
    std::optional<WaveformReader::Bins> bins_;
    // Left channel in the first half, right in the second.
    media::SampleStorage window_;
    std::int64_t capacity_ = 0;
    std::int64_t taken_ = 0;
};

}  // namespace quorvel
