/*
 * Checks which songs a search leaves visible, which of them are selected, which one is primary,
 * and how moving between collections changes all three. The fixture fills the shared model with
 * three collections, and its helpers read that model afresh on each call. setSelectedID merely
 * names the shown collection in these tests, while select also clears the search and brings back
 * the rows last selected there. Removing songs while another collection is shown exercises the
 * fallbacks for remembered rows that no longer exist.
 */
#include "tests/model/ModelFixture.hpp"

namespace quorvel {
namespace {

using testing::makeTrack;
using testing::ModelTest;

// Collections A (songs P, Q, R), B (song S) and Empty; A is shown.
class AppModelSelection : public ModelTest {
protected:
    void SetUp() override {
        AppModel& model = startModel();
        model.setPlaylists({playlistWith("A", {makeTrack("P"), makeTrack("Q"), makeTrack("R")}),
                            playlistWith("B", {makeTrack("S")}), playlistWith("Empty", {})});
        model.setSelectedID(a().id);
    }

    AppModel& model() { return AppModel::shared(); }
    // This and the next two go by position, not by name: after a test replaces the playlists, a()
    // is whatever comes first, and an index past the new list is out of range. The references
    // point into the model's list, so copy an id before changing the list.
    const Playlist& a() { return model().playlists()[0]; }
    const Playlist& b() { return model().playlists()[1]; }
    const Playlist& empty() { return model().playlists()[2]; }
    // Returns a copy, so the id can still be compared after its song has been removed.
    QUuid songOfA(std::size_t index) { return a().tracks[index].id; }

    std::vector<std::string> visibleTitles() {
        std::vector<std::string> titles;
        for (const Track& track : model().visibleTracks()) titles.push_back(track.title);
        return titles;
    }

    // Edits the first collection directly, without touching the selection. Called while B is
    // shown, it leaves A's remembered rows naming a song that is gone.
    void removeFromA(const QUuid& id) {
        model().updatePlaylists([&](std::vector<Playlist>& playlists) {
            std::erase_if(playlists[0].tracks, [&](const Track& t) { return t.id == id; });
        });
    }
};

TEST_F(AppModelSelection, VisibleTracksSearchIgnoresCaseIncludingCyrillic) {
    // The search runs over title, space and artist as one text: "лка ки" is found inside "Ёлка
    // Кино", and "r so" inside "Other someone". " ёлка" finds nothing because no space comes
    // before the title.
    model().setPlaylists(
        {playlistWith("A", {makeTrack("Ёлка", "Кино"), makeTrack("песня", "ДДТ"),
                            makeTrack("Other", "someone"), makeTrack("ПЕСНЯ о тревожной")})});
    model().setSelectedID(a().id);
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"", {"Ёлка", "песня", "Other", "ПЕСНЯ о тревожной"}},
        {"ёлка", {"Ёлка"}},
        {"ЁЛКА", {"Ёлка"}},
        {"ПЕСНЯ", {"песня", "ПЕСНЯ о тревожной"}},
        {"песня", {"песня", "ПЕСНЯ о тревожной"}},
        {"ддт", {"песня"}},
        // The joining space always matches, and a search may span title and artist.
        {" ", {"Ёлка", "песня", "Other", "ПЕСНЯ о тревожной"}},
        {"лка ки", {"Ёлка"}},
        {"r so", {"Other"}},
        // The search text is not trimmed.
        {" ёлка", {}},
        {"nothing", {}},
    };
    for (const auto& [search, expected] : cases) {
        model().setSearch(search);
        EXPECT_EQ(visibleTitles(), expected) << "search: " << search;
    }
    model().setSelectedID(QUuid::createUuid());
    // The last case left a search that matches nothing. Clearing it makes the unknown collection
    // the sole reason for an empty list.
    model().setSearch("");
    EXPECT_TRUE(model().visibleTracks().empty());
    EXPECT_EQ(model().selectedPlaylist(), nullptr);
}

