// Which song plays: starting a song, play and pause, next and previous, clearing, on real song
// files played through silent real-time outputs.
#include <fstream>

#include "tests/model/PlaybackFixture.hpp"

namespace quorvel {
namespace {

// Starts, pauses, steps through and clears songs, then reads the outcome from the model, its
// player and its analyses. The generation number of the analyses tells a new start from none: a
// test notes it before a step and compares it afterwards, since the current song alone cannot show
// whether the same song was started again. The current song and the selection change within the
// call and are checked right after it, while sounding, stored analysis records and the failure to
// open a file come later and are awaited with waitFor. Where an exact position matters, the song
// is paused before it is moved.
class AppModelPlayback : public testing::PlaybackTest {};

TEST_F(AppModelPlayback, PlayMakesTheSongCurrentInQueuePlayerAndModel) {
    const Track a = songFile("a", 5);
    const Track b = songFile("b", 5);
    AppModel& model = startWith({a, b});
    // The background analysis has stored b's record: its waveform shows at once.
    ASSERT_TRUE(waitFor([&] { return model.analyses().records().contains(b.id); }));
    const QUuid collection = shown(model).id;

    model.play(shown(model).tracks[1], collection);
    ASSERT_TRUE(model.currentTrack());
    EXPECT_EQ(model.currentTrack()->id, b.id);
    EXPECT_EQ(model.playbackPlaylistID(), collection);
    EXPECT_TRUE(model.player().isPlaying());
    EXPECT_DOUBLE_EQ(model.player().duration(), 5.0);
    EXPECT_TRUE(model.analyses().hasCurrentSession());
    EXPECT_TRUE(model.analyses().enabled());
    // The selection shrinks to the started song here; a song started inside a selected group keeps
    // the group, as a later test shows.
    EXPECT_EQ(model.selectedTrackIDs(), UuidSet{b.id});
    EXPECT_EQ(model.selectedTrackID(), b.id);
    // at() throws for a missing record, so this relies on the wait for b's record before the
    // start.
    EXPECT_EQ(model.waveform(), model.analyses().records().at(b.id).rms);
    EXPECT_EQ(model.waveform().size(), 2400u);
    EXPECT_EQ(model.waveformPeaks(), model.analyses().records().at(b.id).peaks);
    // isPlaying() reports only the state; a position that moves past 0.1 s shows that playback
    // really advances.
    EXPECT_TRUE(waitFor([&] { return model.player().position() > 0.1; })) << "the song sounds";
}

TEST_F(AppModelPlayback, PlayOfASongOrCollectionThatDoesNotExistChangesNothing) {
    const Track a = songFile("a", 2);
    AppModel& model = startWith({a});
    const QUuid collection = shown(model).id;
    const std::int64_t generation = model.analyses().generation();

    // The file exists and could be played; what is missing is its place in the collection.
    model.play(songFile("stranger", 2), collection);
    // The opposite case: a song of the library, asked for from a collection whose fresh id matches
    // none.
    model.play(shown(model).tracks[0], QUuid::createUuid());
    EXPECT_FALSE(model.currentTrack());
    EXPECT_FALSE(model.player().isPlaying());
    EXPECT_EQ(model.analyses().generation(), generation) << "the queue was not asked";
}

TEST_F(AppModelPlayback, PlayKeepsTheSelectionOfAnotherCollectionAndAGroupItStartsIn) {
    const Track a = songFile("a", 3);
    const Track b = songFile("b", 3);
    const Track c = songFile("c", 3);
    LibraryState state;
    // Two collections are needed, one shown and one not, so the library is written by hand instead
    // of through startWith.
    state.playlists = {playlistWith("Сет", {a, b}), playlistWith("Другой", {c})};
    state.selectedID = state.playlists[0].id;
    writeLibrary(state);
    AppModel& model = startModel();

    model.setSelection({a.id, b.id}, a.id);
    // b already belongs to the selected group, so the group stays and the primary row moves from a
    // to b.
    model.play(b, state.playlists[0].id);
    EXPECT_EQ(model.selectedTrackIDs(), (UuidSet{a.id, b.id})) << "only the primary row moves";
    EXPECT_EQ(model.selectedTrackID(), b.id);

    model.play(c, state.playlists[1].id);
    EXPECT_EQ(model.currentTrack()->id, c.id);
    EXPECT_EQ(model.selectedTrackIDs(), (UuidSet{a.id, b.id}))
        << "a collection not shown leaves the rows alone";
    // Still b from the start before: c has no row in the shown collection that could become
    // primary.
    EXPECT_EQ(model.selectedTrackID(), b.id);
}

TEST_F(AppModelPlayback, ASongThatCannotBeOpenedClearsPlaybackAndSaysWhy) {
    const Track a = songFile("a", 3);
    const Track gone = songFile("gone", 3);
    AppModel& model = startWith({a, gone});
    const QUuid collection = shown(model).id;
    // A song plays first, so the checks below see playback being cleared and not merely never
    // begun.
    model.play(a, collection);
    // Removed only after the model has started, so the library still lists the song when it is
    // asked for.
    std::filesystem::remove(gone.fallbackPath);

    model.play(gone, collection);
    EXPECT_FALSE(model.currentTrack());
    EXPECT_FALSE(model.playbackPlaylistID());
    EXPECT_FALSE(model.analyses().hasCurrentSession());
    EXPECT_FALSE(model.player().isPlaying());
    EXPECT_TRUE(model.waveform().empty());
    ASSERT_TRUE(model.errorMessage());
    // rfind with position 0 returns 0 only for a prefix, so the message may go on after this text.
    EXPECT_EQ(model.errorMessage()->rfind("Воспроизведение «gone» · Файл «gone» недоступен.", 0), 0u)
        << *model.errorMessage();
    EXPECT_EQ(model.playlists()[0].tracks.size(), 2u) << "the library is unchanged";
}

// A file that is there but turns out no song, or a song without frames: the player opens it off
// the main thread, so the start fails a moment after play() returned, as one whose file is gone
// fails at once: playback cleared, the reason shown under the start's stage.
TEST_F(AppModelPlayback, ASongThatTurnsOutUnplayableClearsPlaybackAndSaysWhy) {
    const Track a = songFile("a", 3);
    Track text = songFile("text", 3);
    Track silent = songFile("silent", 3);
    AppModel& model = startWith({a, text, silent});
    const QUuid collection = shown(model).id;
    { std::ofstream(text.fallbackPath, std::ios::trunc) << "these are not samples\n"; }
    // Replaces the song with a valid WAV file of 0 frames: it opens as audio but has nothing to
    // play.
    testing::writeSound(silent.fallbackPath, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0,
                        testing::noise(1, 0.3f));
    const std::pair<const Track&, std::string> cases[] = {
        {text, "Воспроизведение «text» · Файл не является аудиофайлом"},
        {silent, "Воспроизведение «silent» · Исходный аудиофайл пуст."}};
    for (const auto& [song, expected] : cases) {
        // Each round starts from a playing song, because the failed start of the round before has
        // cleared playback.
        model.play(a, collection);
        ASSERT_TRUE(waitFor([&] { return model.player().isPlaying(); }));
        // A message left from the text file would end the wait of the second round at once, before
        // the silent file had failed.
        model.setErrorMessage(std::nullopt);

        model.play(song, collection);
        ASSERT_TRUE(waitFor([&] { return model.errorMessage().has_value(); }, std::chrono::seconds(10)))
            << song.title;
        EXPECT_EQ(model.errorMessage()->rfind(expected, 0), 0u) << *model.errorMessage();
        EXPECT_FALSE(model.currentTrack()) << song.title;
        EXPECT_FALSE(model.playbackPlaylistID()) << song.title;
        EXPECT_FALSE(model.analyses().hasCurrentSession()) << song.title;
        EXPECT_FALSE(model.player().isPlaying()) << song.title;
        EXPECT_TRUE(model.waveform().empty()) << song.title;
    }
    EXPECT_EQ(model.playlists()[0].tracks.size(), 3u) << "the library is unchanged";
}

TEST_F(AppModelPlayback, PreviousRestartsAfterThreeSecondsElseGoesBack) {
    const Track a = songFile("a", 8);
    const Track b = songFile("b", 8);
    AppModel& model = startWith({a, b});
    const QUuid collection = shown(model).id;
    struct Case {
        const char* what;
        const Track& playing;
        double position;
        QUuid expected;
        double expectedPosition;
    };
    // The limit itself still goes back: 3.0 s into b leads to a, while 3.1 s restarts b. The first
    // song has none before it, so at 1.0 s it returns to its own start.
    const Case cases[] = {
        {"exactly 3.0 s into the second song", b, 3.0, a.id, 0.0},
        {"3.1 s into the second song", b, 3.1, b.id, 0.0},
        {"the first song", a, 1.0, a.id, 0.0},
    };
    for (const Case& c : cases) {
        model.play(c.playing, collection);
        model.togglePlay();  // paused, so the position stays where the test puts it
        model.player().seek(c.position);
        // The position must be exact, since a slight drift past 3.0 s would turn the first case
        // into a restart.
        ASSERT_DOUBLE_EQ(model.player().position(), c.position);
        model.previous();
        EXPECT_EQ(model.currentTrack()->id, c.expected) << c.what;
        EXPECT_DOUBLE_EQ(model.player().position(), c.expectedPosition) << c.what;
    }
}

TEST_F(AppModelPlayback, NextFollowsRepeatAndAutoStop) {
    const Track a = songFile("a", 3);
    const Track b = songFile("b", 3);
    AppModel& model = startWith({a, b});
    const QUuid collection = shown(model).id;

    model.play(b, collection);
    // The argument tells a natural end (true) from a request (false); only a natural end obeys
    // auto-stop.
    model.next(false);
    EXPECT_EQ(model.currentTrack()->id, b.id) << "repeat off: nothing after the last song";

    // setPreferences takes the whole set, so a copy of the current one is changed and the other
    // values stay.
    Preferences all = model.preferences();
    all.repeatMode = RepeatMode::all;
    model.setPreferences(all);
    model.next(false);
    EXPECT_EQ(model.currentTrack()->id, a.id) << "repeat all: the first song";
    EXPECT_TRUE(model.player().isPlaying());

    // Copied after repeat was set to all, so a next song does exist after a and only auto-stop can
    // hold it back.
    Preferences autoStop = model.preferences();
    autoStop.autoStop = true;
    model.setPreferences(autoStop);
    const std::int64_t generation = model.analyses().generation();
    model.next(true);
    EXPECT_EQ(model.currentTrack()->id, a.id) << "auto-stop: nothing starts at a natural end";
    // The current song would also be a after a restart of a; the unchanged generation rules that
    // out.
    EXPECT_EQ(model.analyses().generation(), generation);
    model.next(false);
    EXPECT_EQ(model.currentTrack()->id, b.id) << "auto-stop does not stop a request";
}

TEST_F(AppModelPlayback, TogglePlayStartsPausesResumesAndRestartsAnEndedSong) {
    const Track a = songFile("a", 1);
    const Track b = songFile("b", 3);
    AppModel& model = startWith({a, b});

    // Nothing current and no song selected yet: the shown collection's first song.
    model.setSelection({}, std::nullopt);
    model.togglePlay();
    ASSERT_TRUE(model.currentTrack());
    EXPECT_EQ(model.currentTrack()->id, a.id);
    // Playback is cleared so that the next toggle chooses a song again instead of pausing a.
    model.clearPlayback();
    // Nothing current: the selected song.
    model.setSelection({b.id}, b.id);
    model.togglePlay();
    EXPECT_EQ(model.currentTrack()->id, b.id);
    EXPECT_TRUE(model.player().isPlaying());

    // The song must be well past its start, or a resume that began again from 0 could not be told
    // from a proper one.
    ASSERT_TRUE(waitFor([&] { return model.player().position() > 0.2; }));
    model.togglePlay();
    EXPECT_FALSE(model.player().isPlaying());
    const double pausedAt = model.player().position();
    EXPECT_GT(pausedAt, 0.2);
    const std::int64_t generation = model.analyses().generation();
    model.togglePlay();
    EXPECT_TRUE(model.player().isPlaying());
    EXPECT_EQ(model.analyses().generation(), generation) << "a resume is no new start";
    // Not an exact comparison, because the resumed song may already have moved on.
    EXPECT_GE(model.player().position(), pausedAt);

    // The paused song at its end starts afresh through play().
    model.togglePlay();
    // Puts the paused song at its end without waiting for its 3 s to play out; false keeps it from
    // sounding.
    model.player().restart(model.player().duration(), false);
    model.togglePlay();
    // The count was taken before the resume, so exactly one more means that the resume added none
    // and this toggle added one.
    EXPECT_EQ(model.analyses().generation(), generation + 1);
    EXPECT_TRUE(model.player().isPlaying());
    EXPECT_DOUBLE_EQ(model.player().position(), 0.0);
}

TEST_F(AppModelPlayback, ClearPlaybackForgetsTheSongEverywhere) {
    const Track a = songFile("a", 3);
    AppModel& model = startWith({a});
    // Without a stored record the waveform could be empty from the beginning, and its emptiness
    // after the clearing would prove nothing.
    ASSERT_TRUE(waitFor([&] { return model.analyses().records().contains(a.id); }));
    model.play(a, shown(model).id);
    ASSERT_FALSE(model.waveform().empty());

    model.clearPlayback();
    EXPECT_FALSE(model.currentTrack());
    EXPECT_FALSE(model.playbackPlaylistID());
    EXPECT_TRUE(model.waveform().empty());
    EXPECT_TRUE(model.waveformPeaks().empty());
    EXPECT_FALSE(model.analyses().hasCurrentSession());
    EXPECT_FALSE(model.analyses().enabled());
    EXPECT_FALSE(model.player().isPlaying());
    // The player gives up the song as well: its duration falls from 3 s to 0, which a mere pause
    // would not do.
    EXPECT_DOUBLE_EQ(model.player().duration(), 0.0);
}

}  // namespace
}  // namespace quorvel
