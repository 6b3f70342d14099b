// The render thread must never allocate (an allocation can take a lock held by a thread that is
// not real-time). Global operator new counts what the current thread allocates while asked to.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/FilePlayer.hpp"
#include "tests/engine/EngineTestSupport.hpp"

namespace {

thread_local bool countingAllocations = false;
std::atomic<int> countedAllocations{0};

}  // namespace

void* operator new(std::size_t size) {
    if (countingAllocations) countedAllocations.fetch_add(1);
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace quorvel::audio::test {
namespace {

// Renders as the output's render thread would: straight into a buffer made beforehand, without
// the manual output's wait for the feeder.
int allocationsWhileRendering(ManualOutput& output, std::vector<float>& buffer, std::size_t frames) {
    countedAllocations = 0;
    countingAllocations = true;
    output.renderInto(buffer.data(), frames);
    countingAllocations = false;
    return countedAllocations.load();
}

TEST(RenderPath, EngineRenderNeverAllocates) {
    TempDir dir;
    const auto caf = dir.path / "song.caf";
    std::vector<float> frames(2 * 44100);
    for (std::size_t i = 0; i < 44100; ++i) frames[2 * i] = frames[2 * i + 1] = 1.5f * signature(i);
    writeAudioFile(caf, frames, 2);

    ManualEngine graph;
    auto& node = graph.engine->playerNode(0);
    auto& music = graph.engine->playerNode(1);
    node.scheduleBuffer(constantBuffer(128, 0.9f));
    node.scheduleSegment(caf, 0, 44100);
    music.scheduleBuffer(constantBuffer(30000, 0.7f));  // together above the limiter's ceiling
    const HostTime start = graph.engine->hostTime() + hostTicks(0.003);
    node.play(start);
    music.play(start);
    graph.output->prefetch(8192);
    graph.output->setPrefetching(false);

    std::vector<float> buffer(2 * 4096);
    EXPECT_EQ(allocationsWhileRendering(*graph.output, buffer, 4096), 0);
    graph.engine->setMainVolume(0.5f);
    graph.engine->setGateVolume(0.2f);
    music.setVolume(0.0f);
    EXPECT_EQ(allocationsWhileRendering(*graph.output, buffer, 1000), 0);
    graph.engine->setVolumes({{node, 0.0f}, {music, 1.0f}}, 5292);
    EXPECT_EQ(allocationsWhileRendering(*graph.output, buffer, 1000), 0) << "a crossfade";
    node.stop();  // the render fades the tail and drops what was read ahead
    EXPECT_EQ(allocationsWhileRendering(*graph.output, buffer, 4096), 0);
    EXPECT_EQ(allocationsWhileRendering(*graph.output, buffer, 4096), 0) << "a starved node";
}

TEST(RenderPath, FilePlayerRenderNeverAllocates) {
    TempDir dir;
    const auto song = dir.path / "song.wav";
    writeAudioFile(song, std::vector<float>(2 * 44100, 0.25f), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    FilePlayer player(song, [] { return std::unique_ptr<OutputBackend>(std::make_unique<ManualOutput>()); });
    ASSERT_TRUE(player.play());
    auto& output = dynamic_cast<ManualOutput&>(*player.output());
    output.prefetch(8192);
    output.setPrefetching(false);

    std::vector<float> buffer(2 * 4096);
    EXPECT_EQ(allocationsWhileRendering(output, buffer, 4096), 0);
    player.pause();  // the render fades the tail out
    EXPECT_EQ(allocationsWhileRendering(output, buffer, 4096), 0);
    ASSERT_TRUE(player.play());
    EXPECT_EQ(allocationsWhileRendering(output, buffer, 4096), 0);
    player.setVolume(0.0f, 0.05);
    player.setCurrentTime(0.9);  // stale frames are dropped, then the end is reached
    EXPECT_EQ(allocationsWhileRendering(output, buffer, 4096), 0);
    output.prefetch(8192);
    EXPECT_EQ(allocationsWhileRendering(output, buffer, 4096), 0);
    EXPECT_EQ(allocationsWhileRendering(output, buffer, 4096), 0);
}

}  // namespace
}  // namespace quorvel::audio::test
