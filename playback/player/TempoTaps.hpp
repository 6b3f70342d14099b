#pragma once

#include <optional>
#include <vector>

namespace quorvel {

// Manual tempo rules: the range a typed or tapped tempo is kept in, and the series of taps
// (in song seconds) that a tap tempo is computed from.
namespace TempoRules {

inline constexpr double minimumBPM = 40;
inline constexpr double maximumBPM = 240;
inline constexpr double defaultBPM = 120;

// The tempo a typed value stands for, or none for a value that is not finite.
std::optional<double> clamped(double bpm);

}  // namespace TempoRules

class TapSeries {
public:
    static constexpr std::size_t capacity = 8;
    static constexpr double maximumGap = 2.0;

    // Adds a tap at song time t. A tap not later than the previous one, or more than 2 s after
    // it, starts a new series. Returns the tempo of the series once it holds three taps that
    // span a positive time.
    std::optional<double> tap(double t);

    void clear() { taps_.clear(); }
    const std::vector<double>& taps() const { return taps_; }

private:
    std::vector<double> taps_;
};

}  // namespace quorvel
