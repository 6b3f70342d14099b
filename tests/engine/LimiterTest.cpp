/*
 * Checks the limiter alone on synthetic signals, then inside the engine with two nodes summed.
 * Signals are functions of frame and channel, so a test can feed them through runLimiter and work
 * out the expected sample again at any position. Output lags input by PeakLimiter::latencyFrames,
 * so exact comparisons shift by that amount. The tests hold both sides of the bargain: no sample
 * above the ceiling, and no more reduction than that needs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "engine/AudioEngine.hpp"
#include "engine/PeakLimiter.hpp"
#include "tests/engine/EngineTestSupport.hpp"

namespace quorvel::audio::test {
namespace {

constexpr float ceiling = AudioEngine::limiterCeiling;

struct Signal {
    const char* name;
    std::function<float(std::size_t, int)> sample;  // frame, channel
};

// Uses one limiter for the whole signal, since its delay and gain carry over from block to block.
// The result is as long as the input, so the last latencyFrames of input never come out.
std::vector<float> runLimiter(const Signal& signal, std::size_t frames, std::size_t block) {
    PeakLimiter limiter(ceiling);
    std::vector<float> left(frames), right(frames), out;
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = signal.sample(i, 0);
        right[i] = signal.sample(i, 1);
    }
    for (std::size_t at = 0; at < frames; at += block) {
        // The last block may be short: 44100 frames in blocks of 256 leave 68.
        const std::size_t n = std::min(block, frames - at);
        // Works in place: the input in both arrays is replaced by the delayed, limited output.
        limiter.process(left.data() + at, right.data() + at, n);
    }
    out.reserve(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        out.push_back(left[i]);
        out.push_back(right[i]);
    }
    return out;
}

TEST(PeakLimiter, NoSampleAboveTheCeiling) {
    // A fixed seed, so a failure comes back with the same noise on the next run.
    std::mt19937 random(7);
    std::vector<float> noise(44100 * 2);
    std::uniform_real_distribution<float> loud(-4.0f, 4.0f);
    for (float& v : noise) v = loud(random);
    const std::vector<Signal> cases = {
        {"sine +6 dB", [](std::size_t i, int) { return sine(440, i, 2.0); }},
        {"sine +20 dB bass", [](std::size_t i, int) { return sine(50, i, 10.0); }},
        {"one channel hot",
         [](std::size_t i, int c) { return c == 0 ? sine(1000, i, 3.0) : sine(1000, i, 0.2); }},
        {"square full swing", [](std::size_t i, int) { return (i / 50) % 2 ? 1.5f : -1.5f; }},
        {"isolated clicks", [](std::size_t i, int) { return i % 4000 == 1234 ? 8.0f : 0.0f; }},
        {"noise +12 dB", [&noise](std::size_t i, int c) { return noise[(2 * i + c) % noise.size()]; }},
        {"just over", [](std::size_t i, int) { return sine(3000, i, 0.97); }},
    };
    for (const auto& signal : cases) {
        // A block of 1 makes every frame its own call, and 37 doesn't divide the length, so state
        // lost between calls would show.
        for (std::size_t block : {1u, 37u, 256u}) {
            const auto out = runLimiter(signal, 44100, block);
            EXPECT_LE(maxAbs(out), ceiling) << signal.name << " block " << block;
        }
    }
}

TEST(PeakLimiter, LoudSignalKeepsItsLevelNearTheCeiling) {
    // Reduction is just enough: a steady +6 dB sine comes out close to the ceiling, not squashed.
    const Signal hot{"sine +6 dB", [](std::size_t i, int) { return sine(440, i, 2.0); }};
    const auto out = runLimiter(hot, 44100, 256);
    // Samples are interleaved, so skipping 44100 of them skips 22050 frames, half a second for the
    // gain to settle.
    const std::vector<float> settled(out.begin() + 44100, out.end());
    EXPECT_GT(maxAbs(settled), 0.8f * ceiling);
    // Gain reduction, not clipping: the sine keeps round tops.
    std::size_t atCeiling = 0;
    // Adds 1 for each sample at the ceiling. A sine of peak 2.0 clipped near 1.0 would sit there
    // about two thirds of the time; the limit below is 1 in 200.
    for (float v : settled) atCeiling += std::fabs(v) >= ceiling - 1e-6f;
    EXPECT_LT(atCeiling, settled.size() / 200);
}

TEST(PeakLimiter, TransparentBelowTheCeilingExceptForItsDelay) {
    // Different tones on the two sides, so a channel swap can't pass.
    const Signal quiet{"sine -1 dB", [](std::size_t i, int c) { return sine(c ? 441 : 997, i, 0.89); }};
    const auto out = runLimiter(quiet, 20000, 100);
    const std::size_t delay = PeakLimiter::latencyFrames;
    for (std::size_t i = 0; i < delay; ++i) ASSERT_EQ(out[2 * i], 0.0f);
    for (std::size_t i = delay; i < 20000; ++i) {
        // Compared exactly: below the ceiling the gain must be 1 itself, not merely close to it.
        ASSERT_EQ(out[2 * i], quiet.sample(i - delay, 0)) << i;
        ASSERT_EQ(out[2 * i + 1], quiet.sample(i - delay, 1)) << i;
    }
}

TEST(PeakLimiter, RecoversAfterAPeak) {
    // One loud burst, then a quiet tone: after the release the tone passes untouched again.
    const Signal burst{"burst",
                       [](std::size_t i, int) { return i < 2000 ? sine(440, i, 4.0) : sine(440, i, 0.5); }};
    const auto out = runLimiter(burst, 44100, 128);
    const std::size_t delay = PeakLimiter::latencyFrames;
    // 28000 frames after the burst, about 0.63 s, the gain must be back at exactly 1, as a release
    // that only crept towards it would fail.
    for (std::size_t i = 30000; i < 44100; ++i) ASSERT_EQ(out[2 * i], burst.sample(i - delay, 0)) << i;
}

// Two equal sines of 0.9 started on the same host time add up in phase to 1.8, so only the limiter
// behind the mix can keep the output under the ceiling.
TEST(EngineLimiter, TwoNodesSummingOverFullScaleStayUnderTheCeiling) {
    ManualEngine graph;
    auto& node = graph.engine->playerNode(0);
    auto& music = graph.engine->playerNode(1);
    node.scheduleBuffer(makeBuffer(
        20000, [](std::uint32_t i) { return sine(200, i, 0.9); },
        [](std::uint32_t i) { return sine(200, i, 0.9); }));
    music.scheduleBuffer(makeBuffer(
        20000, [](std::uint32_t i) { return sine(200, i, 0.9); },
        [](std::uint32_t i) { return sine(200, i, 0.9); }));
    const HostTime start = graph.engine->hostTime() + hostTicks(0.003);
    node.play(start);
    music.play(start);
    const auto out = graph.render(22000);
    EXPECT_LE(maxAbs(out), ceiling);
    // The lower bound fails if the limiter holds the sum down much further than it has to.
    EXPECT_GT(maxAbs(out), 0.9f * ceiling);
}

}  // namespace
}  // namespace quorvel::audio::test