// The search "ёлка" has four code points and the stored title five, so a plain comparison would
// miss it. The expected titles keep their decomposed spelling: matching must not rewrite what is
// stored. Marks still count, which is why "елка" finds nothing.
TEST_F(AppModelSelection, SearchMatchesComposedAndDecomposedLettersAlike) {
    // File names from some systems spell "ё" and "й" as a letter plus a combining mark.
    const std::string decomposedYo = "\u0415\u0308\u043B\u043A\u0430";  // Е + diaeresis, "лка"
    const std::string decomposedShort = "\u043C\u043E\u0438\u0306";     // "мои" + breve
    model().setPlaylists({playlistWith("A", {makeTrack(decomposedYo, "Кино"), makeTrack("Мой", "ДДТ"),
                                             makeTrack(decomposedShort, "someone")})});
    model().setSelectedID(a().id);
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"ёлка", {decomposedYo}},
        {"ЁЛКА", {decomposedYo}},
        {"\u0435\u0308", {decomposedYo}},  // a decomposed search finds it too
        {"мой", {"Мой", decomposedShort}},
        {"мой s", {decomposedShort}},  // across the joining space
        // A letter without its mark is another letter.
        {"елка", {}},
    };
    for (const auto& [search, expected] : cases) {
        model().setSearch(search);
        EXPECT_EQ(visibleTitles(), expected) << "search: " << search;
    }
}

TEST_F(AppModelSelection, SelectedPlaylistFollowsSelectedID) {
    EXPECT_EQ(model().selectedPlaylist()->id, a().id);
    model().setSelectedID(b().id);
    EXPECT_EQ(model().selectedPlaylist()->name, "B");
    model().setSelectedID(std::nullopt);
    EXPECT_EQ(model().selectedPlaylist(), nullptr);
}

TEST_F(AppModelSelection, SetSelectionKeepsVisibleSongsAndFindsAPrimary) {
    const QUuid p = songOfA(0), q = songOfA(1), r = songOfA(2);
    model().setSelection({p, r, songOfA(1)}, r);
    EXPECT_EQ(model().selectedTrackIDs(), (UuidSet{p, q, r}));
    EXPECT_EQ(model().selectedTrackID(), r);

    // A primary outside the set: the first selected row in table order.
    model().setSelection({r, q}, p);
    // Song q is in row 1 and r in row 2, so q becomes primary although r is listed first and the
    // requested p is visible.
    EXPECT_EQ(model().selectedTrackID(), q);
    model().setSelection({r, q}, std::nullopt);
    EXPECT_EQ(model().selectedTrackID(), q);

    // Songs hidden by the search, or of another collection, are dropped.
    model().setSearch("R");
    // Under this search p is hidden, and the song of B is not in the shown collection. Only r
    // survives, and it also takes over as primary from the dropped p.
    model().setSelection({p, r, b().tracks[0].id}, p);
    EXPECT_EQ(model().selectedTrackIDs(), UuidSet{r});
    EXPECT_EQ(model().selectedTrackID(), r);
    // When nothing survives the filter, the selection becomes empty; the earlier r is not kept.
    model().setSelection({p}, p);
    EXPECT_TRUE(model().selectedTrackIDs().empty());
    EXPECT_EQ(model().selectedTrackID(), std::nullopt);
}

TEST_F(AppModelSelection, SelectRestoresTheRowsOfEachCollection) {
    const QUuid p = songOfA(0), q = songOfA(1), r = songOfA(2);

    // Never selected before: the first song alone.
    model().select(b().id);
    EXPECT_EQ(model().selectedTrackIDs(), UuidSet{b().tracks[0].id});
    EXPECT_EQ(model().selectedTrackID(), b().tracks[0].id);

    model().select(a().id);
    // Making q primary, not the first row, shows that the primary is remembered along with the
    // set; a fallback would give p.
    model().setSelection({p, q}, q);
    model().select(b().id);
    model().select(a().id);
    EXPECT_EQ(model().selectedTrackIDs(), (UuidSet{p, q}));
    EXPECT_EQ(model().selectedTrackID(), q);

    // The remembered primary is gone: the group's first row wins.
    model().select(b().id);
    // B is shown at this point, so the removal affects A's remembered group {p, q} and not a live
    // selection. Coming back leaves {p}.
    removeFromA(q);
    model().select(a().id);
    EXPECT_EQ(model().selectedTrackIDs(), UuidSet{p});
    EXPECT_EQ(model().selectedTrackID(), p);

    // The whole group is gone: the first song alone.
    model().select(b().id);
    // Now the remembered group has no song left in A, and r is the first of what remains.
    removeFromA(p);
    model().select(a().id);
    EXPECT_EQ(model().selectedTrackIDs(), UuidSet{r});
    EXPECT_EQ(model().selectedTrackID(), r);

    model().select(empty().id);
    EXPECT_TRUE(model().selectedTrackIDs().empty());
    EXPECT_EQ(model().selectedTrackID(), std::nullopt);
}

