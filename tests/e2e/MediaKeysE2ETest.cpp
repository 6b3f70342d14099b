// The desktop's media keys and now-playing information, driven by the real playerctl client on a
// private session bus, against the whole model on a private sound server.
#include "tests/e2e/ModelFixtures.hpp"

namespace quorvel {
namespace {

// Adds nothing to the fixture; it gives these tests their own suite name while `start`,
// `playerctl` and `playerctlShows` come from the base.
class MediaKeysE2E : public e2e::ModelOnPrivateServers {};

TEST_F(MediaKeysE2E, PlayerctlControlsTheModelAndSeesWhatPlays) {
    // Forty seconds leaves room to seek to 30 s below and still have about ten seconds left to
    // pause and resume in.
    const Track a = songFile("a", 40, testing::noise(1, 0.2f));
    const Track b = songFile("b", 40, testing::noise(2, 0.2f));
    AppModel& model = start({a, b});
    if (playerctl({"--version"}).empty()) GTEST_SKIP() << "playerctl is not installed";

    // The result can be ignored because `playerctlShows` records its own failure, which does not
    // end the test.
    playerctlShows({"status"}, "Stopped");

    // Nothing is current: play-pause starts the shown collection's first song.
    playerctl({"play-pause"});
    // An assertion rather than an expectation, since the next line dereferences `currentTrack()`,
    // which is empty until a song starts.
    ASSERT_TRUE(waitFor([&] { return model.currentTrack() && model.player().isPlaying(); }));
    EXPECT_EQ(model.currentTrack()->id, a.id);
    playerctlShows({"status"}, "Playing");
    // MPRIS gives lengths in microseconds, so 40 s reads as 40000000.
    playerctlShows({"metadata", "--format", "{{xesam:title}}|{{xesam:artist}}|{{mpris:length}}"},
                   "a|Артист a|40000000");
    const std::string listing = playerctl({"metadata"});
    EXPECT_NE(listing.find("xesam:title"), std::string::npos) << listing;
    EXPECT_NE(listing.find("mpris:trackid"), std::string::npos) << listing;

    playerctl({"next"});
    ASSERT_TRUE(waitFor([&] { return model.currentTrack()->id == b.id; }));
    playerctlShows({"metadata", "--format", "{{xesam:title}}"}, "b");
    playerctl({"previous"});
    ASSERT_TRUE(waitFor([&] { return model.currentTrack()->id == a.id; }));
    playerctlShows({"metadata", "--format", "{{xesam:title}}"}, "a");

    playerctl({"position", "30"});
    // Five seconds of ordinary playback from the song's start could not reach 30 s, so the seek
    // must have worked.
    ASSERT_TRUE(waitFor([&] { return model.player().position() >= 30.0; }, std::chrono::seconds(5)));
    EXPECT_LT(model.player().position(), 33.0);
    const std::string position = playerctl({"position"});
    // `atof` gives 0 for text that is not a number, so an error message fails here too.
    EXPECT_GE(std::atof(position.c_str()), 30.0) << position;

    playerctl({"play-pause"});
    ASSERT_TRUE(waitFor([&] { return !model.player().isPlaying(); }));
    playerctlShows({"status"}, "Paused");
    playerctl({"play"});
    ASSERT_TRUE(waitFor([&] { return model.player().isPlaying(); }));
    EXPECT_GE(model.player().position(), 30.0) << "the play key resumes where the song was";
    playerctl({"pause"});
    ASSERT_TRUE(waitFor([&] { return !model.player().isPlaying(); }));

    model.clearPlayback();
    playerctlShows({"status"}, "Stopped");
}

}  // namespace
}  // namespace quorvel
