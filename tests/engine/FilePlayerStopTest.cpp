// Stopping or destroying a file player that sounds must not cut the sound: the render fades it
// out and the stream closes only afterwards, without holding up the caller. On stage this is
// every switch from one song to the next.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "engine/FilePlayer.hpp"
#include "platform/audio/PulseOutput.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/support/HeardSound.hpp"
#include "tests/support/PrivatePulseServer.hpp"

namespace quorvel::audio::test {
namespace {

// A manual output the test keeps after the player (and whatever closes its stream) let go.
class SharedManualOutput final : public OutputBackend {
public:
    explicit SharedManualOutput(std::shared_ptr<ManualOutput> manual) : manual_(std::move(manual)) {}
    void start(RenderSource& source) override { manual_->start(source); }
    void stop() override { manual_->stop(); }
    bool isRunning() const override { return manual_->isRunning(); }
    void setDevice(std::optional<std::string> device) override { manual_->setDevice(std::move(device)); }
    std::optional<std::string> device() const override { return manual_->device(); }
    std::int64_t latencyFrames() const override { return 0; }
    std::uint64_t underruns() const override { return 0; }
    void setEventHandler(std::function<void(OutputEvent)> handler) override {
        manual_->setEventHandler(std::move(handler));
    }

private:
    std::shared_ptr<ManualOutput> manual_;
};

struct StopFixture : ::testing::TestWithParam<std::size_t> {
    TempDir dir;
    std::filesystem::path song = dir.path / "sine.wav";
    std::vector<float> wave;  // left channel; the right one is its negation
    static constexpr std::size_t length = 44100;
    static constexpr std::size_t stoppedAt = 10020;  // a loud sample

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

