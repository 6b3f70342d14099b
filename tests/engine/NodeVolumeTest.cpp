#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "tests/engine/EngineTestSupport.hpp"

namespace quorvel::audio::test {
namespace {

// Node 0 plays (a, a), node 1 plays (a, -a): the left output is a · (g0 + g1) and the right
// a · (g0 - g1), so every output frame tells both node gains.
constexpr float a = 0.25f;

struct TwoNodes : ManualEngine {
    PlayerNode& full;
    PlayerNode& music;

    explicit TwoNodes(std::uint32_t frames) : full(engine->playerNode(0)), music(engine->playerNode(1)) {
        engine->setLimiterEnabled(false);
        full.scheduleBuffer(constantBuffer(frames, a));
        music.scheduleBuffer(makeBuffer(
            frames, [](std::uint32_t) { return a; }, [](std::uint32_t) { return -a; }));
        engine->setVolumes({{full, 1.0f}, {music, 0.0f}}, 1);
        const HostTime start = engine->hostTime();
        full.play(start);
        music.play(start);
    }
};

struct Gains {
    std::vector<float> full;
    std::vector<float> music;

    void append(const std::vector<float>& interleaved) {
        for (std::size_t i = 0; i + 1 < interleaved.size(); i += 2) {
            full.push_back((interleaved[i] + interleaved[i + 1]) / (2 * a));
            music.push_back((interleaved[i] - interleaved[i + 1]) / (2 * a));
        }
    }
};

TEST(NodeVolumes, ACrossfadeRampsBothGainsOnTheSameFramesFromWhereTheyAre) {
    TwoNodes graph(44100);
    constexpr std::uint32_t ramp = 5292;  // 24 steps of 5 ms
    Gains gains;
    gains.append(graph.render(1000));

    graph.engine->setVolumes({{graph.music, 1.0f}, {graph.full, 0.0f}}, ramp);
    EXPECT_EQ(graph.music.volume(), 1.0f);
    EXPECT_EQ(graph.music.reachedVolume(), 0.0f) << "nothing rendered since the change";
    // Rendered in uneven blocks, as a device asks for them.
    for (std::size_t block : {100u, 7u, 513u, 1380u}) gains.append(graph.render(block));
    const std::size_t turn = gains.music.size();
    const float reached = gains.music.back();
    EXPECT_NEAR(graph.music.reachedVolume(), reached, 1e-6f);

    // Back before the first change has finished: the second starts from the gain reached.
    graph.engine->setVolumes({{graph.music, 0.0f}, {graph.full, 1.0f}}, ramp);
    for (int i = 0; i < 8; ++i) gains.append(graph.render(999));

    for (std::size_t i = 0; i < gains.music.size(); ++i) {
        ASSERT_NEAR(gains.full[i] + gains.music[i], 1.0f, 2e-6f) << "frame " << i;
        float expected = 0;
        if (i >= 1000 && i < turn) expected = static_cast<float>(i - 1000 + 1) / ramp;
        if (i >= turn) {
            const std::size_t k = i - turn + 1;
            expected = k >= ramp ? 0.0f : reached - reached * static_cast<float>(k) / ramp;
        }
        ASSERT_NEAR(gains.music[i], expected, 2e-6f) << "frame " << i;
    }
    EXPECT_EQ(gains.music.back(), 0.0f);
    EXPECT_EQ(graph.full.reachedVolume(), 1.0f);
    EXPECT_EQ(graph.music.reachedVolume(), 0.0f);
}

TEST(NodeVolumes, ASingleNodeRampsOverTheFramesAskedFor) {
    TwoNodes graph(20000);
    Gains gains;
    gains.append(graph.render(100));
    graph.full.setVolume(0.5f, 1000);
    gains.append(graph.render(1500));
    for (std::size_t i = 100; i < gains.full.size(); ++i) {
        const float expected =
            i - 100 + 1 >= 1000 ? 0.5f : 1.0f - 0.5f * static_cast<float>(i - 100 + 1) / 1000;
        ASSERT_NEAR(gains.full[i], expected, 2e-6f) << i;
        ASSERT_NEAR(gains.music[i], 0.0f, 2e-6f) << i;
    }
    EXPECT_EQ(graph.full.volume(), 0.5f);
}

// Nothing is heard while the output is stopped: gains set then hold from the first frame on,
// so a crossfade asked for right after the start goes from them and keeps the sum at 1.
TEST(NodeVolumes, GainsSetWhileStoppedHoldFromTheFirstFrame) {
    auto manual = std::make_unique<ManualOutput>();
    ManualOutput& output = *manual;
    AudioEngine engine(std::move(manual));
    engine.setLimiterEnabled(false);
    PlayerNode& full = engine.playerNode(0);
    PlayerNode& music = engine.playerNode(1);
    full.setVolume(1.0f);
    music.setVolume(0.0f);
    full.scheduleBuffer(constantBuffer(20000, a));
    music.scheduleBuffer(makeBuffer(
        20000, [](std::uint32_t) { return a; }, [](std::uint32_t) { return -a; }));
    engine.start();
    full.play(engine.hostTime());
    music.play(engine.hostTime());
    engine.setVolumes({{music, 1.0f}, {full, 0.0f}}, 1000);
    Gains gains;
    gains.append(output.render(1500));
    for (std::size_t i = 0; i < gains.music.size(); ++i) {
        ASSERT_NEAR(gains.full[i] + gains.music[i], 1.0f, 2e-6f) << i;
        ASSERT_NEAR(gains.music[i], std::min(1.0f, static_cast<float>(i + 1) / 1000), 2e-6f) << i;
    }
}

// The render thread must never take half of a change made together: the main thread changes
// both volumes as fast as it can while another thread renders and checks that the gains sum to
// 1 at every frame.
TEST(NodeVolumes, ChangesMadeTogetherNeverReachTheRenderHalfWay) {
    constexpr std::uint32_t frames = 441000;
    TwoNodes graph(frames);
    graph.render(64);  // the render thread has taken the first pair of volumes
    graph.output->prefetch(8192);
    graph.output->setPrefetching(false);

    std::atomic<bool> stop{false};
    std::atomic<std::size_t> rendered{0};
    std::atomic<std::size_t> broken{0};
    std::thread render([&] {
        std::vector<float> block(2 * 64);
        // Paced so the feeder keeps up: a starved node would play silence.
        while (!stop.load() && rendered.load() < frames - 50000) {
            graph.output->renderInto(block.data(), 64);
            for (std::size_t i = 0; i < block.size(); i += 2) {
                if (std::fabs(block[i] - a) > 1e-5f) broken.fetch_add(1);
            }
            rendered.fetch_add(64);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(0.0f, 1.0f);
    std::uniform_int_distribution<std::uint32_t> length(1, 90);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < deadline) {
        const float x = level(random);
        graph.engine->setVolumes({{graph.full, 1.0f - x}, {graph.music, x}}, length(random));
    }
    stop = true;
    render.join();

    EXPECT_GT(rendered.load(), 10000u);
    EXPECT_EQ(graph.engine->underruns(), 0u);
    EXPECT_EQ(broken.load(), 0u);
}

}  // namespace
}  // namespace quorvel::audio::test
