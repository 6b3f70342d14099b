/*
 * Checks what happens to a model's list of collections when it is edited: adding, renaming,
 * reordering and colouring songs. Each test starts a model, usually gives it known collections
 * with setPlaylists, makes one or more edits and reads the list back by position, because ids are
 * made anew in each run. The colouring tests also look at the library file on disk, where the
 * difference between a save made at once and a deferred one can be seen.
 */
#include "tests/model/ModelFixture.hpp"

namespace quorvel {
namespace {

using testing::makeTrack;
using testing::ModelTest;

using AppModelEditing = ModelTest;

std::vector<std::string> names(const AppModel& model) {
    std::vector<std::string> result;
    for (const Playlist& playlist : model.playlists()) result.push_back(playlist.name);
    return result;
}

std::vector<QUuid> ids(const AppModel& model) {
    std::vector<QUuid> result;
    for (const Playlist& playlist : model.playlists()) result.push_back(playlist.id);
    return result;
}

// A name counts as taken only on an exact match: neither another letter case nor a trailing space
// blocks it. The search fills gaps, so with the plain name and number 3 present the result is
// number 2.
TEST_F(AppModelEditing, NewCollectionsTakeTheFirstFreeName) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "Новая коллекция"},
        {{"Новая коллекция"}, "Новая коллекция 2"},
        {{"Новая коллекция", "Новая коллекция 2"}, "Новая коллекция 3"},
        {{"Новая коллекция 2"}, "Новая коллекция"},
        {{"новая коллекция", "Новая коллекция "}, "Новая коллекция"},
        {{"Новая коллекция", "Новая коллекция 3"}, "Новая коллекция 2"},
    };
    AppModel& model = startModel();
    for (const auto& [existing, expected] : cases) {
        std::vector<Playlist> playlists;
        for (const std::string& name : existing) playlists.push_back(playlistWith(name, {}));
        // Replaces the whole list, so one model serves all the cases and nothing is left from the
        // case before.
        model.setPlaylists(playlists);
        model.addPlaylist();
        EXPECT_EQ(model.playlists().back().name, expected);
        EXPECT_EQ(model.playlists().size(), existing.size() + 1);
    }
}

TEST_F(AppModelEditing, AddingACollectionSelectsItWithAnEmptySelection) {
    AppModel& model = startModel();
    model.setPlaylists({playlistWith("A", {makeTrack("a")})});
    model.select(model.playlists()[0].id);
    // A search text is set first, so the later check for an empty one shows that adding a
    // collection clears it.
    model.setSearch("a");
    model.addPlaylist();
    ASSERT_EQ(model.playlists().size(), 2U);
    EXPECT_TRUE(model.playlists()[1].tracks.empty());
    EXPECT_NE(model.playlists()[1].id, model.playlists()[0].id);
    EXPECT_EQ(model.selectedID(), model.playlists()[1].id);
    EXPECT_EQ(model.search(), "");
    EXPECT_TRUE(model.selectedTrackIDs().empty());
    EXPECT_EQ(model.selectedTrackID(), std::nullopt);
}

TEST_F(AppModelEditing, ReorderingNeedsAPermutation) {
    AppModel& model = startModel();
    model.setPlaylists({playlistWith("A", {makeTrack("a")}), playlistWith("B", {}), playlistWith("C", {})});
    const std::vector<QUuid> original = ids(model);
    const QUuid a = original[0], b = original[1], c = original[2];
    // The selected collection moves from index 1 to index 2 in the valid reorder, which shows that
    // the selection follows the id and not the position.
    model.select(b);

    // The wrong lists are, in order: the right length with a repeat, one id short, all ids plus a
    // repeat, an unknown id in place of c, and nothing. Comparing lengths alone would let the
    // first and the fourth through.
    for (const std::vector<QUuid>& wrong :
         {std::vector<QUuid>{a, a, c}, std::vector<QUuid>{a, b}, std::vector<QUuid>{a, b, c, c},
          std::vector<QUuid>{a, b, QUuid::createUuid()}, std::vector<QUuid>{}}) {
        model.reorderCollections(wrong);
        EXPECT_EQ(ids(model), original);
    }
    model.reorderCollections({c, a, b});
    EXPECT_EQ(ids(model), (std::vector<QUuid>{c, a, b}));
    EXPECT_EQ(names(model), (std::vector<std::string>{"C", "A", "B"}));
    // A now stands at index 1 and still has its song, so whole collections move and not just their
    // ids or names.
    EXPECT_EQ(model.playlists()[1].tracks.size(), 1U);
    EXPECT_EQ(model.selectedID(), b);
}

