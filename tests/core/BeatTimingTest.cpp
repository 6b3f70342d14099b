#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/BeatTiming.hpp"

namespace quorvel {
namespace {

using BeatTiming::Estimate;

constexpr double rate = 44100;
constexpr std::size_t hop = 441;  // one analysis frame at 44.1 kHz
// At 100 Hz one sample is one frame, so the onset curve is drawn sample by sample.
constexpr double frameRate = 100;

// Unit impulses every `interval` samples from `first` on, in a block of `length` samples.
std::vector<float> clicks(std::size_t length, std::size_t first, std::size_t interval, float level = 1.0f) {
    std::vector<float> samples(length, 0.0f);
    for (std::size_t at = first; at < length; at += interval) {
        samples[at] = level;
    }
    return samples;
}

std::optional<Estimate> estimateMono(const std::vector<float>& samples, double sampleRate) {
    return BeatTiming::estimate(samples, samples, sampleRate);
}

TEST(BeatTimingTest, ClickTrackGivesItsTempoAndFirstClickPhase) {
    struct Case {
        std::size_t firstSample;
        std::size_t intervalSamples;
        double bpm;
        int anchorHundredths;  // first click's frame, modulo the beat period in frames
    };
    const Case cases[] = {
        {0, 22050, 120, 0},      {10452, 22050, 120, 23},  // 0.237 s falls in frame 23
        {58962, 22050, 120, 33},                           // 1.337 s: frame 133, modulo 50
        {22049, 22050, 120, 49},                           // last sample of frame 49
        {22050, 22050, 120, 0},                            // 0.5 s is a whole period after 0
        {1000, 26460, 100, 2},                             // 0.6 s period, lag 60
        {5000, 17640, 150, 11},  // 0.4 s period: lag 40 beats its unweighted double, 80
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("first " + std::to_string(c.firstSample) + " every " +
                     std::to_string(c.intervalSamples));
        const auto result = estimateMono(clicks(40 * 44100, c.firstSample, c.intervalSamples), rate);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->bpm, c.bpm);
        EXPECT_EQ(result->anchor, c.anchorHundredths / 100.0);
        EXPECT_GE(result->anchor, 0);
        EXPECT_LT(result->anchor, 60 / result->bpm);
    }
}

TEST(BeatTimingTest, AnchorIsTheStrongestPhaseAndTheEarliestAmongEqualOnes) {
    struct Case {
        const char* name;
        float earlierLevel;  // clicks at frame 10 of each 50
        float laterLevel;    // clicks at frame 30 of each 50
        int anchorHundredths;
    };
    const Case cases[] = {
        {"equal phases", 1.0f, 1.0f, 10},
        {"stronger later phase", 0.5f, 1.0f, 30},
        {"stronger earlier phase", 1.0f, 0.5f, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> track = clicks(40 * 44100, 10 * hop, 22050, c.earlierLevel);
        const std::vector<float> later = clicks(40 * 44100, 30 * hop, 22050, c.laterLevel);
        for (std::size_t i = 0; i < track.size(); ++i) {
            track[i] += later[i];
        }
        const auto result = estimateMono(track, rate);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->bpm, 120);
        EXPECT_EQ(result->anchor, c.anchorHundredths / 100.0);
    }
}

TEST(BeatTimingTest, QuietMusicCountsDownToTheOnsetFloor) {
    // A click of level a raises its 441-sample frame's RMS level to a / 21; 80 clicks in 4,000
    // frames give a mean onset of a / 1050, so the floor of 1e-7 lies at a = 1.05e-4.
    struct Case {
        float level;
        bool estimated;
    };
    const Case cases[] = {{1e-9f, false}, {1.0e-4f, false}, {1.1e-4f, true}, {1.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        const auto result = estimateMono(clicks(40 * 44100, 0, 22050, c.level), rate);
        ASSERT_EQ(result.has_value(), c.estimated);
        if (result) {
            EXPECT_EQ(result->bpm, 120);
            EXPECT_EQ(result->anchor, 0);
        }
    }
}

TEST(BeatTimingTest, NeedsEightSecondsInTheShorterChannel) {
    const std::vector<float> track = clicks(40 * 44100, 300, 22050);
    const std::span<const float> all(track);
    // 352,800 samples are exactly 800 frames.
    EXPECT_FALSE(BeatTiming::estimate(all.first(800 * hop - 1), all, rate).has_value());
    EXPECT_FALSE(BeatTiming::estimate(all, all.first(800 * hop - 1), rate).has_value());
    const auto atLimit = BeatTiming::estimate(all.first(800 * hop), all, rate);
    ASSERT_TRUE(atLimit.has_value());
    EXPECT_EQ(atLimit->bpm, 120);
    EXPECT_FALSE(BeatTiming::estimate({}, {}, rate).has_value());
}

TEST(BeatTimingTest, SamplesBeyondTheShorterChannelAreIgnored) {
    const std::size_t shorter = 12 * 44100;
    // The longer channel continues at a different tempo and level.
    std::vector<float> left = clicks(30 * 44100, 700, 22050);
    const std::vector<float> fast = clicks(30 * 44100, 0, 17640, 4.0f);
    for (std::size_t i = shorter; i < left.size(); ++i) {
        left[i] = fast[i];
    }
    const std::vector<float> right = clicks(shorter, 700, 22050);
    const auto result = BeatTiming::estimate(left, right, rate);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result, BeatTiming::estimate(std::span<const float>(left).first(shorter), right, rate));
    EXPECT_EQ(result->bpm, 120);
}

TEST(BeatTimingTest, SilenceAndSteadyLevelsGiveNoEstimate) {
    const std::size_t length = 20 * 44100;
    EXPECT_FALSE(estimateMono(std::vector<float>(length, 0.0f), rate).has_value());
    EXPECT_FALSE(estimateMono(std::vector<float>(length, 0.5f), rate).has_value());
    EXPECT_FALSE(estimateMono(std::vector<float>(length, -0.25f), rate).has_value());
}

TEST(BeatTimingTest, NotANumberSampleDoesNotSpoilTheEstimate) {
    std::vector<float> track = clicks(20 * 44100, 0, 22050);
    track[125 * hop + 7] = std::numeric_limits<float>::quiet_NaN();  // frame 125 lies between two clicks
    const auto result = estimateMono(track, rate);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->bpm, 120);
    EXPECT_EQ(result->anchor, 0);
}

