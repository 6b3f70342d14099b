// Removal of songs and deletion of collections: the selection that follows, the library written, and
// the question asked before the playing song goes.
#include "tests/model/ImportFixture.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Removes songs and deletes collections, then compares the model with the library read back from
// disk. The first group of tests has nothing playing, so requests act at once; the second plays x
// from collection C, where a request may first raise an alert. A scripted dialog takes the user's
// place: its shared record collects the alerts and gives an answer either when the test calls
// answer() or at once through immediateAnswer. The model acts on an answer in a later turn of the
// event loop, so tests wait for the prompt to close, a collection to go or another alert to come
// before they check the result.
class AppModelRemoval : public testing::ImportTest {
protected:
    // Turns row numbers into song ids. The rows are not checked against the size, so each must
    // exist in tracks.
    static UuidSet idsOf(const std::vector<Track>& tracks, std::initializer_list<std::size_t> rows) {
        UuidSet ids;
        for (std::size_t row : rows) ids.insert(tracks[row].id);
        return ids;
    }
};

TEST_F(AppModelRemoval, TheSelectionLandsOnTheRowOfTheFirstRemovedSong) {
    std::vector<Track> six;
    for (const char* name : {"r0", "r1", "r2", "r3", "r4", "r5"}) six.push_back(testing::makeTrack(name));
    struct Case {
        const char* name;
        std::initializer_list<std::size_t> removed;
        std::optional<std::string> selected;
    };
    // The new row is the index of the first removed one, held to the last row left. Without rows 3
    // and 4 the rest is r0, r1, r2, r5, and index 3 is r5. Without rows 4 and 5 index 4 lies past
    // the end, so the last row, r3, is taken. With no rows left nothing is selected.
    const Case cases[] = {
        {"rows 3 and 4", {3, 4}, "r5"},
        {"the last two rows", {4, 5}, "r3"},
        {"every row", {0, 1, 2, 3, 4, 5}, std::nullopt},
    };
    for (const Case& c : cases) {
        AppModel& model = startWith(six);
        model.setSelection(idsOf(six, c.removed), six[*c.removed.begin()].id);
        // With the file gone, whatever is read back below must have been written by the removal.
        fs::remove(home.libraryFile());

        model.removeSelectedTracks();
        EXPECT_EQ(model.selectedPlaylist()->tracks.size(), 6 - c.removed.size()) << c.name;
        if (c.selected) {
            ASSERT_TRUE(model.selectedTrackID()) << c.name;
            const auto visible = model.visibleTracks();
            // Stays empty if the primary id belongs to no visible row, so a selection left on a
            // removed song fails the comparison.
            std::string primary;
            for (const Track& track : visible) {
                if (track.id == *model.selectedTrackID()) primary = track.title;
            }
            EXPECT_EQ(primary, *c.selected) << c.name;
            EXPECT_EQ(model.selectedTrackIDs(), UuidSet{*model.selectedTrackID()}) << c.name;
        } else {
            EXPECT_FALSE(model.selectedTrackID()) << c.name;
            EXPECT_TRUE(model.selectedTrackIDs().empty()) << c.name;
        }
        EXPECT_EQ(savedLibrary(model).playlists[0].tracks.size(), 6 - c.removed.size())
            << c.name << ": written at once";
    }
}

TEST_F(AppModelRemoval, RemovingFromACollectionNotShownKeepsTheSelectionAndWritesAtOnce) {
    const std::vector<Track> shownSongs = {testing::makeTrack("a"), testing::makeTrack("b")};
    const std::vector<Track> other = {testing::makeTrack("c"), testing::makeTrack("d")};
    LibraryState state;
    state.playlists = {playlistWith("X", shownSongs), playlistWith("Y", other)};
    state.selectedID = state.playlists[0].id;
    writeLibrary(state);
    AppModel& model = startModel();
    model.setSelection({shownSongs[1].id}, shownSongs[1].id);
    fs::remove(home.libraryFile());

    // The random id names no song and is passed over; it does not keep c from being removed.
    model.removeTracks({other[0].id, QUuid::createUuid()}, state.playlists[1].id);
    EXPECT_EQ(titles(*find(model, state.playlists[1].id)), Strings{"d"});
    EXPECT_EQ(model.selectedTrackIDs(), UuidSet{shownSongs[1].id});
    EXPECT_EQ(savedLibrary(model).playlists[1].tracks.size(), 1u);

    // An empty set of songs and an unknown collection are both requests for nothing, even though
    // the second names a real song.
    model.removeTracks({}, state.playlists[0].id);
    model.removeTracks({shownSongs[0].id}, QUuid::createUuid());
    EXPECT_EQ(find(model, state.playlists[0].id)->tracks.size(), 2u) << "nothing names anything";
}

