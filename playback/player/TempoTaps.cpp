/*
 * Limits manual tempos to the accepted range and derives a tap tempo from the average spacing of
 * the recent taps.
 */
#include "playback/player/TempoTaps.hpp"

#include <algorithm>
#include <cmath>

namespace quorvel {

std::optional<double> TempoRules::clamped(double bpm) {
    if (!std::isfinite(bpm)) return std::nullopt;
    return std::min(std::max(bpm, minimumBPM), maximumBPM);
}

std::optional<double> TapSeries::tap(double t) {
    if (!taps_.empty() && (taps_.back() >= t || t - taps_.back() > maximumGap)) taps_.clear();
    taps_.push_back(t);
    if (taps_.size() > capacity) taps_.erase(taps_.begin(), taps_.end() - capacity);
    const auto n = taps_.size();
    if (n >= 3 && taps_.front() < taps_.back()) {
        // n taps span n - 1 beats: taps at 10.0, 10.5 and 11.0 give 2 * 60 / 1.0 = 120.
        return static_cast<double>(n - 1) * 60.0 / (taps_.back() - taps_.front());
    }
    return std::nullopt;
}

}  // namespace quorvel
