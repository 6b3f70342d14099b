// The media keys as the model registers them, and the now-playing information it publishes once
// a second. The keys are pressed through the handlers the model installed on its media service.
#include <QCoreApplication>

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

// Next and Previous asked for faster than the main thread gets to them (a burst of media keys)
// are taken together: each from where the one before it led, Previous with its 3 s rule (a song a
// step started stands at 0 for the next step), and only the song they end on is started, once.
TEST_F(AppModelMediaKeys, SongStepsAskedTogetherStartOnlyTheSongTheyEndOn) {
    const std::vector<Track> songs = {songFile("a", 8), songFile("b", 8), songFile("c", 8), songFile("d", 8),
                                      songFile("e", 8)};
    AppModel& model = startWith(songs);
    const QUuid collection = shown(model).id;
    std::string alternating;
    for (int i = 0; i < 500; ++i) alternating += "NP";
    struct Case {
        const char* what;
        int from;  // index of the playing song
        double position;
        std::string steps;  // N: Next, P: Previous
        int expected;
        double expectedPosition;  // 0: started afresh, or back at its start
        int starts;               // songs started
    };
    const Case cases[] = {
        {"three Nexts", 0, 1.0, "NNN", 3, 0.0, 1},
        {"1,000 alternating", 0, 1.0, alternating, 0, 0.0, 1},
        {"Previous 5 s in: back to the start", 2, 5.0, "P", 2, 0.0, 0},
        {"two Previous 5 s in: the start, then the song before", 2, 5.0, "PP", 1, 0.0, 1},
        {"Previous then Next 5 s in", 2, 5.0, "PN", 3, 0.0, 1},
        {"Previous 1 s into the second song", 1, 1.0, "P", 0, 0.0, 1},
        {"Next past the last song with repeat off: nothing", 4, 5.0, "NN", 4, 5.0, 0},
        {"Nexts past the last song, then Previous", 3, 5.0, "NNNP", 3, 0.0, 1},
    };
    for (const Case& c : cases) {
        model.play(songs[c.from], collection);
        model.togglePlay();  // paused, so the position stays where the test puts it
        model.player().seek(c.position);
        ASSERT_DOUBLE_EQ(model.player().position(), c.position) << c.what;
        const std::int64_t generation = model.analyses().generation();
        for (const char step : c.steps) (step == 'N' ? keys(model).nextTrack : keys(model).previousTrack)();
        settle();
        EXPECT_EQ(model.currentTrack()->id, songs[c.expected].id) << c.what;
        EXPECT_EQ(model.analyses().generation() - generation, c.starts) << c.what;
        EXPECT_NEAR(model.player().position(), c.expectedPosition, 0.5) << c.what;
        EXPECT_EQ(model.player().isPlaying(), c.starts > 0) << c.what << ": a started song plays";
    }
}

