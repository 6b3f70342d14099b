// Pausing or seeking the file player while it sounds must not click, even when nothing faded it
// first: on a real device the render comes in ~10 ms pieces, so a volume fade asked for just
// before may not have been rendered yet.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "engine/FilePlayer.hpp"
#include "platform/audio/PulseOutput.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/support/PrivatePulseServer.hpp"

namespace quorvel::audio::test {
namespace {

struct DeclickFixture : ::testing::TestWithParam<std::size_t> {
    TempDir dir;
    std::filesystem::path song = dir.path / "sine.wav";
    std::vector<float> wave;  // left channel; the right one is its negation
    static constexpr std::size_t length = 44100;

    void SetUp() override {
        wave.resize(length);
        std::vector<float> frames(2 * length);
        for (std::size_t i = 0; i < length; ++i) {
            wave[i] =
                static_cast<float>(0.9 * std::sin(2 * std::numbers::pi * static_cast<double>(i) / 100 + 0.3));
            frames[2 * i] = wave[i];
            frames[2 * i + 1] = -wave[i];
        }
        writeAudioFile(song, frames, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    }

    // `out` from its frame `at` on is the song from `from` on, fading in over the first frames.
    void expectFadeInThenExact(const std::vector<float>& out, std::size_t at, std::size_t from) {
        for (std::size_t k = 0; at + k < out.size() / 2 && from + k < length; ++k) {
            const float gain = k < edge ? static_cast<float>(k + 1) / edge : 1.0f;
            const std::size_t i = 2 * (at + k);
            if (k < edge) {
                ASSERT_NEAR(out[i], wave[from + k] * gain, 1e-6f) << "fade-in frame " << k;
            } else {
                ASSERT_EQ(out[i], wave[from + k]) << "frame " << k << " after the fade-in";
                ASSERT_EQ(out[i + 1], -wave[from + k]) << "frame " << k << " after the fade-in";
            }
        }
    }

    // `out` starts with the song from `from` on fading out over `edge` frames.
    void expectTail(const std::vector<float>& out, std::size_t from) {
        for (std::size_t k = 0; k < edge; ++k) {
            const float gain = static_cast<float>(edge - 1 - k) / edge;
            ASSERT_NEAR(out[2 * k], wave[from + k] * gain, 1e-6f) << "tail frame " << k;
            ASSERT_NEAR(out[2 * k + 1], -wave[from + k] * gain, 1e-6f) << "tail frame " << k;
        }
    }
};

// Render block sizes: a PulseAudio period, the player tests' block, and blocks smaller than the
// tail so that it spans several of them.
INSTANTIATE_TEST_SUITE_P(Blocks, DeclickFixture, ::testing::Values(441, 64, 10, 1),
                         [](const auto& info) { return "block" + std::to_string(info.param); });

TEST_P(DeclickFixture, PauseFadesTheTailOutAndPlayResumesAtThePausedFrame) {
    const std::size_t block = GetParam();
    FilePlayer player(song, [] { return std::unique_ptr<OutputBackend>(std::make_unique<ManualOutput>()); });
    ASSERT_TRUE(player.play());
    auto& output = dynamic_cast<ManualOutput&>(*player.output());
    const std::size_t pausedAt = 10020;
    const auto before = renderInBlocks(output, pausedAt, block);
    ASSERT_GT(std::fabs(before[before.size() - 2]), 0.5f) << "pausing on a loud sample";

    player.pause();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_NEAR(player.currentTime(), pausedAt / rate, 1e-9);
    const auto paused = renderInBlocks(output, 2000, block);
    expectTail(paused, pausedAt);
    for (std::size_t i = 2 * edge; i < paused.size(); ++i)
        ASSERT_EQ(paused[i], 0.0f) << "silent after the tail";
    EXPECT_NEAR(player.currentTime(), pausedAt / rate, 1e-9) << "the tail does not move the position";

    ASSERT_TRUE(player.play());
    const auto resumed = renderInBlocks(output, 2000, block);
    expectFadeInThenExact(resumed, 0, pausedAt);
    EXPECT_NEAR(player.currentTime(), (pausedAt + 2000) / rate, 1e-9);
    EXPECT_LT(largestStep(joined(joined(before, paused), resumed)), clickFree);
}

TEST_P(DeclickFixture, SeekWhileSoundingFadesOutThenPlaysTheNewPositionExactly) {
    const std::size_t block = GetParam();
    const std::size_t movedAt = 8020;
    const std::size_t target = 30025;  // a crest of the sine: starting it cold would click
    const double seconds = target / rate;
    const struct {
        const char* name;
        bool viaPause;                // what the player does, here without its volume fade rendered
        std::size_t renderedBetween;  // frames rendered between the pause and the seek
    } cases[] = {{"seek", false, 0}, {"pause, seek, play", true, 0}, {"pause, render, seek, play", true, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FilePlayer player(song,
                          [] { return std::unique_ptr<OutputBackend>(std::make_unique<ManualOutput>()); });
        ASSERT_TRUE(player.play());
        auto& output = dynamic_cast<ManualOutput&>(*player.output());
        const auto before = renderInBlocks(output, movedAt, block);

        if (c.viaPause) player.pause();
        // With renderedBetween frames the seek lands while the pause's tail is still sounding.
        const auto during = renderInBlocks(output, c.renderedBetween, block);
        player.setCurrentTime(seconds);
        if (c.viaPause) {
            ASSERT_TRUE(player.play());
        }
        EXPECT_NEAR(player.currentTime(), seconds, 1e-9);
        const auto after = joined(during, renderInBlocks(output, 2000, block));
        expectTail(after, movedAt);
        expectFadeInThenExact(after, edge, target);
        EXPECT_NEAR(player.currentTime(), (target + 2000 + c.renderedBetween - edge) / rate, 1e-9);
        EXPECT_LT(largestStep(joined(before, after)), clickFree);
    }
}

TEST(FilePlayerDeclick, AFadedOutPlayerMovesAtOnce) {
    // Once the player's own fade to silence has been rendered there is no tail to fade: a seek
    // starts the new position on the very next frame, as the player's timing expects.
    TempDir dir;
    const auto song = dir.path / "song.wav";
    std::vector<float> frames(2 * 44100);
    for (std::size_t i = 0; i < 44100; ++i) frames[2 * i] = frames[2 * i + 1] = signature(i);
    writeAudioFile(song, frames, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    FilePlayer player(song, [] { return std::unique_ptr<OutputBackend>(std::make_unique<ManualOutput>()); });
    ASSERT_TRUE(player.play());
    auto& output = dynamic_cast<ManualOutput&>(*player.output());
    output.render(4000);
    player.setVolume(0.0f, 0.003);
    output.render(256);
    player.pause();
    player.setCurrentTime(0.5);
    EXPECT_EQ(maxAbs(output.render(300)), 0.0f);
    ASSERT_TRUE(player.play());
    player.setVolume(1.0f, 0.0);  // the 44-frame ramp
    const auto out = output.render(1000);
    for (std::size_t i = 44; i < 1000; ++i) ASSERT_EQ(out[2 * i], signature(22050 + i)) << i;
    EXPECT_NEAR(player.currentTime(), (22050 + 1000) / rate, 1e-9);
}

TEST(FilePlayerDeclick, PauseAndSeekDoNotClickOnARealStream) {
    // PulseAudio pulls ~10 ms at a time from its own thread, so the changes land anywhere in a
    // render period; the sink's monitor hears what a speaker would.
    quorvel::test::PrivatePulseServer server;
    if (!server.started()) GTEST_SKIP() << "pulseaudio could not start here";
    TempDir dir;
    const auto song = dir.path / "sine.wav";
    writeLoudSine(song, 3);
    const std::string address = server.serverString();
    // A stream that ran dry (a busy machine) breaks the sound by itself: such a take proves
    // nothing either way, so it is taken again.
    for (int take = 0; take < 5; ++take) {
        FilePlayer player(song, [address] {
            return std::unique_ptr<OutputBackend>(std::make_unique<PulseOutput>(address));
        });
        auto recording = server.record(server.sinkName());
        ASSERT_TRUE(player.play());
        pumpFor(300);
        player.pause();
        pumpFor(150);
        ASSERT_TRUE(player.play());
        pumpFor(200);
        player.setCurrentTime(1.5 + 25 / rate);  // onto a crest
        pumpFor(200);
        player.pause();
        pumpFor(150);
        const auto heard = recording.stop();
        if (player.underruns() + player.output()->underruns() + player.output()->serverUnderflows() > 0)
            continue;
        ASSERT_GT(maxAbs(heard), 0.8f) << "the song was heard";
        EXPECT_LT(largestStep(heard), clickFree);
        return;
    }
    GTEST_SKIP() << "every take ran dry on this machine";
}

}  // namespace
}  // namespace quorvel::audio::test
