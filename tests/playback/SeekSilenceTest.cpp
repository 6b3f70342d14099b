// Seeks on the engine path through the product's own graph, limiter included, rendered by an
// output that pulls blocks from its own thread at real-time pace, as a sound server does, with
// the block sizes a server may ask for: once the gate has closed, nothing of the old position
// sounds again; the next thing heard is the new start's fade-in.
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "platform/audio/AudioClock.hpp"
#include "tests/playback/PlayerFixtures.hpp"
#include "tests/support/PacedOutput.hpp"

namespace quorvel {
namespace {

constexpr std::int64_t seekRate = 44100;
constexpr std::int64_t seekSongFrames = 24 * seekRate;

// The left channel is constant; the right one rises with the song's frame. Every gain applies to
// both alike, so right / left names the song frame a sample comes from, faded or not.
testing::Song positionSong() {
    testing::Song song;
    song.left.assign(static_cast<std::size_t>(seekSongFrames), 0.5f);
    song.right.resize(static_cast<std::size_t>(seekSongFrames));
    for (std::int64_t i = 0; i < seekSongFrames; ++i)
        song.right[static_cast<std::size_t>(i)] =
            0.5f * static_cast<float>(i) / static_cast<float>(seekSongFrames);
    return song;
}

struct AskedSeek {
    audio::HostTime asked = 0;  // the engine's host time when the seek was asked for
    std::int64_t target = 0;    // song frame
};

class SeekSilence : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SeekSilence, NothingOfTheOldPositionSoundsOnceTheGateHasClosed) {
    const std::size_t block = GetParam();
    QTemporaryDir folder;
    audio::PacedOutput* output = nullptr;
    PlaybackOutputs outputs;
    outputs.engineOutput = [&] {
        auto paced = std::make_unique<audio::PacedOutput>(block, 40 * seekRate);
        output = paced.get();
        return paced;
    };
    outputs.filePlayerOutput = testing::manualOutput;
    AudioPlayer player(outputs);
    Preferences preferences;
    preferences.volume = 1.0f;
    player.apply(preferences);
    std::vector<std::string> errors;
    player.onError = [&](const std::string& text) { errors.push_back(text); };

    const testing::Song song = positionSong();
    player.load(testing::writeRecord(folder.path().toStdString(), "song", song));
    player.play();
    ASSERT_TRUE(
        async::runEventLoopUntil([&] { return player.currentPosition() > 0.3; }, std::chrono::seconds(10)));

    // Seeks back and forth between two far-apart stretches, at moments that fall anywhere
    // within a render cycle.
    QRandomGenerator random(static_cast<quint32>(block));
    std::vector<AskedSeek> seeks;
    for (int k = 0; k < 24; ++k) {
        const double target = (k % 2 == 0 ? 12.0 : 2.0) + 0.25 * k;
        seeks.push_back({player.engine().hostTime(), audio::hostTicks(target)});
        player.seek(target);
        ASSERT_TRUE(async::runEventLoopUntil([&] { return player.currentPosition() > target + 0.02; },
                                             std::chrono::seconds(10)))
            << "seek " << k << " never started";
        // The next seek comes up to 60 ms of output later.
        const std::size_t next = output->recorded() + random.bounded(static_cast<quint32>(0.06 * seekRate));
        ASSERT_TRUE(
            async::runEventLoopUntil([&] { return output->recorded() >= next; }, std::chrono::seconds(10)));
    }
    const audio::HostTime end = player.engine().hostTime();
    player.engine().stop();
    ASSERT_TRUE(errors.empty()) << errors.front();

    const std::vector<float>& out = output->recording();
    const auto recorded = static_cast<audio::HostTime>(output->recorded());
    ASSERT_GE(recorded, end);
    const auto silent = [&](audio::HostTime i) { return std::abs(out[2 * i]) < 1e-7f; };
    const auto songFrame = [&](audio::HostTime i) {
        return static_cast<double>(out[2 * i + 1] / out[2 * i]) * static_cast<double>(seekSongFrames);
    };
    int bursts = 0;
    for (std::size_t k = 0; k < seeks.size(); ++k) {
        SCOPED_TRACE("seek " + std::to_string(k) + " to frame " + std::to_string(seeks[k].target));
        const audio::HostTime until = k + 1 < seeks.size() ? seeks[k + 1].asked : end;
        audio::HostTime closed = seeks[k].asked;
        while (closed < until && !silent(closed)) ++closed;
        ASSERT_LT(closed, until) << "the gate never closed";
        audio::HostTime started = -1;
        double startedAt = 0;
        for (audio::HostTime i = closed; i < until; ++i) {
            if (silent(i)) continue;
            const double frame = songFrame(i);
            if (started < 0) {
                // The new stretch, fading in: from its head's first frame, or, had the start been
                // seen too late for its first frame, through the gate's ramp.
                started = i;
                startedAt = frame;
                const double target = static_cast<double>(seeks[k].target);
                EXPECT_TRUE(frame >= target && frame < target + 0.1 * seekRate &&
                            std::abs(out[2 * i]) < 0.05f)
                    << "the first sound after the gate closed is song frame " << frame << " at level "
                    << out[2 * i] << ", not the new start fading in";
            }
            // The new stretch plays on; anything else is old audio.
            const double expected = startedAt + static_cast<double>(i - started);
            if (std::abs(frame - expected) > 1.0) {
                ++bursts;
                ADD_FAILURE() << "frame " << i - closed << " after the gate closed plays song frame " << frame
                              << ", expected " << expected;
                break;
            }
        }
        EXPECT_GE(started, 0) << "the new start never sounded";
    }
    EXPECT_EQ(bursts, 0) << "of " << seeks.size() << " seeks";
}

// A small period, odd sizes, the largest a server asks of a low-latency stream, and the 40 ms
// period the player's own stream uses.
INSTANTIATE_TEST_SUITE_P(BlockSizes, SeekSilence, ::testing::Values(64, 333, 1024, 1764));

}  // namespace
}  // namespace quorvel
