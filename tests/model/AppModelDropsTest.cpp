// Drag tokens and drops: songs moved within and between collections, collections reordered, and
// drops of files and text on a tab or the main window.
#include <QMimeData>

#include "model/DragTokens.hpp"
#include "tests/model/ImportFixture.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Starts the model on a known two-collection library and keeps the original songs in x and y.
// Those copies do not follow later moves, so tests can go on using x[3] for D wherever D has ended
// up.
class AppModelDrops : public testing::ImportTest {
protected:
    // Two collections, X (shown) with A to E and Y with F and G; the files need not exist.
    AppModel& startTwoCollections() {
        for (const char* name : {"A", "B", "C", "D", "E"}) x.push_back(testing::makeTrack(name));
        for (const char* name : {"F", "G"}) y.push_back(testing::makeTrack(name));
        LibraryState state;
        state.playlists = {playlistWith("X", x), playlistWith("Y", y)};
        state.selectedID = state.playlists[0].id;
        // The library has to be on disk before startModel, and the ids are taken from the same
        // state that was written, so they match what the model loads.
        writeLibrary(state);
        xID = state.playlists[0].id;
        yID = state.playlists[1].id;
        return startModel();
    }

    std::string token(const QUuid& playlist, const Track& track) const {
        return DragTokens::track(playlist, track.id);
    }

    // The result of find is dereferenced unchecked, so the id must belong to a collection the
    // model holds.
    std::vector<std::string> titlesOf(AppModel& model, const QUuid& id) { return titles(*find(model, id)); }

    // Reads the order from the saved library and not from the model. A collection that is not in
    // it gives an empty list.
    std::vector<std::string> savedTitles(AppModel& model, const QUuid& id) {
        for (const Playlist& playlist : savedLibrary(model).playlists) {
            if (playlist.id == id) return titles(playlist);
        }
        return {};
    }

    std::vector<Track> x, y;
    QUuid xID, yID;
};

using Strings = std::vector<std::string>;

TEST_F(AppModelDrops, TokensMoveSongsWithinTheCollectionAndWriteAtOnce) {
    AppModel& model = startTwoCollections();
    struct Case {
        const char* name;
        std::optional<QUuid> before;
        Strings order;
    };
    // B and D are dropped each time. The last case targets D, one of the moved songs, and the
    // order has to stay as it was.
    const Case cases[] = {
        {"before A", x[0].id, {"B", "D", "A", "C", "E"}},
        {"at the end", std::nullopt, {"A", "C", "E", "B", "D"}},
        {"before D itself", x[3].id, {"A", "B", "C", "D", "E"}},
    };
    for (const Case& c : cases) {
        // Puts the original order back, so each case starts from A to E and not from the result of
        // the one before.
        model.updatePlaylists([&](std::vector<Playlist>& all) { all[0].tracks = x; });
        savedLibrary(model);
        // With the reset's file gone, the order read back below has to come from a file written
        // after this point.
        fs::remove(home.libraryFile());

        // Token order does not matter: moved songs keep their order in the collection.
        model.acceptTokens({token(xID, x[3]), token(xID, x[1])}, xID, c.before);
        EXPECT_EQ(titlesOf(model, xID), c.order) << c.name;
        EXPECT_EQ(savedTitles(model, xID), c.order) << c.name << ": written at once";
    }
}

TEST_F(AppModelDrops, OnlyTokensOfTheFirstTokensCollectionCount) {
    AppModel& model = startTwoCollections();
    // The first token names X, so the one for F in Y is skipped, although it is valid by itself.
    model.acceptTokens({token(xID, x[1]), token(yID, y[0])}, xID, x[0].id);
    EXPECT_EQ(titlesOf(model, xID), (Strings{"B", "A", "C", "D", "E"}));
    EXPECT_EQ(titlesOf(model, yID), (Strings{"F", "G"}));

    const std::string upper = token(xID, x[2]);
    // Names the same collection as the first token, but its id is spelled in lower case.
    // Collections are compared as text, so D stays and only C moves in front of A.
    std::string lower = "quorvel:track:" + xID.toString(QUuid::WithoutBraces).toLower().toStdString() + ":" +
                        uuidText(x[3].id);
    model.acceptTokens({upper, lower}, xID, x[0].id);
    EXPECT_EQ(titlesOf(model, xID), (Strings{"B", "C", "A", "D", "E"}))
        << "the same collection spelled in lower case is another text";
}

