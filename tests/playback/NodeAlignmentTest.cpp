#include <gtest/gtest.h>

#include "playback/player/NodeSchedule.hpp"
#include "tests/playback/PlayerFixtures.hpp"

namespace quorvel {
namespace {

using testing::Song;

Song inverted(const Song& song) {
    Song result = song;
    for (auto& s : result.left) s = -s;
    for (auto& s : result.right) s = -s;
    return result;
}

// The full song on one node and its exact negative on the other, both scheduled from the same
// frame with their heads and started on one host time: if they stay sample-aligned, the mix
// cancels to silence; one frame of drift would leave the noise audible.
TEST(NodeAlignment, NodesStartedOnOneHostTimeCancelExactly) {
    QTemporaryDir folder;
    const std::filesystem::path root = folder.path().toStdString();
    const Song song = Song::make(44100);
    testing::writeSong(root / "full.caf", song, testing::cafFloat);
    testing::writeSong(root / "negative.caf", inverted(song), testing::cafFloat);
    PlaybackFile full(root / "full.caf");
    PlaybackFile negative(root / "negative.caf");

    audio::AudioEngine engine(testing::manualOutput());
    auto& output = dynamic_cast<audio::ManualOutput&>(engine.output());
    engine.setLimiterEnabled(false);
    engine.setGateVolume(1);
    engine.start();

    struct Case {
        std::int64_t from;
        std::int64_t renderBeforeStart;  // frames rendered between the start request and the start
    };
    for (const Case c : {Case{0, 0}, Case{12345, 37}, Case{30000, 500}}) {
        SCOPED_TRACE(c.from);
        auto& a = engine.playerNode(0);
        auto& b = engine.playerNode(1);
        a.stop();
        b.stop();
        a.setVolume(1);
        b.setVolume(1);
        int ends = 0;
        NodeSchedule::schedule(a, full, c.from, PlaybackAssets::head(full, c.from), [&] { ++ends; });
        NodeSchedule::schedule(b, negative, c.from, PlaybackAssets::head(negative, c.from), [&] { ++ends; });
        const audio::HostTime h = engine.hostTime() + audio::hostTicks(0.003);
        a.play(h);
        // The second node is told late: a start time already rendered past still aligns it.
        if (c.renderBeforeStart > 0) output.render(static_cast<std::size_t>(c.renderBeforeStart));
        b.play(h);

        float loudest = 0;
        std::size_t rendered = 0;
        while (rendered < 44100 && ends < 2) {
            const auto block = output.render(256);
            rendered += 256;
            for (float s : block) loudest = std::max(loudest, std::abs(s));
            async::runEventLoopUntil([] { return false; }, std::chrono::milliseconds(0));
        }
        async::runEventLoopUntil([&] { return ends == 2; }, std::chrono::seconds(2));
        // The late node skips the frames it missed: from its start on, both are aligned.
        EXPECT_LT(loudest, 1e-6f);
        EXPECT_EQ(ends, 2);
    }
}

TEST(NodeAlignment, OnlyTheLastSegmentsPlaybackCountsAsTheEnd) {
    QTemporaryDir folder;
    const std::filesystem::path root = folder.path().toStdString();
    const Song song = Song::make(1000);
    testing::writeSong(root / "song.caf", song, testing::cafFloat);
    PlaybackFile file(root / "song.caf");

    audio::AudioEngine engine(testing::manualOutput());
    auto& output = dynamic_cast<audio::ManualOutput&>(engine.output());
    engine.start();
    auto& node = engine.playerNode(0);

    int ends = 0;
    NodeSchedule::schedule(node, file, 0, PlaybackAssets::head(file, 0), [&] { ++ends; });
    node.play();
    output.render(500);
    node.stop();  // a stopped schedule never ends the song
    async::runEventLoopUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(ends, 0);

    NodeSchedule::schedule(node, file, 900, PlaybackAssets::head(file, 900), [&] { ++ends; });
    node.play();
    output.render(2048);
    EXPECT_TRUE(async::runEventLoopUntil([&] { return ends > 0; }, std::chrono::seconds(2)));
    async::runEventLoopUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(ends, 1);
}

TEST(PlaybackAssets, HeadsFadeInFromSilenceAndRefuseNothingToPlay) {
    QTemporaryDir folder;
    const std::filesystem::path root = folder.path().toStdString();
    const Song song = Song::make(300, 0.8f);
    testing::writeSong(root / "song.caf", song, testing::cafFloat);
    PlaybackFile file(root / "song.caf");

    struct Case {
        std::int64_t at;
        std::uint32_t frames;
    };
    for (const Case c : {Case{0, 128}, Case{200, 100}, Case{299, 1}}) {
        const auto head = PlaybackAssets::head(file, c.at);
        ASSERT_EQ(head.frameLength(), c.frames);
        const float d = c.frames == 1 ? 1.0f : static_cast<float>(c.frames - 1);
        for (std::uint32_t i = 0; i < c.frames; ++i) {
            EXPECT_NEAR(head.floatChannelData(0)[i], song.left[c.at + i] * static_cast<float>(i) / d, 1e-6f);
            EXPECT_NEAR(head.floatChannelData(1)[i], song.right[c.at + i] * static_cast<float>(i) / d, 1e-6f);
        }
        EXPECT_EQ(head.floatChannelData(0)[0], 0.0f);
    }
    for (std::int64_t at : {300, 301}) {
        try {
            PlaybackAssets::head(file, at);
            ADD_FAILURE() << "nothing lies at " << at;
        } catch (const QuorvelError& error) {
            EXPECT_EQ(error.message(), "Пустой фрагмент воспроизведения.");
        }
    }

    // The record's assets read their heads once, keyed by the very file object.
    auto record = testing::writeRecord(root, "k", song);
    PlaybackAssets assets(record);
    EXPECT_EQ(assets.key(), "k");
    EXPECT_FALSE(assets.music());
    ASSERT_NE(assets.head(assets.original().get()), nullptr);
    EXPECT_EQ(assets.head(&file), nullptr);
    EXPECT_EQ(assets.head(assets.original().get())->frameLength(), 128u);

    // An instrumental that is said to be ready must exist.
    record.stemsReady = true;
    EXPECT_ANY_THROW(PlaybackAssets{record});
}

}  // namespace
}  // namespace quorvel
