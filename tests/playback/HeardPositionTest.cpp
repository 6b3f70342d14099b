// The position the player shows and reports is the frame being heard: on both paths, the frame
// being rendered less what the output still holds (here a device latency of 100 ms). A seek shows
// its target until the new start is heard, a pause keeps the position shown, taps are taken where
// the song is heard, and the end of the song still ends it.
#include <gtest/gtest.h>

#include "platform/audio/AudioClock.hpp"
#include "tests/playback/PlayerFixtures.hpp"

namespace quorvel {
namespace {

using testing::ManualPlayer;
using testing::Song;

constexpr std::int64_t deviceLatency = 4410;
constexpr double deviceLatencySeconds = 0.1;
constexpr double oneFrameSeconds = 1.0 / 44100;

struct HeardPlayer : ManualPlayer {
    explicit HeardPlayer(bool onEngine) : engine(onEngine) {
        Preferences full;
        full.volume = 1.0f;
        player->apply(full);
    }

    // The path's output stream, with the device latency.
    audio::ManualOutput* output() {
        audio::ManualOutput* out = nullptr;
        if (engine) {
            out = &engineOutput();
        } else if (auto* file = player->directPlayer()) {
            out = dynamic_cast<audio::ManualOutput*>(file->output());
        }
        if (out) out->setLatency(deviceLatency);
        return out;
    }
    void render(std::size_t frames) {
        soundCard([this] { return output(); }, frames, 64);
    }
    bool renderUntil(const std::function<bool()>& done, std::size_t limit = 44100 * 3) {
        soundCard([this] { return output(); }, limit, 64, done);
        return done();
    }

    // Where the song is being rendered, from `offset`, the time the path started at.
    double rendered(double offset) {
        if (!engine) return player->directPlayer()->currentTime();
        auto& node = player->engine().playerNode(0);
        const audio::HostTime now = player->engine().hostTime();
        const auto time = node.playerTime(audio::AudioTime{now, now, 44100});
        return time ? offset + static_cast<double>(time->sampleTime) / 44100 : offset;
    }

    // Lets the 30 Hz tick publish the live position.
    void publish() {
        async::runEventLoopUntil([&] { return player->position() == player->currentPosition(); },
                                 std::chrono::milliseconds(500));
    }

    void load(const Song& song) {
        if (engine) {
            player->load(testing::writeRecord(root(), "song", song));
        } else {
            const auto path = root() / "song.wav";
            testing::writeSong(path, song, testing::wavFloat);
            player->loadSource(path);
        }
    }

    bool engine;
};

class HeardPosition : public ::testing::TestWithParam<bool> {};

TEST_P(HeardPosition, ShownAndReportedPositionsAreWhatIsHeard) {
    HeardPlayer m(GetParam());
    const Song song = Song::make(44100 * 4);
    m.load(song);
    m.player->play();

    // Playing: the heard frame trails the rendered one by the output's latency.
    ASSERT_TRUE(m.renderUntil([&] { return m.player->currentPosition() > 0.5; }));
    EXPECT_NEAR(m.player->currentPosition(), m.rendered(0) - deviceLatencySeconds, 2 * oneFrameSeconds);
    m.publish();
    EXPECT_NEAR(m.player->position(), m.rendered(0) - deviceLatencySeconds, 2 * oneFrameSeconds);
    m.player->tapTempo();
    EXPECT_NEAR(m.player->beatAnchor(), m.rendered(0) - deviceLatencySeconds, 2 * oneFrameSeconds)
        << "a tap is taken where the song is heard";

    // A seek shows its target until its start is heard, then moves on from there.
    m.player->seek(2.0);
    EXPECT_EQ(m.player->position(), 2.0);
    ASSERT_TRUE(m.renderUntil([&] { return m.rendered(2.0) > 2.0 + deviceLatencySeconds / 2; }));
    EXPECT_EQ(m.player->currentPosition(), 2.0) << "the new start is not heard yet";
    m.publish();
    EXPECT_EQ(m.player->position(), 2.0);
    ASSERT_TRUE(m.renderUntil([&] { return m.player->currentPosition() > 2.3; }));
    EXPECT_NEAR(m.player->currentPosition(), m.rendered(2.0) - deviceLatencySeconds, 2 * oneFrameSeconds);

    // A pause keeps the position shown, and playing again goes on from it.
    m.publish();
    const double shown = m.player->position();
    m.player->restart(m.player->currentPosition(), false);
    EXPECT_NEAR(m.player->position(), shown, 2 * oneFrameSeconds) << "the paused position jumped";
    m.render(8192);
    m.publish();
    EXPECT_NEAR(m.player->position(), shown, 2 * oneFrameSeconds);
    EXPECT_NEAR(m.player->currentPosition(), shown, 2 * oneFrameSeconds);
    m.player->play();
    EXPECT_NEAR(m.player->position(), shown, 2 * oneFrameSeconds);
    ASSERT_TRUE(m.renderUntil([&] { return m.player->currentPosition() > shown + 0.2; }));
    EXPECT_NEAR(m.player->currentPosition(), m.rendered(shown) - deviceLatencySeconds, 2 * oneFrameSeconds);

    // The end still ends the song, at its length.
    ASSERT_TRUE(m.renderUntil([&] { return m.ends > 0; }, 44100 * 6));
    ManualPlayer::pump(20);
    EXPECT_EQ(m.ends, 1);
    EXPECT_FALSE(m.player->isPlaying());
    EXPECT_DOUBLE_EQ(m.player->position(), m.player->duration());
    EXPECT_TRUE(m.errors.empty());
}

INSTANTIATE_TEST_SUITE_P(BothPaths, HeardPosition, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Engine" : "Direct"; });

}  // namespace
}  // namespace quorvel