TEST(BeatTimingTest, SteadyRiseWithIrregularHitsHasNoTempo) {
    // A slow fade-in rises a little every frame; only rises above the mean onset count, so the
    // fade itself must not read as a beat at every lag. The hits fall on no regular grid.
    constexpr std::size_t frames = 4000;
    constexpr double risePerFrame = 1e-4;
    constexpr double hit = risePerFrame / 0.3;
    std::mt19937 positions(20261216);
    std::vector<float> samples(frames);
    std::size_t hits = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const bool isHit = positions() % 20 == 0;
        hits += isHit;
        samples[i] = static_cast<float>(risePerFrame * static_cast<double>(i) + (isHit ? hit : 0.0));
    }
    ASSERT_GT(hits, 150u);
    EXPECT_FALSE(estimateMono(samples, frameRate).has_value());
}

TEST(BeatTimingTest, HopIsTheTruncatedHundredthOfTheRate) {
    // Impulses every 100 samples: one frame per sample gives lag 100 (60 BPM), two samples per
    // frame give lag 50 (120 BPM), three give lag 100 again (gaps of 33 and 34 frames score lower),
    // four give lag 25, whose first multiple in range is 50.
    const std::vector<float> track = clicks(4000, 7, 100);
    struct Case {
        double sampleRate;
        double bpm;
    };
    const Case cases[] = {{50, 60},   {100, 60},    {199, 60},    {199.99, 60},
                          {200, 120}, {299.5, 120}, {399.99, 60}, {400, 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sampleRate);
        const auto result = estimateMono(track, c.sampleRate);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->bpm, c.bpm);
    }
}

TEST(BeatTimingTest, RatesWithoutAFiniteHundredthGiveNoEstimate) {
    const std::vector<float> track = clicks(10 * 44100, 0, 22050);
    for (double sampleRate :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity(), 1e300}) {
        EXPECT_FALSE(estimateMono(track, sampleRate).has_value()) << sampleRate;
    }
}

// Score of a lag for a train of equal spikes: every centred onset is the same, so the
// normalised correlation is a ratio of counts.
double spikeScore(const std::vector<std::size_t>& positions, std::size_t frames, std::size_t lag) {
    std::vector<bool> spike(frames, false);
    for (std::size_t p : positions) {
        spike[p] = true;
    }
    double pairs = 0;
    double early = 0;
    double late = 0;
    for (std::size_t i = 0; i + lag < frames; ++i) {
        pairs += spike[i] && spike[i + lag];
        early += spike[i];
        late += spike[i + lag];
    }
    return pairs / std::sqrt(early * late);
}