TEST_F(AppModelDrops, MalformedTokensChangeNothingAndRepeatedColonsCountAsOne) {
    AppModel& model = startTwoCollections();
    const Strings before = titlesOf(model, xID);
    const std::string collection = uuidText(xID);
    const std::string song = uuidText(x[4].id);
    // Each list breaks one thing: no tokens at all, a capital in the prefix, no song id, a part
    // too many, braces round the id, a collection that does not exist, a bad collection id, a bare
    // prefix, and plain text.
    const Strings ignored[] = {
        {},
        {"Quorvel:track:" + collection + ":" + song},
        {"quorvel:track:" + collection},
        {"quorvel:track:" + collection + ":" + song + ":extra"},
        {"quorvel:track:{" + collection + "}:" + song},
        {"quorvel:track:" + uuidText(QUuid::createUuid()) + ":" + song},
        {"quorvel:playlist:not-a-uuid"},
        {"quorvel"},
        {"ordinary words"},
    };
    for (const Strings& tokens : ignored) {
        model.acceptTokens(tokens, xID, x[0].id);
        EXPECT_EQ(titlesOf(model, xID), before) << (tokens.empty() ? "no tokens" : tokens[0]);
    }
    // Empty parts between colons are dropped, so this still splits into the usual four parts and
    // moves E to the front.
    model.acceptTokens({"quorvel::track:" + collection + "::" + song + ":"}, xID, x[0].id);
    EXPECT_EQ(titlesOf(model, xID), (Strings{"E", "A", "B", "C", "D"}));
    // The token is well formed, but F lives in Y while the token names X, so there is nothing to
    // move.
    model.acceptTokens({"quorvel:track:" + collection + ":" + uuidText(y[0].id)}, xID, std::nullopt);
    EXPECT_EQ(titlesOf(model, xID), (Strings{"E", "A", "B", "C", "D"})) << "a song not in the collection";
}

TEST_F(AppModelDrops, TokensMoveSongsToAnotherCollectionExceptFilesItHolds) {
    AppModel& model = startTwoCollections();
    // C is named before B, yet they arrive as B, C: the order comes from the source collection,
    // not from the tokens.
    model.acceptTokens({token(xID, x[2]), token(xID, x[1])}, yID, std::nullopt);
    EXPECT_EQ(titlesOf(model, yID), (Strings{"F", "G", "B", "C"}));
    EXPECT_EQ(titlesOf(model, xID), (Strings{"A", "D", "E"}));
    EXPECT_EQ(savedTitles(model, yID), (Strings{"F", "G", "B", "C"})) << "written at once";
    // Index 2 is the first place after F and G, where B landed. The comparison covers the whole
    // record, so the song keeps its id as well.
    EXPECT_EQ(find(model, yID)->tracks[2], x[1]) << "a moved song keeps every field";

    // Y gets a song with E's file: only D moves, before G.
    Track sameFile = testing::makeTrack("E2", "", x[4].fallbackPath);
    // The added song has its own id and title and shares just the path with E, so it is the file
    // that decides whether Y already holds a song.
    model.updatePlaylists([&](std::vector<Playlist>& all) { all[1].tracks.push_back(sameFile); });
    model.acceptTokens({token(xID, x[3]), token(xID, x[4])}, yID, y[1].id);
    EXPECT_EQ(titlesOf(model, yID), (Strings{"F", "D", "G", "B", "C", "E2"}));
    // E was refused by Y and so must stay in X; a song that is not taken in must not be lost from
    // its source.
    EXPECT_EQ(titlesOf(model, xID), (Strings{"A", "E"}));
}