TEST_F(AppModelRemoval, DeletingTheLastCollectionLeavesAnEmptyDefaultOneSelected) {
    LibraryState state;
    state.playlists = {playlistWith("X", {testing::makeTrack("a")}), playlistWith("Y", {})};
    state.selectedID = state.playlists[1].id;
    writeLibrary(state);
    AppModel& model = startModel();

    // Y is the shown collection, so deleting X must not move the selection.
    model.deletePlaylist(state.playlists[0].id);
    ASSERT_EQ(model.playlists().size(), 1u);
    EXPECT_EQ(model.selectedID(), state.playlists[1].id) << "the shown collection stays shown";

    // The list is never left empty: the last collection gives way to a new one with the default
    // name, which becomes the shown one.
    model.deletePlaylist(state.playlists[1].id);
    ASSERT_EQ(model.playlists().size(), 1u);
    EXPECT_EQ(model.playlists()[0].name, "Моя музыка");
    EXPECT_TRUE(model.playlists()[0].tracks.empty());
    EXPECT_EQ(model.selectedID(), model.playlists()[0].id);
    ASSERT_TRUE(waitFor([&] {
        const LibraryState saved = savedLibrary(model);
        return saved.playlists.size() == 1 && saved.playlists[0].name == "Моя музыка";
    }));
}

// Fixture for removals during playback. A test calls startPlayingX first; until then the songs and
// ids are blank and the dialog record is null.
class AppModelRemovalWhilePlaying : public testing::ImportTest {
protected:
    // Collection C (shown) with x, y, z and collection D holding x too; x plays from C.
    AppModel& startPlayingX() {
        // The songs last 20 s so that x does not reach its end while a test is still checking.
        x = songFile("x", 20);
        y = songFile("y", 20);
        z = songFile("z", 20);
        LibraryState state;
        state.playlists = {playlistWith("C", {x, y, z}), playlistWith("D", {x})};
        state.selectedID = state.playlists[0].id;
        writeLibrary(state);
        c = state.playlists[0].id;
        d = state.playlists[1].id;
        AppModel& model = startModel();
        // Installed before any removal is asked for: without dialogs a request that needs a
        // question is not carried out.
        dialogs = testing::ScriptedDialogs::installOn(model);
        model.play(x, c);
        // A fatal ASSERT returns without a value, which a function returning a reference cannot
        // do, so this check is an EXPECT.
        EXPECT_TRUE(model.player().isPlaying());
        return model;
    }

    Track x, y, z;
    QUuid c, d;
    std::shared_ptr<testing::ScriptedDialogs::Record> dialogs;
};

TEST_F(AppModelRemovalWhilePlaying, AsksOnlyWhenThePlayingSongOfThatCollectionWouldGo) {
    AppModel& model = startPlayingX();

    model.removeTracks({y.id}, c);
    EXPECT_EQ(titles(*find(model, c)), (Strings{"x", "z"})) << "another song of C goes without asking";
    // The same song plays, but from C. The question depends on both the song and the collection it
    // plays from.
    model.removeTracks({x.id}, d);
    EXPECT_TRUE(find(model, d)->tracks.empty()) << "x from another collection goes without asking";
    EXPECT_TRUE(dialogs->alerts.empty());
    EXPECT_TRUE(model.player().isPlaying());

    model.removeTracks({x.id}, c);
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    const RemovalAlert& alert = dialogs->alerts[0];
    EXPECT_EQ(alert.message, "Удалить воспроизводимую композицию из плейлиста?");
    EXPECT_EQ(
        alert.informativeText,
        "Сейчас играет «x». Воспроизведение будет остановлено. Исходные аудиофайлы останутся на диске.");
    EXPECT_EQ(alert.cancelButton, "Отмена");
    EXPECT_EQ(alert.confirmButton, "Удалить и остановить");
    EXPECT_TRUE(model.deletionPromptOpen());
    EXPECT_EQ(titles(*find(model, c)), (Strings{"x", "z"})) << "nothing goes before the answer";

    // Neither request would raise a question of its own, since z is not playing and D is not the
    // source, yet both are dropped while the prompt is open.
    model.removeTracks({z.id}, c);
    model.deletePlaylist(d);
    EXPECT_EQ(dialogs->alerts.size(), 1u) << "requests while the alert is up are dropped";
    EXPECT_EQ(titles(*find(model, c)), (Strings{"x", "z"}));
    EXPECT_NE(find(model, d), nullptr);
}

TEST_F(AppModelRemovalWhilePlaying, ConfirmingRemovesAndStopsInALaterTurn) {
    AppModel& model = startPlayingX();
    // A second song beside the playing one adds the last sentence to the alert's text.
    model.setSelection({x.id, z.id}, x.id);
    model.removeSelectedTracks();
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_EQ(dialogs->alerts[0].informativeText,
              "Сейчас играет «x». Воспроизведение будет остановлено. Исходные аудиофайлы останутся на диске."
              " Также будут убраны остальные выбранные композиции.");

    // Only hands over the answer; the songs are still there and the prompt still counts as open
    // when this returns.
    dialogs->answer(RemovalAnswer::removeAndStop);
    EXPECT_EQ(find(model, c)->tracks.size(), 3u) << "the answer acts in a later turn";
    EXPECT_TRUE(model.deletionPromptOpen());
    ASSERT_TRUE(waitFor([&] { return !model.deletionPromptOpen(); }));
    EXPECT_EQ(titles(*find(model, c)), Strings{"y"});
    EXPECT_FALSE(model.currentTrack());
    EXPECT_FALSE(model.playbackPlaylistID());
    EXPECT_FALSE(model.player().isPlaying());
    EXPECT_FALSE(model.analyses().hasCurrentSession());
    EXPECT_EQ(dialogs->alerts.size(), 1u) << "the approved song is not asked about again";
    // The removed rows were 0 and 2, so the selection lands on row 0, which is now y.
    EXPECT_EQ(model.selectedTrackIDs(), UuidSet{y.id});
}