TEST_F(AppModelSelection, SelectClearsTheSearchAndIgnoresUnknownIds) {
    model().setSearch("Q");
    // A is already the shown collection, yet selecting it again still clears the search.
    model().select(a().id);
    EXPECT_EQ(model().search(), "");
    EXPECT_EQ(model().selectedTrackID(), songOfA(0));

    model().setSearch("Q");
    // An id that no collection has must leave everything alone, including the search that a
    // successful select would clear.
    model().select(QUuid::createUuid());
    EXPECT_EQ(model().search(), "Q");
    EXPECT_EQ(model().selectedID(), a().id);
}

TEST_F(AppModelSelection, SelectIsWrittenWithTheDeferredSave) {
    // The file has to exist and name A before the change, so that the read right after select can
    // show that nothing was written at once.
    model().saveNow();
    model().waitForSaves();
    model().select(b().id);
    EXPECT_EQ(readLibrary().selectedID, a().id);
    ASSERT_TRUE(async::runEventLoopUntil([&] { return readLibrary().selectedID == b().id; }));
}

// With A, B and Empty at 0, 1 and 2, a step is added to the index and wrapped into 0 to 2: -1 from
// A gives 2, +7 from B gives 8 mod 3 = 2, and -8 from Empty gives -6, which wraps to 0. The %
// operator in C++ keeps the sign, so negative steps need care.
TEST_F(AppModelSelection, AdjacentCollectionsWrapAround) {
    model().selectAdjacentCollection(-1);
    EXPECT_EQ(model().selectedID(), empty().id);
    model().selectAdjacentCollection(+1);
    EXPECT_EQ(model().selectedID(), a().id);
    model().selectAdjacentCollection(+1);
    EXPECT_EQ(model().selectedID(), b().id);
    model().selectAdjacentCollection(+7);  // 7 mod 3 = 1
    EXPECT_EQ(model().selectedID(), empty().id);
    model().selectAdjacentCollection(-8);
    EXPECT_EQ(model().selectedID(), a().id);
    // No selected collection counts as the first.
    model().setSelectedID(std::nullopt);
    model().selectAdjacentCollection(+1);
    EXPECT_EQ(model().selectedID(), b().id);
}

TEST_F(AppModelSelection, AdjacentWithOneCollectionClearsTheSearchAndKeepsTheSelection) {
    model().setPlaylists({playlistWith("Only", {makeTrack("x"), makeTrack("y")})});
    model().select(a().id);
    // The second song is chosen because a fallback to the first song would otherwise go unnoticed.
    model().setSelection({songOfA(1)}, songOfA(1));
    model().setSearch("y");
    model().selectAdjacentCollection(-1);
    EXPECT_EQ(model().selectedID(), a().id);
    EXPECT_EQ(model().search(), "");
    EXPECT_EQ(model().selectedTrackIDs(), UuidSet{songOfA(1)});
    EXPECT_EQ(model().selectedTrackID(), songOfA(1));

    // Copied as a value, since a() has no element to refer to once the list is empty.
    const QUuid only = a().id;
    model().setPlaylists({});
    // With no collections there is no count to wrap by. The call must leave selectedID as it was,
    // even though it names a collection that is gone.
    model().selectAdjacentCollection(1);
    EXPECT_EQ(model().selectedID(), only);  // nothing to select
}

}  // namespace
}  // namespace quorvel
