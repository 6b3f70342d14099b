/*
 * Gathers waveform bins and a two-channel sample window from blocks as they are written. expect()
 * sizes both stores and has to come before the first block; written() then feeds them, each with
 * its own fill position. waveform() answers only when the bins are complete, while the window
 * spans show whatever has been taken so far.
 */
#include "preparation/analysis/AnalysisPass.hpp"

#include <algorithm>

namespace quorvel {

AnalysisPass::AnalysisPass(int bins, std::int64_t windowFrames)
    : binCount_(bins), windowFrames_(windowFrames) {}

void AnalysisPass::reserveWindow(std::int64_t frames) {
    media::SampleStorage larger = media::SampleStorage::reused(static_cast<std::size_t>(frames) * 2);
    // Copied while capacity_ still holds the old size, because right() finds its channel through
    // it. The new size must be at least taken_.
    std::copy_n(left().data(), taken_, larger.data());
    std::copy_n(right().data(), taken_, larger.data() + frames);
    window_ = std::move(larger);
    capacity_ = frames;
}

void AnalysisPass::expect(std::int64_t frames) {
    if (frames > 0) bins_.emplace(frames, binCount_);
    reserveWindow(frames > 0 ? std::min(frames, windowFrames_) : windowFrames_);
}

void AnalysisPass::written(const media::PCMBuffer& block, std::int64_t start) {
    const std::uint32_t frames = block.frameLength();
    const float* samples = block.data();
    if (bins_) {
        // Frames beyond the expected length mean it was wrong: the file pass decides then.
        if (start + frames > bins_->length())
            bins_.reset();
        else
            bins_->add(samples, 2, frames);
    }
    if (taken_ < windowFrames_ && start == taken_) {
        const std::int64_t count = std::min<std::int64_t>(frames, windowFrames_ - taken_);
        // Reached when the song outruns its expected length or no length was announced; the window
        // then grows straight to its full size.
        if (taken_ + count > capacity_) reserveWindow(windowFrames_);
        float* left = window_.data() + taken_;
        float* right = window_.data() + capacity_ + taken_;
        for (std::int64_t i = 0; i < count; ++i) {
            left[i] = samples[2 * i];
            right[i] = samples[2 * i + 1];
        }
        taken_ += count;
    }
}

std::optional<WaveformReader::Result> AnalysisPass::waveform(std::int64_t frames) const {
    if (!bins_ || bins_->length() != frames || bins_->position() != frames) return std::nullopt;
    return bins_->result();
}

std::span<const float> AnalysisPass::left() const noexcept {
    return {window_.data(), static_cast<std::size_t>(taken_)};
}

std::span<const float> AnalysisPass::right() const noexcept {
    return {window_.data() + capacity_, static_cast<std::size_t>(taken_)};
}

}  // namespace quorvel