std::vector<float> spikes(const std::vector<std::size_t>& positions, std::size_t frames, float level) {
    std::vector<float> samples(frames, 0.0f);
    for (std::size_t p : positions) {
        samples[p] = level;
    }
    return samples;
}

TEST(BeatTimingTest, FasterLagWinsWithinTheWeight) {
    // Gaps alternate 76 and 75 frames, one more 76 than 75: plain scores (k + 1)/(2k + 1) for lag
    // 76 and k/(2k + 1) for lag 75, nothing else in range.
    struct Case {
        std::size_t shortGaps;
        double bpm;
    };
    const Case cases[] = {
        {67, 80},           // 68/67 = 1.0149: within the 1.5 % weight, lag 75 wins
        {60, 6000.0 / 76},  // 61/60 = 1.0167: beyond it, lag 76 wins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortGaps);
        std::vector<std::size_t> positions{10};
        for (std::size_t gap = 0; gap < 2 * c.shortGaps + 1; ++gap) {
            positions.push_back(positions.back() + (gap % 2 == 0 ? 76 : 75));
        }
        const std::size_t frames = positions.back() + 20;
        const double plain75 = spikeScore(positions, frames, 75);
        const double plain76 = spikeScore(positions, frames, 76);
        ASSERT_GT(plain76, plain75);
        ASSERT_EQ(spikeScore(positions, frames, 74), 0);
        ASSERT_EQ(spikeScore(positions, frames, 77), 0);

        const auto result = estimateMono(spikes(positions, frames, 0.8f), frameRate);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->bpm, c.bpm);
    }
}

TEST(BeatTimingTest, ScoreMustExceedTheAcceptanceThreshold) {
    // 26 spikes in 4,122 frames at level 4122/4096: the mean onset is 26/4096, so every centred
    // spike is exactly 1 and the scores are exact ratios. Lag 80 pairs `pairs` of them; the first
    // spike lies before frame 80 and the last after frame 4041, so each window holds 25 spikes and
    // the lag-80 score is pairs/25. All other spacings exceed 100 frames.
    constexpr std::size_t frames = 4122;
    constexpr std::size_t spikeCount = 26;
    const float level = 4122.0f / 4096.0f;
    struct Case {
        std::size_t pairs;
        std::optional<double> bpm;
    };
    const Case cases[] = {
        {4, std::nullopt},  // exactly 0.16 is refused
        {5, 75.0},          // 0.2
        {3, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pairs);
        const std::size_t groups = spikeCount - c.pairs;
        const std::size_t step = (4100 - 50) / (groups - 1);
        std::vector<std::size_t> positions;
        for (std::size_t g = 0; g < groups; ++g) {
            positions.push_back(50 + g * step);
            if (g >= 1 && g <= c.pairs) {
                positions.push_back(50 + g * step + 80);
            }
        }
        ASSERT_EQ(positions.size(), spikeCount);
        ASSERT_LT(positions.front(), 80u);
        ASSERT_GT(positions.back(), frames - 81);
        for (std::size_t lag = 33; lag <= 100; ++lag) {
            ASSERT_EQ(spikeScore(positions, frames, lag), lag == 80 ? c.pairs / 25.0 : 0.0) << lag;
        }
        const auto result = estimateMono(spikes(positions, frames, level), frameRate);
        EXPECT_EQ(result ? std::optional<double>(result->bpm) : std::nullopt, c.bpm);
    }
}

TEST(BeatTimingTest, NextBeatFollowsTheGridThroughTheAnchor) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double after;
        double bpm;
        double anchor;
        double expected;
    };
    const Case cases[] = {
        {1.25, 120, 0.25, 1.25},  // on a beat
        {0.25, 120, 0.25, 0.25},  // on the anchor
        {1.3, 120, 0.25, 1.75},
        {1.2, 120, 0.25, 1.25},
        {0.3, 120, 2.25, 0.75},  // before the anchor: the
                                 // grid extends backwards
        {-0.6, 120, 0.25, -0.25},
        {10.0, 60, 0.5, 10.5},
        {3.0, 0, 0.5, 3.0},
        {3.0, -120, 0.5, 3.0},
        {3.0, inf, 0.5, 3.0},
        {3.0, -inf, 0.5, 3.0},
        {3.0, nan, 0.5, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.after) + " at " + std::to_string(c.bpm));
        EXPECT_DOUBLE_EQ(BeatTiming::nextBeat(c.after, c.bpm, c.anchor), c.expected);
    }
}

}  // namespace
}  // namespace quorvel