TEST_F(AppModelEditing, RenamingTrimsAndAcceptsDuplicates) {
    AppModel& model = startModel();
    model.setPlaylists({playlistWith("A", {}), playlistWith("B", {})});
    const QUuid a = model.playlists()[0].id;
    // A name that is blank after trimming is ignored, and the old name stays.
    model.renamePlaylist(a, "  \n\t ");
    model.renamePlaylist(a, "");
    EXPECT_EQ(model.playlists()[0].name, "A");
    // The no-break space U+00A0 is trimmed too, not only ASCII blanks and line ends.
    model.renamePlaylist(a, " \n Танцы\u00A0 \r\n");
    EXPECT_EQ(model.playlists()[0].name, "Танцы");
    model.renamePlaylist(a, "B");
    EXPECT_EQ(names(model), (std::vector<std::string>{"B", "B"}));
    model.renamePlaylist(QUuid::createUuid(), "C");
    EXPECT_EQ(names(model), (std::vector<std::string>{"B", "B"}));
}

TEST_F(AppModelEditing, ColouringTagsSongsOfAnyCollectionAndWritesAtOnce) {
    AppModel& model = startModel();
    model.setPlaylists({playlistWith("Shown", {makeTrack("x")}),
                        playlistWith("Other", {makeTrack("a"), makeTrack("b"), makeTrack("c")})});
    model.select(model.playlists()[0].id);
    const Playlist& other = model.playlists()[1];
    // The second song is left out and an unknown id is put in, so the result must be purple, none,
    // purple with the unknown id ignored.
    const UuidSet tagged = {other.tracks[0].id, other.tracks[2].id, QUuid::createUuid()};
    // No save has reached the disk yet, so a file found after the colouring must come from it.
    ASSERT_FALSE(std::filesystem::exists(home.libraryFile()));

    model.colorTracks(tagged, other.id, TrackColor::purple);
    const std::vector<TrackColor> expected = {TrackColor::purple, TrackColor::none, TrackColor::purple};
    std::vector<TrackColor> colours;
    for (const Track& track : model.playlists()[1].tracks) colours.push_back(track.color);
    EXPECT_EQ(colours, expected);
    // Saved at once, without waiting for the deferred save.
    model.waitForSaves();
    ASSERT_TRUE(std::filesystem::exists(home.libraryFile()));
    colours.clear();
    const LibraryState written = readLibrary();
    for (const Track& track : written.playlists[1].tracks) colours.push_back(track.color);
    EXPECT_EQ(colours, expected);
}

TEST_F(AppModelEditing, ColouringAnUnknownCollectionWritesNothing) {
    AppModel& model = startModel();
    model.colorTracks({QUuid::createUuid()}, QUuid::createUuid(), TrackColor::red);
    model.waitForSaves();
    // A first start has a deferred save of its own waiting. The check relies on waitForSaves not
    // bringing that one forward.
    EXPECT_FALSE(std::filesystem::exists(home.libraryFile()));
    // Known collection, no matching song: still saved at once.
    model.colorTracks({QUuid::createUuid()}, model.playlists()[0].id, TrackColor::red);
    model.waitForSaves();
    EXPECT_TRUE(std::filesystem::exists(home.libraryFile()));
}

TEST_F(AppModelEditing, EveryPlaylistChangeIsPublished) {
    AppModel& model = startModel();
    int published = 0;
    // Connected after the start, so only the three edits below are counted, one signal for each.
    QObject::connect(&model, &AppModel::playlistsChanged, [&] { ++published; });
    model.addPlaylist();
    model.renamePlaylist(model.playlists()[0].id, "X");
    model.reorderCollections({model.playlists()[1].id, model.playlists()[0].id});
    EXPECT_EQ(published, 3);
}

}  // namespace
}  // namespace quorvel
