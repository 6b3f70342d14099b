// The gate's opening for a fresh start, with the limiter in the graph: whatever the render cycles
// saw of the close, the stop and the start, nothing of the old audio sounds once the gate has
// closed, and the first thing heard is the start fading in.
#include <gtest/gtest.h>

#include "engine/PeakLimiter.hpp"
#include "tests/engine/EngineTestSupport.hpp"

namespace quorvel::audio::test {
namespace {

constexpr std::uint32_t gateSongFrames = 20000;
constexpr std::uint32_t gateNewFrom = 12000;  // the old audio plays from 0, the new one from here

// Constant left, rising right: right / left names the song frame, whatever the gains. A fresh
// start fades in over 128 frames, as the player's starts do.
media::PCMBuffer gateSong(std::uint32_t from) {
    const auto head = [from](std::uint32_t i) {
        return from == 0 ? 1.0f : std::min(1.0f, static_cast<float>(i) / 127.0f);
    };
    return makeBuffer(
        gateSongFrames - from, [head](std::uint32_t i) { return 0.5f * head(i); },
        [from, head](std::uint32_t i) {
            return 0.5f * head(i) * static_cast<float>(from + i) / gateSongFrames;
        });
}

struct GateCase {
    const char* name;
    // Frames rendered after the close steps, after the stop, and between the opening and the
    // node's start (a start the render thread sees late), in cycles of the block size.
    std::size_t afterClose;
    std::size_t afterStop;
    std::size_t beforeStart;
};

// Render cycles of the sizes a sound server may ask for.
class GateOpening : public ::testing::TestWithParam<std::size_t> {};

TEST_P(GateOpening, NothingOldSoundsAfterTheCloseAndTheStartFadesIn) {
    const std::size_t block = GetParam();
    const std::vector<GateCase> cases = {
        {"every step seen", 1024, 1024, 0},
        {"the close seen, the stop and the start in one cycle", 1024, 0, 0},
        {"the close seen a cycle before the stop and the start", block, 0, 0},
        {"close, stop and start in one cycle", 0, 0, 0},
        {"the start seen late", 0, 0, 1024},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        ManualEngine graph;
        auto& node = graph.engine->playerNode(0);
        node.scheduleBuffer(gateSong(0));
        node.play();
        std::vector<float> out;
        const auto append = [&](std::size_t frames) {
            for (std::size_t done = 0; done < frames; done += block) {
                const auto cycle = graph.render(std::min(block, frames - done));
                out.insert(out.end(), cycle.begin(), cycle.end());
            }
        };
        append(4096);
        for (int i = 1; i <= 6; ++i) graph.engine->setGateVolume(1.0f - static_cast<float>(i) / 6.0f);
        append(c.afterClose);
        node.stop();
        append(c.afterStop);
        node.scheduleBuffer(gateSong(gateNewFrom));
        const HostTime h = graph.engine->hostTime() + hostTicks(0.003);
        graph.engine->openGate(h);
        append(c.beforeStart);
        node.play(h);
        append(4096);

        const std::size_t frames = out.size() / 2;
        std::size_t closed = 4096;
        while (closed < frames && out[2 * closed] != 0.0f) ++closed;
        ASSERT_LT(closed, frames) << "the gate never closed";
        std::size_t first = closed;
        while (first < frames && out[2 * first] == 0.0f) ++first;
        ASSERT_LT(first, frames) << "the start never sounded";
        EXPECT_LT(out[2 * first], 0.05f) << "the start does not fade in";
        const double from = static_cast<double>(out[2 * first + 1] / out[2 * first]) * gateSongFrames;
        EXPECT_GE(from, gateNewFrom - 0.5);
        for (std::size_t i = first; i < frames; ++i) {
            if (out[2 * i] == 0.0f) continue;
            const double frame = static_cast<double>(out[2 * i + 1] / out[2 * i]) * gateSongFrames;
            ASSERT_NEAR(frame, from + static_cast<double>(i - first), 0.5)
                << "old audio " << i - closed << " frames after the close";
        }
        if (c.beforeStart == 0) {
            // Seen in time, the start sounds from its first frame, as it leaves the limiter.
            EXPECT_EQ(first, static_cast<std::size_t>(h) + PeakLimiter::latencyFrames + 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, GateOpening, ::testing::Values(64, 256, 333, 1024));

}  // namespace
}  // namespace quorvel::audio::test
