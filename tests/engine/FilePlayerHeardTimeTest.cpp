// The file player's heard position: the frame being rendered less what its output still holds
// (here a device latency of 100 ms), through seeks, pauses and resumes.
#include <gtest/gtest.h>

#include "engine/FilePlayer.hpp"
#include "tests/engine/EngineTestSupport.hpp"

namespace quorvel::audio::test {
namespace {

constexpr std::int64_t heardLatency = 4410;
constexpr double oneFrameSeconds = 1.0 / 44100;

TEST(FilePlayerHeardTime, TrailsTheRenderByWhatTheOutputHolds) {
    TempDir dir;
    const auto song = dir.path / "song.wav";
    std::vector<float> frames(2 * 44100 * 2);
    for (std::size_t i = 0; i < frames.size() / 2; ++i) frames[2 * i] = frames[2 * i + 1] = signature(i);
    writeAudioFile(song, frames, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    FilePlayer player(song, [] {
        auto output = std::make_unique<ManualOutput>();
        output->setLatency(heardLatency);
        return std::unique_ptr<OutputBackend>(std::move(output));
    });
    const auto render = [&](std::size_t count) {
        auto* output = dynamic_cast<ManualOutput*>(player.output());
        for (std::size_t done = 0; done < count; done += 256) output->render(256);
    };

    ASSERT_TRUE(player.play());
    EXPECT_EQ(player.heardTime(), 0.0);
    render(2048);
    EXPECT_EQ(player.heardTime(), 0.0) << "nothing of the song heard yet";
    render(8192);
    EXPECT_NEAR(player.heardTime(), player.currentTime() - heardLatency * oneFrameSeconds, oneFrameSeconds);

    // A pause: what was rendered is heard out, then the position stands.
    const double paused = player.currentTime();
    player.pause();
    render(2048);
    EXPECT_LT(player.heardTime(), paused);
    render(8192);
    EXPECT_NEAR(player.heardTime(), paused, oneFrameSeconds);
    // Resumed: the paused frame until the resumed sound is heard, never earlier.
    ASSERT_TRUE(player.play());
    render(2048);
    EXPECT_NEAR(player.heardTime(), paused, oneFrameSeconds);
    render(8192);
    EXPECT_NEAR(player.heardTime(), player.currentTime() - heardLatency * oneFrameSeconds, oneFrameSeconds);

    // A seek: its target until the new position is heard.
    player.setCurrentTime(1.5);
    EXPECT_EQ(player.heardTime(), 1.5);
    render(2048);
    EXPECT_EQ(player.heardTime(), 1.5);
    render(8192);
    EXPECT_NEAR(player.heardTime(), player.currentTime() - heardLatency * oneFrameSeconds, oneFrameSeconds);
    EXPECT_GT(player.heardTime(), 1.5);
}

}  // namespace
}  // namespace quorvel::audio::test
