// The media keys as the model registers them, and the now-playing information it publishes once
// a second. The keys are pressed through the handlers the model installed on its media service.
#include "tests/model/PlaybackFixture.hpp"

namespace quorvel {
namespace {

class AppModelMediaKeys : public testing::PlaybackTest {
protected:
    static const MediaCommands& keys(AppModel& model) { return model.mediaKeys().commands(); }
};

TEST_F(AppModelMediaKeys, HandlersAnswerAtOnceAndActAfterwards) {
    const Track a = songFile("a", 5);
    const Track b = songFile("b", 5);
    AppModel& model = startWith({a, b});
    model.setSelection({b.id}, b.id);

    EXPECT_EQ(keys(model).play(), MediaCommandStatus::success);
    EXPECT_FALSE(model.currentTrack()) << "the body runs later on the main thread";
    settle();
    ASSERT_TRUE(model.currentTrack()) << "with nothing current the play key starts the selected song";
    EXPECT_EQ(model.currentTrack()->id, b.id);
    EXPECT_TRUE(model.player().isPlaying());

    keys(model).pause();
    settle();
    EXPECT_FALSE(model.player().isPlaying());
    const double pausedAt = model.player().position();
    const std::int64_t generation = model.analyses().generation();
    keys(model).play();
    settle();
    EXPECT_TRUE(model.player().isPlaying()) << "a paused song resumes";
    EXPECT_EQ(model.analyses().generation(), generation);
    EXPECT_GE(model.player().position(), pausedAt);

    keys(model).togglePlayPause();
    settle();
    EXPECT_FALSE(model.player().isPlaying());

    keys(model).previousTrack();
    settle();
    EXPECT_EQ(model.currentTrack()->id, a.id);
    keys(model).nextTrack();
    settle();
    EXPECT_EQ(model.currentTrack()->id, b.id);

    EXPECT_EQ(keys(model).changePlaybackPosition(3.5), MediaCommandStatus::success);
    // The transport task moves the file player a moment later.
    ASSERT_TRUE(waitFor([&] { return model.player().position() >= 3.5; }, std::chrono::seconds(10)));
    EXPECT_LT(model.player().position(), 4.5);
}

TEST_F(AppModelMediaKeys, KeysPressedForAModelThatIsGoneDoNothing) {
    const Track a = songFile("a", 2);
    AppModel& model = startWith({a});
    model.setSelection({a.id}, a.id);
    const MediaCommands commands = keys(model);
    EXPECT_EQ(commands.play(), MediaCommandStatus::success) << "the key is answered at once";
    // The body was posted for the old model; a new one over the same library must not run it.
    AppModel& next = startModel();
    next.setSelection({a.id}, a.id);
    settle();
    EXPECT_FALSE(next.currentTrack());
    EXPECT_FALSE(next.player().isPlaying());
}

TEST_F(AppModelMediaKeys, NowPlayingFollowsTheCurrentSong) {
    const Track a = songFile("a", 5);
    AppModel& model = startWith({a});
    const auto shown = [&] { return model.mediaKeys().nowPlaying(); };
    pump(std::chrono::milliseconds(1100));
    EXPECT_EQ(shown().state, NowPlaying::State::stopped);
    EXPECT_FALSE(shown().item) << "no current song, no item";

    model.play(a, this->shown(model).id);
    ASSERT_TRUE(
        waitFor([&] { return shown().state == NowPlaying::State::playing; }, std::chrono::seconds(10)));
    ASSERT_TRUE(shown().item);
    EXPECT_EQ(shown().item->id, a.id);
    EXPECT_EQ(shown().item->title, "a");
    EXPECT_EQ(shown().item->artist, "Артист a");
    EXPECT_DOUBLE_EQ(shown().item->duration, 5.0);
    EXPECT_EQ(shown().item->rate, 1.0);

    model.togglePlay();
    ASSERT_TRUE(
        waitFor([&] { return shown().state == NowPlaying::State::paused; }, std::chrono::seconds(10)));
    EXPECT_EQ(shown().item->rate, 0.0);
    EXPECT_DOUBLE_EQ(shown().item->elapsed, model.player().position());

    model.clearPlayback();
    ASSERT_TRUE(
        waitFor([&] { return shown().state == NowPlaying::State::stopped; }, std::chrono::seconds(10)));
    EXPECT_FALSE(shown().item);
}

}  // namespace
}  // namespace quorvel