    // `out` is the song from stoppedAt on fading out over `edge` frames, then silence.
    void expectFadeThenSilence(const std::vector<float>& out) {
        for (std::size_t k = 0; k < edge; ++k) {
            const float gain = static_cast<float>(edge - 1 - k) / edge;
            ASSERT_NEAR(out[2 * k], wave[stoppedAt + k] * gain, 1e-6f) << "tail frame " << k;
            ASSERT_NEAR(out[2 * k + 1], -wave[stoppedAt + k] * gain, 1e-6f) << "tail frame " << k;
        }
        for (std::size_t i = 2 * edge; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0.0f) << "silent after the tail";
    }
};

// Render block sizes: a PulseAudio period, and blocks smaller than the tail.
INSTANTIATE_TEST_SUITE_P(Blocks, StopFixture, ::testing::Values(441, 64, 10),
                         [](const auto& info) { return "block" + std::to_string(info.param); });

TEST_P(StopFixture, StopFadesOutAndClosesTheStreamOnlyAfterwards) {
    const std::size_t block = GetParam();
    FilePlayer player(song, [] { return std::unique_ptr<OutputBackend>(std::make_unique<ManualOutput>()); });
    int callbacks = 0;
    player.setFinishedHandler([&](bool) { ++callbacks; });
    player.setDecodeErrorHandler([&](std::exception_ptr) { ++callbacks; });
    ASSERT_TRUE(player.play());
    auto& output = dynamic_cast<ManualOutput&>(*player.output());
    const auto before = renderInBlocks(output, stoppedAt, block);

    player.stop();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_NEAR(player.currentTime(), stoppedAt / rate, 1e-9);
    pumpFor(30);
    EXPECT_TRUE(output.isRunning()) << "closed before the fade was rendered";

    const auto after = renderInBlocks(output, 1000, block);
    expectFadeThenSilence(after);
    EXPECT_LT(largestStep(joined(before, after)), clickFree);
    EXPECT_TRUE(pumpUntil([&] { return !output.isRunning(); }, 2000)) << "closed once the fade was heard";
    EXPECT_NEAR(player.currentTime(), stoppedAt / rate, 1e-9) << "the position stays, as after stop";
    EXPECT_EQ(callbacks, 0);
}

TEST_P(StopFixture, PlayingAgainWhileTheStopFadesOutResumesWithoutClosing) {
    const std::size_t block = GetParam();
    FilePlayer player(song, [] { return std::unique_ptr<OutputBackend>(std::make_unique<ManualOutput>()); });
    ASSERT_TRUE(player.play());
    auto& output = dynamic_cast<ManualOutput&>(*player.output());
    const auto before = renderInBlocks(output, stoppedAt, block);
    player.stop();
    const auto tail = renderInBlocks(output, 2 * edge, block);
    ASSERT_TRUE(player.play());  // before the event loop closed the stream
    pumpFor(30);
    ASSERT_TRUE(output.isRunning());
    const auto resumed = renderInBlocks(output, 2000, block);
    for (std::size_t k = edge; k < 2000; ++k) ASSERT_EQ(resumed[2 * k], wave[stoppedAt + k]) << k;
    EXPECT_LT(largestStep(joined(joined(before, tail), resumed)), clickFree);
    EXPECT_NEAR(player.currentTime(), (stoppedAt + 2000) / rate, 1e-9);
}

TEST_P(StopFixture, ADestroyedPlayerFadesOutOnTheStreamItLeavesBehind) {
    // The test renders the stream on after the player is gone, as a sound card's thread does
    // until the stream closes; nothing may reach freed memory or the player's handlers.
    const std::size_t block = GetParam();
    const struct {
        const char* name;
        bool stopFirst;
    } cases[] = {{"stop, then destroy", true}, {"destroy while playing", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto manual = std::make_shared<ManualOutput>();
        auto player = std::make_unique<FilePlayer>(song, [manual] {
            return std::unique_ptr<OutputBackend>(std::make_unique<SharedManualOutput>(manual));
        });
        int callbacks = 0;
        player->setFinishedHandler([&](bool) { ++callbacks; });
        player->setDecodeErrorHandler([&](std::exception_ptr) { ++callbacks; });
        ASSERT_TRUE(player->play());
        manual->prefetch(stoppedAt + 4096);
        const auto before = renderInBlocks(*manual, stoppedAt, block);

        if (c.stopFirst) player->stop();
        player.reset();
        ASSERT_TRUE(manual->isRunning()) << "closed before the fade was rendered";
        const auto after = renderInBlocks(*manual, 1000, block);
        expectFadeThenSilence(after);
        EXPECT_LT(largestStep(joined(before, after)), clickFree);
        EXPECT_TRUE(pumpUntil([&] { return !manual->isRunning(); }, 2000));
        pumpFor(20);
        EXPECT_EQ(callbacks, 0);
    }
}

TEST(FilePlayerStop, ASilentPlayerClosesAtOnce) {
    TempDir dir;
    const auto song = dir.path / "song.wav";
    std::vector<float> frames(2 * 44100);
    for (std::size_t i = 0; i < 44100; ++i) frames[2 * i] = frames[2 * i + 1] = signature(i);
    writeAudioFile(song, frames, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const struct {
        const char* name;
        std::function<void(FilePlayer&, ManualOutput&)> before;
    } cases[] = {
        {"prepared only", [](FilePlayer&, ManualOutput&) {}},
        {"started, nothing rendered", [](FilePlayer& p, ManualOutput&) { ASSERT_TRUE(p.play()); }},
        {"paused, tail rendered",
         [](FilePlayer& p, ManualOutput& o) {
             ASSERT_TRUE(p.play());
             o.render(2000);
             p.pause();
             o.render(100);
         }},
        {"faded to silence",
         [](FilePlayer& p, ManualOutput& o) {
             ASSERT_TRUE(p.play());
             o.render(2000);
             p.setVolume(0.0f, 0.003);
             o.render(256);
         }},
        {"played to the end",
         [](FilePlayer& p, ManualOutput& o) {
             ASSERT_TRUE(p.play());
             o.render(44100 + 500);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FilePlayer player(song,
                          [] { return std::unique_ptr<OutputBackend>(std::make_unique<ManualOutput>()); });
        int callbacks = 0;
        player.setFinishedHandler([&](bool) { ++callbacks; });
        ASSERT_TRUE(player.prepareToPlay());
        auto& output = dynamic_cast<ManualOutput&>(*player.output());
        c.before(player, output);
        const double at = player.currentTime();
        player.stop();
        EXPECT_FALSE(output.isRunning());
        EXPECT_FALSE(player.isPlaying());
        EXPECT_DOUBLE_EQ(player.currentTime(), at);
        // An end the render reached just before stop() is not reported after it either.
        pumpFor(30);
        EXPECT_EQ(callbacks, 0);
    }
}

TEST(FilePlayerStopDeathTest, AStreamStillFadingOutAtExitClosesCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    const auto song = dir.path / "song.wav";
    writeAudioFile(song, std::vector<float>(2 * 44100, 0.5f), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EXIT(
        {
            auto manual = std::make_shared<ManualOutput>();
            auto player = std::make_unique<FilePlayer>(song, [manual] {
                return std::unique_ptr<OutputBackend>(std::make_unique<SharedManualOutput>(manual));
            });
            if (!player->play()) std::exit(2);
            manual->prefetch(4096);
            manual->render(2000);
            player.reset();
            // The process ends with the stream still waiting for its fade to be rendered.
            std::exit(manual->isRunning() ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(FilePlayerStop, SwitchingSongsOnARealStreamDoesNotClick) {
    // A song stopped and dropped mid-wave, as the player does on a song change, then the next
    // one starting: the sink's monitor hears what a speaker would.
    quorvel::test::PrivatePulseServer server;
    if (!server.started()) GTEST_SKIP() << "pulseaudio could not start here";
    TempDir dir;
    const auto song = dir.path / "sine.wav";
    writeLoudSine(song, 2);
    const std::string address = server.serverString();
    const auto factory = [address] {
        return std::unique_ptr<OutputBackend>(std::make_unique<PulseOutput>(address));
    };
    // A stream that ran dry (a busy machine) breaks the sound by itself: such a take proves
    // nothing either way, so it is taken again.
    for (int take = 0; take < 5; ++take) {
        auto recording = server.record(server.sinkName());
        auto first = std::make_unique<FilePlayer>(song, factory);
        ASSERT_TRUE(first->play());
        pumpFor(300);
        const std::uint64_t firstDry =
            first->underruns() + first->output()->underruns() + first->output()->serverUnderflows();
        first->stop();
        first.reset();
        pumpFor(300);
        auto second = std::make_unique<FilePlayer>(song, factory);
        ASSERT_TRUE(second->play());
        pumpFor(300);
        const std::uint64_t secondDry =
            second->underruns() + second->output()->underruns() + second->output()->serverUnderflows();
        second.reset();  // destroyed while it sounds
        pumpFor(300);
        const auto heard = recording.stop();
        if (firstDry + secondDry > 0) continue;
        ASSERT_GT(maxAbs(heard), 0.8f) << "the songs were heard";
        EXPECT_LT(largestStep(heard), clickFree);
        return;
    }
    GTEST_SKIP() << "every take ran dry on this machine";
}

TEST(FilePlayerStop, AStreamFadedToSilenceClosesOnlyOnceItsSoundHasBeenHeard) {
    // A song change fades the old player to silence and stops it a few milliseconds later. The
    // render may have gone silent by then while the server still holds up to a buffer of the
    // song at full level: closing the stream at that moment would cut it dead.
    quorvel::test::PrivatePulseServer server;
    if (!server.started()) GTEST_SKIP() << "pulseaudio could not start here";
    TempDir dir;
    const auto song = dir.path / "sine.wav";
    writeLoudSine(song, 3);
    const std::string address = server.serverString();
    const auto factory = [address] {
        return std::unique_ptr<OutputBackend>(std::make_unique<PulseOutput>(address));
    };
    // A stream that ran dry (a busy machine) breaks the sound by itself: such a take proves
    // nothing either way.
    int judged = 0;
    std::size_t cuts = 0;
    float loudest = 0;
    for (int take = 0; take < 20 && judged < 8; ++take) {
        auto recording = server.record(server.sinkName());
        auto player = std::make_unique<FilePlayer>(song, factory);
        ASSERT_TRUE(player->play());
        ASSERT_TRUE(pumpUntil([&] { return player->heardTime() > 0.3; }));
        player->setVolume(0.0f, 0.003);
        // Two periods of the stream: its render has gone silent, the server not yet played it.
        pumpFor(80 + 5 * (take % 6));
        player->stop();
        EXPECT_TRUE(player->output()->isRunning()) << "closed with its sound still buffered, take " << take;
        const std::uint64_t dry =
            player->underruns() + player->output()->underruns() + player->output()->serverUnderflows();
        player.reset();
        pumpFor(300);
        const auto heard = recording.stop();
        if (dry > 0) continue;
        ++judged;
        loudest = std::max(loudest, maxAbs(heard));
        cuts += quorvel::testing::countCuts(heard);
    }
    if (judged < 8) GTEST_SKIP() << "the streams ran dry on this machine";
    ASSERT_GT(loudest, 0.8f) << "the song was heard";
    EXPECT_EQ(cuts, 0u) << "in " << judged << " stops";
}

}  // namespace
}  // namespace quorvel::audio::test
