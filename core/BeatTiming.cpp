#include "core/BeatTiming.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace quorvel::BeatTiming {
namespace {

constexpr std::size_t minimumFrames = 800;
constexpr std::size_t shortestLag = 33;
constexpr std::size_t longestLag = 100;
// Lags below this (tempos above 78.9 BPM) get a slight preference over their double-period twin.
constexpr std::size_t weightedBelowLag = 76;
constexpr double fastTempoWeight = 1.015;
constexpr double minimumMeanOnset = 1e-7;
constexpr double minimumScore = 0.16;
constexpr double smallestDenominator = 1e-12;
constexpr double framesPerSecond = 100;

// Samples per analysis frame (one hundredth of a second), or none for a rate that has no finite
// hundredth in 64-bit range.
std::optional<std::int64_t> hopFor(double sampleRate) {
    const double hundredth = sampleRate / 100;
    // 2^63 is exact as a double; anything at or beyond it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(hundredth) || hundredth >= limit) {
        return std::nullopt;
    }
    if (hundredth < 1) {
        return 1;
    }
    return static_cast<std::int64_t>(hundredth);
}

// RMS level of each whole frame.
std::vector<double> frameEnergy(std::span<const float> left, std::span<const float> right, std::size_t hop,
                                std::size_t frames) {
    std::vector<double> energy(frames);
    const auto hopSize = static_cast<double>(hop);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        double sum = 0;
        const std::size_t begin = frame * hop;
        for (std::size_t index = begin; index < begin + hop; ++index) {
            const double l = left[index];
            const double r = right[index];
            sum += 0.5 * (l * l + r * r);
        }
        energy[frame] = std::sqrt(sum / hopSize);
    }
    return energy;
}

// Half-wave rectified rise of the level; a NaN difference counts as no rise.
std::vector<double> onsetStrength(const std::vector<double>& energy) {
    std::vector<double> onset(energy.size());
    double previous = 0;
    for (std::size_t i = 0; i < energy.size(); ++i) {
        const double rise = energy[i] - previous;
        onset[i] = rise >= 0 ? rise : 0;
        previous = energy[i];
    }
    return onset;
}

double normalisedCorrelation(const std::vector<double>& centred, std::size_t lag) {
    double products = 0;
    double early = 0;
    double late = 0;
    const std::size_t count = centred.size() - lag;
    for (std::size_t i = 0; i < count; ++i) {
        const double a = centred[i];
        const double b = centred[i + lag];
        products += a * b;
        early += a * a;
        late += b * b;
    }
    const double root = std::sqrt(early * late);
    // Written so a NaN root also falls back to the floor.
    const double denominator = root > smallestDenominator ? root : smallestDenominator;
    return products / denominator;
}

std::size_t strongestPhase(const std::vector<double>& centred, std::size_t lag) {
    std::size_t phase = 0;
    double best = 0;
    for (std::size_t candidate = 0; candidate < lag; ++candidate) {
        double sum = 0;
        for (std::size_t i = candidate; i < centred.size(); i += lag) {
            sum += centred[i];
        }
        if (sum > best) {
            best = sum;
            phase = candidate;
        }
    }
    return phase;
}

}  // namespace

std::optional<Estimate> estimate(std::span<const float> left, std::span<const float> right,
                                 double sampleRate) {
    const auto hop = hopFor(sampleRate);
    if (!hop) {
        return std::nullopt;
    }
    const std::size_t samples = std::min(left.size(), right.size());
    // A hop beyond the sample count leaves no whole frame.
    if (static_cast<std::uint64_t>(*hop) > samples) {
        return std::nullopt;
    }
    const auto hopSamples = static_cast<std::size_t>(*hop);
    const std::size_t frames = samples / hopSamples;
    if (frames < minimumFrames) {
        return std::nullopt;
    }

    std::vector<double> onset = onsetStrength(frameEnergy(left, right, hopSamples, frames));

    double total = 0;
    for (double value : onset) {
        total += value;
    }
    const double mean = total / static_cast<double>(frames);
    if (!(mean > minimumMeanOnset)) {
        return std::nullopt;
    }
    // Centred in place: the onset values are not needed afterwards.
    for (double& value : onset) {
        const double centred = value - mean;
        value = centred >= 0 ? centred : 0;
    }
    const std::vector<double>& centred = onset;

    std::optional<std::size_t> bestLag;
    double bestScore = 0;
    for (std::size_t lag = shortestLag; lag <= longestLag; ++lag) {
        double score = normalisedCorrelation(centred, lag);
        if (lag < weightedBelowLag) {
            score *= fastTempoWeight;
        }
        if (score > bestScore) {
            bestScore = score;
            bestLag = lag;
        }
    }
    if (!bestLag || !(bestScore > minimumScore)) {
        return std::nullopt;
    }

    const std::size_t phase = strongestPhase(centred, *bestLag);
    return Estimate{.bpm = 6000.0 / static_cast<double>(*bestLag),
                    .anchor = static_cast<double>(phase) / framesPerSecond};
}

double nextBeat(double after, double bpm, double anchor) {
    if (!(bpm > 0) || !std::isfinite(bpm)) {
        return after;
    }
    const double period = 60 / bpm;
    return std::ceil((after - anchor) / period) * period + anchor;
}

}  // namespace quorvel::BeatTiming