// Other keys keep their place among the song steps: what is asked before them is taken before
// them, and what is asked after them, after.
TEST_F(AppModelMediaKeys, OtherKeysKeepTheirPlaceAmongSongSteps) {
    const std::vector<Track> songs = {songFile("a", 8), songFile("b", 8), songFile("c", 8)};
    AppModel& model = startWith(songs);
    const QUuid collection = shown(model).id;

    // Next, Pause, Next: the third song plays (Next starts it), not a paused one.
    model.play(songs[0], collection);
    keys(model).nextTrack();
    keys(model).pause();
    keys(model).nextTrack();
    settle();
    EXPECT_EQ(model.currentTrack()->id, songs[2].id);
    EXPECT_TRUE(model.player().isPlaying());

    // Previous 5 s in, a jump to 6 s, Previous: back to the start twice, never to the song before.
    model.togglePlay();
    model.player().seek(5.0);
    keys(model).previousTrack();
    keys(model).changePlaybackPosition(6.0);
    keys(model).previousTrack();
    settle();
    EXPECT_EQ(model.currentTrack()->id, songs[2].id);
    EXPECT_NEAR(model.player().position(), 0.0, 0.5);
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

TEST_F(AppModelMediaKeys, ThePlayingStateIsPublishedAsItChangesNotAtTheNextRefresh) {
    const Track a = songFile("a", 5);
    AppModel& model = startWith({a});
    const auto shown = [&] { return model.mediaKeys().nowPlaying().state; };
    // Posted work runs, timers do not: what shows now was published by the change itself.
    const auto afterTheChange = [] { QCoreApplication::sendPostedEvents(); };

    model.play(a, this->shown(model).id);
    afterTheChange();
    EXPECT_EQ(shown(), NowPlaying::State::playing);
    model.togglePlay();
    afterTheChange();
    EXPECT_EQ(shown(), NowPlaying::State::paused);
    model.togglePlay();
    afterTheChange();
    EXPECT_EQ(shown(), NowPlaying::State::playing);
    model.clearPlayback();
    afterTheChange();
    EXPECT_EQ(shown(), NowPlaying::State::stopped);
}

TEST_F(AppModelMediaKeys, TheStopKeyStopsTheCurrentSong) {
    const Track a = songFile("a", 5);
    AppModel& model = startWith({a});
    model.play(a, shown(model).id);
    ASSERT_TRUE(model.player().isPlaying());

    EXPECT_EQ(keys(model).stop(), MediaCommandStatus::success);
    EXPECT_TRUE(model.currentTrack()) << "the body runs later on the main thread";
    settle();
    EXPECT_FALSE(model.currentTrack());
    EXPECT_FALSE(model.player().isPlaying());
    EXPECT_EQ(model.mediaKeys().nowPlaying(), NowPlaying{}) << "the desktop shows nothing loaded";

    // Stopped already: nothing happens; play starts the selected song again.
    keys(model).stop();
    settle();
    EXPECT_FALSE(model.currentTrack());
    keys(model).play();
    settle();
    ASSERT_TRUE(model.currentTrack());
    EXPECT_TRUE(model.player().isPlaying());
}

TEST_F(AppModelMediaKeys, VolumeRepeatAndShuffleAreThePreferencesBothWays) {
    const Track a = songFile("a", 5);
    Preferences stored;
    stored.volume = 0.25F;
    stored.repeatMode = RepeatMode::all;
    AppModel& model = startWith({a}, stored);
    EXPECT_EQ(model.mediaKeys().settings(), (PlayerSettings{0.25, PlayerSettings::Loop::playlist, false}));

    // The settings window changes them: the desktop sees it at once.
    Preferences changed = model.preferences();
    changed.shuffle = true;
    changed.repeatMode = RepeatMode::one;
    changed.volume = 0.5F;
    model.setPreferences(changed);
    EXPECT_EQ(model.mediaKeys().settings(), (PlayerSettings{0.5, PlayerSettings::Loop::track, true}));

    // The desktop changes them: a change of the preferences like any other, made at once and saved.
    struct Case {
        PlayerSettings written;
        float volume;
        RepeatMode repeat;
        bool shuffle;
    };
    const Case cases[] = {
        {{0.75, PlayerSettings::Loop::track, true}, 0.75F, RepeatMode::one, true},
        {{0.75, PlayerSettings::Loop::none, true}, 0.75F, RepeatMode::off, true},
        {{0.75, PlayerSettings::Loop::playlist, false}, 0.75F, RepeatMode::all, false},
        {{0.0, PlayerSettings::Loop::playlist, false}, 0.0F, RepeatMode::all, false},
    };
    for (const Case& c : cases) {
        keys(model).changeSettings(c.written);
        EXPECT_EQ(model.preferences().volume, c.volume);
        EXPECT_EQ(model.preferences().repeatMode, c.repeat);
        EXPECT_EQ(model.preferences().shuffle, c.shuffle);
        EXPECT_EQ(model.mediaKeys().settings(), c.written) << "shown back as written";
    }
    EXPECT_EQ(model.preferences().appearance, stored.appearance) << "the other preferences stay";
    ASSERT_TRUE(waitFor([&] {
        model.waitForSaves();
        return readLibrary().preferences == model.preferences();
    })) << "saved like any other change";

    // Repeat and shuffle decide the next song: with repeat one, the next song is the same one.
    keys(model).changeSettings({0.5, PlayerSettings::Loop::track, false});
    model.play(a, shown(model).id);
    model.next(true);
    EXPECT_EQ(model.currentTrack()->id, a.id);
    EXPECT_TRUE(model.player().isPlaying());
}

}  // namespace
}  // namespace quorvel