TEST_F(AppModelDrops, MovedSongsLeaveTheSelectionOfTheShownCollection) {
    AppModel& model = startTwoCollections();
    // B, D and E are selected with B as the primary row. Moving B and D away leaves E, which then
    // has to take over as primary.
    model.setSelection({x[1].id, x[3].id, x[4].id}, x[1].id);
    model.acceptTokens({token(xID, x[1]), token(xID, x[3])}, yID, std::nullopt);
    EXPECT_EQ(model.selectedTrackIDs(), UuidSet{x[4].id});
    EXPECT_EQ(model.selectedTrackID(), x[4].id) << "the first remaining selected row is primary";

    model.acceptTokens({token(xID, x[4])}, yID, std::nullopt);
    EXPECT_TRUE(model.selectedTrackIDs().empty());
    EXPECT_EQ(model.selectedTrackID(), std::nullopt);
}

TEST_F(AppModelDrops, ACollectionTokenPutsItsCollectionInFrontOfTheTarget) {
    LibraryState state;
    state.playlists = {playlistWith("W", {}), playlistWith("V", {}), playlistWith("Z", {})};
    state.selectedID = state.playlists[0].id;
    writeLibrary(state);
    AppModel& model = startModel();
    const QUuid w = state.playlists[0].id;
    const QUuid z = state.playlists[2].id;
    const auto names = [&] {
        Strings result;
        for (const Playlist& playlist : model.playlists()) result.push_back(playlist.name);
        return result;
    };

    // The target is the collection being dragged, so there is no place to move it to and the order
    // stays.
    model.acceptTokens({"quorvel:playlist:" + uuidText(z)}, z, std::nullopt);
    EXPECT_EQ(names(), (Strings{"W", "V", "Z"})) << "dropped on its own tab";
    // A collection token may carry extra parts, unlike a song token, and the second token is not
    // looked at. Z goes in front of W, which gives Z, W, V.
    model.acceptTokens({"quorvel:playlist:" + uuidText(z) + ":whatever", "ignored"}, w, std::nullopt);
    EXPECT_EQ(names(), (Strings{"Z", "W", "V"}));
}

class AppModelDropsWhilePlaying : public testing::ImportTest {};

TEST_F(AppModelDropsWhilePlaying, ThePlayingSongTakesItsPlaybackCollectionAlong) {
    // Real files this time, because the songs are played and not just listed.
    const Track a = songFile("a", 5);
    const Track b = songFile("b", 5);
    LibraryState state;
    state.playlists = {playlistWith("X", {a, b}), playlistWith("Y", {})};
    state.selectedID = state.playlists[0].id;
    writeLibrary(state);
    AppModel& model = startModel();
    const QUuid xID = state.playlists[0].id;
    const QUuid yID = state.playlists[1].id;
    model.play(a, xID);

    // B is not the playing song, so playback stays tied to X even though a song has left it.
    model.acceptTokens({DragTokens::track(xID, b.id)}, yID, std::nullopt);
    EXPECT_EQ(model.playbackPlaylistID(), xID) << "another song moved";
    // Now the playing song itself moves, and the playback collection must follow it to Y, since X
    // no longer holds it.
    model.acceptTokens({DragTokens::track(xID, a.id)}, yID, std::nullopt);
    EXPECT_EQ(model.playbackPlaylistID(), yID);
    EXPECT_EQ(model.currentTrack()->id, a.id);
    EXPECT_TRUE(model.player().isPlaying()) << "the move does not touch playback";
}

