/*
 * Stereo float sounds built from formulas are written to CAF files, summarised by
 * WaveformReader::analyze with a limit of 2400 bins, and compared with levels worked out in the
 * tests. A bin pools the samples of both channels: its RMS is the root of their mean square, its
 * peak the largest magnitude. The cases cover fewer frames than bins, bins of unequal length,
 * samples that are not finite, silence, no frames, and a cancelled token. Sounds must be written
 * before they are analysed, and the cancellation case reuses the silent file.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>

#include "preparation/analysis/WaveformReader.hpp"
#include "tests/support/MediaFixtures.hpp"

namespace quorvel {
namespace {

TEST(WaveformReader, OneBinPerFrameForShortSounds) {
    const auto folder = testing::freshFolder("waveShort");
    testing::writeSound(
        folder / "a.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 44100, 2, 1000,
        [](std::int64_t i, int c) { return c == 0 ? static_cast<float>(i) / 1000.0f : -0.5f; });
    const auto result = WaveformReader::analyze(folder / "a.caf", 2400);
    ASSERT_EQ(result.rms.size(), 1000u);
    ASSERT_EQ(result.peaks.size(), 1000u);
    for (int i = 0; i < 1000; ++i) {
        const double left = i / 1000.0;
        // Frame 600 holds 0.6 and -0.5: RMS sqrt((0.36 + 0.25) / 2), about 0.552, and peak 0.6. Up
        // to frame 500 the right channel's magnitude sets the peak.
        EXPECT_FLOAT_EQ(result.rms[i], static_cast<float>(std::sqrt((left * left + 0.25) / 2)));
        EXPECT_FLOAT_EQ(result.peaks[i], std::max(static_cast<float>(left), 0.5f));
    }
}

TEST(WaveformReader, BinsOfLongSoundsSkipNonFiniteSamples) {
    const auto folder = testing::freshFolder("waveLong");
    // 120007 frames do not divide evenly: seven bins get 51 frames and the rest 50.
    const std::int64_t frames = 2400 * 50 + 7;
    testing::writeSound(folder / "a.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 44100, 2, frames,
                        [&](std::int64_t i, int c) {
                            // Integer division gives the bin of a frame. Frame 500 still falls in
                            // bin 9, and frame 501 is the first of bin 10.
                            if (i * 2400 / frames == 10)
                                return c == 0 ? NAN : INFINITY;                 // bin 10 has nothing finite
                            if (i * 2400 / frames == 11 && c == 1) return NAN;  // bin 11 counts the left only
                            return (i * 2400 / frames) % 2 == 0 ? 0.25f : -1.0f;
                        });
    const auto result = WaveformReader::analyze(folder / "a.caf", 2400);
    ASSERT_EQ(result.rms.size(), 2400u);
    // With no finite sample to average, the level must come out as 0, not as the NaN of 0 / 0.
    EXPECT_EQ(result.rms[10], 0.0f);
    EXPECT_EQ(result.peaks[10], 0.0f);
    // The left channel is -1 here. Had the NaN samples been counted as zeros, the RMS would be
    // about 0.707.
    EXPECT_FLOAT_EQ(result.rms[11], 1.0f);
    for (std::size_t b = 0; b < 2400; ++b) {
        if (b == 10 || b == 11) continue;
        // Samples in a bin share one magnitude, so RMS equals peak, and a frame taken from a
        // neighbour would upset both.
        const float level = b % 2 == 0 ? 0.25f : 1.0f;
        ASSERT_FLOAT_EQ(result.rms[b], level) << b;
        ASSERT_FLOAT_EQ(result.peaks[b], level) << b;
    }
}

// Uneven bins across read blocks match the plain per-frame rule exactly.
TEST(WaveformReader, MatchesThePerFrameRuleForUnevenBins) {
    const auto folder = testing::freshFolder("waveUneven");
    for (const std::int64_t frames :
         {std::int64_t{2400 * 7 + 1234}, std::int64_t{50001}, std::int64_t{2401}}) {
        auto signal = [](std::int64_t i, int c) {
            return static_cast<float>(std::sin(static_cast<double>(i) * 0.37 + c)) *
                   (1.0f + static_cast<float>(i % 7));
        };
        testing::writeSound(folder / "a.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 44100, 2, frames, signal);
        // The reference is computed from the samples read back, so whatever writing does to them
        // cannot disturb the exact comparison.
        const testing::Sound sound = testing::readSound(folder / "a.caf");
        std::vector<double> sums(2400, 0.0);
        std::vector<int> counts(2400, 0);
        std::vector<float> peaks(2400, 0.0f);
        for (std::int64_t i = 0; i < frames; ++i) {
            // With 2401 frames, frame 1 maps to 0.9996 and joins frame 0 in bin 0, while frame
            // 2400 maps to bin 2399. The cap keeps the index inside the vectors.
            const auto bin = std::min<std::int64_t>(
                static_cast<std::int64_t>(static_cast<double>(i) * 2400.0 / static_cast<double>(frames)),
                2399);
            for (int c = 0; c < 2; ++c) {
                const float s = sound.samples[c][i];
                sums[bin] += static_cast<double>(s) * s;
                ++counts[bin];
                peaks[bin] = std::max(peaks[bin], std::fabs(s));
            }
        }
        const auto result = WaveformReader::analyze(folder / "a.caf", 2400);
        ASSERT_EQ(result.rms.size(), 2400u);
        for (std::size_t b = 0; b < 2400; ++b) {
            // Squares are summed in double and rounded to float once, at the end; a reader that
            // rounds earlier could miss this equality.
            ASSERT_EQ(result.rms[b], static_cast<float>(std::sqrt(sums[b] / std::max(counts[b], 1))))
                << frames << " " << b;
            ASSERT_EQ(result.peaks[b], peaks[b]) << frames << " " << b;
        }
    }
}

TEST(WaveformReader, SilenceEmptyFilesAndCancellation) {
    const auto folder = testing::freshFolder("waveSilence");
    testing::writeSound(folder / "silence.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 44100, 2, 44100,
                        testing::constant(0));
    const auto silence = WaveformReader::analyze(folder / "silence.caf", 2400);
    EXPECT_EQ(silence.rms, std::vector<float>(2400, 0.0f));
    EXPECT_EQ(silence.peaks, std::vector<float>(2400, 0.0f));

    testing::writeSound(folder / "empty.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 44100, 2, 0,
                        testing::constant(0));
    // No frames give a default Result, not an error.
    EXPECT_EQ(WaveformReader::analyze(folder / "empty.caf", 2400), WaveformReader::Result{});

    async::CancellationToken token;
    // The same file was analysed without trouble above, so the exception can only come from the
    // token.
    token.cancel();
    EXPECT_THROW(WaveformReader::analyze(folder / "silence.caf", 2400, token), CancellationError);
}

}  // namespace
}  // namespace quorvel