TEST_F(AppModelRemovalWhilePlaying, CancellingKeepsEverythingEvenWhenAnsweredAtOnce) {
    AppModel& model = startPlayingX();
    // The answer now comes while the alert is being shown, before removeTracks has returned.
    dialogs->immediateAnswer = RemovalAnswer::cancel;
    model.removeTracks({x.id, y.id}, c);
    EXPECT_TRUE(model.deletionPromptOpen()) << "an application-modal answer still acts later";
    ASSERT_TRUE(waitFor([&] { return !model.deletionPromptOpen(); }));
    // Cancelling drops the whole request: y stays too, although it could have gone without a
    // question.
    EXPECT_EQ(titles(*find(model, c)), (Strings{"x", "y", "z"}));
    EXPECT_TRUE(model.player().isPlaying());
    EXPECT_EQ(model.currentTrack()->id, x.id);

    dialogs->immediateAnswer = RemovalAnswer::removeAndStop;
    model.deletePlaylist(c);
    // The record keeps the cancelled alert, so the one for the collection is the second.
    ASSERT_EQ(dialogs->alerts.size(), 2u);
    EXPECT_EQ(dialogs->alerts[1].message, "Удалить коллекцию с воспроизводимой композицией?");
    ASSERT_TRUE(waitFor([&] { return find(model, c) == nullptr; }));
    EXPECT_FALSE(model.currentTrack());
    EXPECT_FALSE(model.player().isPlaying());
    EXPECT_EQ(model.selectedID(), d) << "the first collection left is shown";
}

TEST_F(AppModelRemovalWhilePlaying, AnApprovalCoversOnlyTheSongThatWasPlaying) {
    AppModel& model = startPlayingX();
    model.removeTracks({x.id, y.id}, c);
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    // Before the user answers, y starts playing from C.
    model.play(y, c);
    // The approval was given for x. By now y plays and is also in the request, so it needs a
    // question of its own.
    dialogs->answer(RemovalAnswer::removeAndStop);
    ASSERT_TRUE(waitFor([&] { return dialogs->alerts.size() == 2; })) << "asked again about y";
    EXPECT_EQ(dialogs->alerts[1].informativeText.rfind("Сейчас играет «y».", 0), 0u);
    // Even the approved x stays until the second question is answered; the request is not carried
    // out in part.
    EXPECT_EQ(find(model, c)->tracks.size(), 3u);
}

TEST_F(AppModelRemovalWhilePlaying, PausedPlaybackIsClearedWithoutAsking) {
    AppModel& model = startPlayingX();
    model.togglePlay();
    ASSERT_TRUE(waitFor([&] { return !model.player().isPlaying(); }));

    // A paused song is still the current one, so its removal must also clear playback, but there
    // is no sound to interrupt and so no question.
    model.removeTracks({x.id}, c);
    EXPECT_TRUE(dialogs->alerts.empty());
    EXPECT_EQ(titles(*find(model, c)), (Strings{"y", "z"}));
    EXPECT_FALSE(model.currentTrack());

    // x is gone from C, so y takes its place for the same check on deleting the whole collection.
    model.play(y, c);
    model.togglePlay();
    ASSERT_TRUE(waitFor([&] { return !model.player().isPlaying(); }));
    model.deletePlaylist(c);
    EXPECT_TRUE(dialogs->alerts.empty());
    EXPECT_EQ(find(model, c), nullptr);
    EXPECT_FALSE(model.currentTrack());
    EXPECT_FALSE(model.playbackPlaylistID());
}

TEST_F(AppModelRemovalWhilePlaying, WithoutDialogsThePlayingSongStays) {
    AppModel& model = startPlayingX();
    // With nobody to ask, a request that would stop the playing song is refused instead of being
    // carried out unasked.
    model.setDialogs(nullptr);
    model.removeTracks({x.id}, c);
    model.deletePlaylist(c);
    // Gives posted work a chance to run, so that a removal put off to a later turn would show in
    // the checks.
    settle();
    EXPECT_EQ(titles(*find(model, c)), (Strings{"x", "y", "z"}));
    EXPECT_TRUE(model.player().isPlaying());
    // A prompt left open here would make the model drop later removals.
    EXPECT_FALSE(model.deletionPromptOpen());
}

}  // namespace
}  // namespace quorvel