TEST_F(AppModelDrops, DropItemsComeFromURLsAndFromEachLineOfText) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/music/a b.mp3"), QUrl("https://example.invalid/x.mp3")});
    // Two lines count here: the blank one gives no item and the final line break does not start
    // another. With the two URLs that makes four items, URLs first.
    data.setText("first\r\n\nsecond\n");
    const std::vector<DropItem> items = DropItem::fromMimeData(data);
    // Stops the test on a wrong count, before the items are indexed.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_TRUE(items[0].hasFileURL());
    EXPECT_FALSE(items[1].hasFileURL()) << "a web address is no file";
    EXPECT_FALSE(items[1].canLoadString());
    EXPECT_TRUE(items[2].canLoadString());
    EXPECT_TRUE(items[3].canLoadString());

    QMimeData charset;
    // Some sources offer text only under a type with a charset parameter, so that form has to be
    // found too.
    charset.setData("text/plain;charset=utf-8", QByteArray("слово"));
    const std::vector<DropItem> fromCharset = DropItem::fromMimeData(charset);
    ASSERT_EQ(fromCharset.size(), 1u);
    EXPECT_TRUE(fromCharset[0].canLoadString());

    QMimeData blank;
    blank.setText("");
    EXPECT_EQ(DropItem::fromMimeData(blank).size(), 1u) << "an empty text is still a text";
    EXPECT_TRUE(DropItem::fromMimeData(QMimeData()).empty());
}

TEST_F(AppModelDrops, TextDropsReachTheTokensOnceLoaded) {
    AppModel& model = startTwoCollections();
    QMimeData data;
    // One token per line, E before D; they still land as D, E because the collection's order
    // counts.
    data.setText(QString::fromStdString(token(xID, x[4]) + "\n" + token(xID, x[3])));
    EXPECT_TRUE(model.receiveDrop(DropItem::fromMimeData(data), xID, x[0].id));
    // receiveDrop only accepts the drop here. The text is loaded afterwards, so the order is
    // unchanged until waitFor has let that work run.
    EXPECT_EQ(titlesOf(model, xID), (Strings{"A", "B", "C", "D", "E"})) << "loaded later, not in place";
    ASSERT_TRUE(waitFor([&] { return titlesOf(model, xID) == Strings{"D", "E", "A", "B", "C"}; }));

    QMimeData words;
    words.setText("просто слова");
    // Any loadable text is accepted, since its content is not known yet. Only after loading does
    // it turn out to hold no token, and nothing changes.
    EXPECT_TRUE(model.receiveDrop(DropItem::fromMimeData(words), xID, std::nullopt));
    settle();
    EXPECT_EQ(titlesOf(model, xID), (Strings{"D", "E", "A", "B", "C"}));

    QMimeData web;
    web.setUrls({QUrl("https://example.invalid/x.mp3")});
    // A web address offers neither a file nor a text, so the drop is refused at once, as is an
    // empty one.
    EXPECT_FALSE(model.receiveDrop(DropItem::fromMimeData(web), xID, std::nullopt));
    EXPECT_FALSE(model.receiveDrop({}, xID, std::nullopt));
}

TEST_F(AppModelDrops, FileURLsWinOverTextAndUnloadableItemsAddNothing) {
    AppModel& model = startTwoCollections();
    const fs::path song = writeSong(source() / "dropped.wav");
    QMimeData data;
    // The first URL has no path. It must add no song, raise no error and not keep the good file
    // beside it from being imported.
    data.setUrls({QUrl("file:"), QUrl::fromLocalFile(QString::fromStdString(song.string()))});
    data.setText(QString::fromStdString(token(xID, x[4])));

    EXPECT_TRUE(model.receiveDrop(DropItem::fromMimeData(data), yID, y[1].id));
    // Waits for both conditions, because the song may be in the list while the import is still
    // finishing, and the checks below need the final state.
    ASSERT_TRUE(waitFor([&] { return titlesOf(model, yID).size() == 3 && !model.isImporting(); }));
    EXPECT_EQ(titlesOf(model, yID), (Strings{"F", "dropped", "G"}));
    EXPECT_EQ(titlesOf(model, xID), (Strings{"A", "B", "C", "D", "E"})) << "the token was ignored";
    EXPECT_FALSE(model.errorMessage());
}

}  // namespace
}  // namespace quorvel
