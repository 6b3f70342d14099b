// Dragging rows as song tokens and dropping tokens and files between the rows.
#include <QMimeData>
#include <QUrl>

#include "model/DragTokens.hpp"
#include "tests/ui/TableFixture.hpp"

namespace quorvel {
namespace {

using testing::TableTest;

// The tests cover both ends of a drag: the data the table makes from its rows, and its answer to
// data dropped on it. dragData writes one token per song, and validateDrop picks the action from
// the content: a move for song tokens, a copy for local files, nothing otherwise. dragAndDrop then
// plays the drag against the viewport and reports whether it entered, which gap it chose and
// whether it was taken. The outcome is read from the model's collection and, in some tests, from
// the table's rows as well.
class PlaylistTableDropTest : public TableTest {
protected:
    // Returns a copy of the ids in the model's order, so a list taken before a drop stays
    // unchanged and can be used to spell out the expected order.
    std::vector<QUuid> order() const {
        std::vector<QUuid> ids;
        for (const Track& track : shown().tracks) ids.push_back(track.id);
        return ids;
    }
    // Needs at least one row, since the point is measured from the last row's rectangle. The
    // window must also be tall enough to leave free space there, hence the explicit size in the
    // test that uses it.
    QPoint belowTheRows() const {
        const QRect last = view()->visualRect(rows()->index(rows()->rowCount() - 1));
        return QPoint(60, last.bottom() + 25);
    }
    // The caller owns the result and must keep it alive for the whole drag, because Qt's drag
    // events only hold a pointer to it.
    static std::unique_ptr<QMimeData> filesData(const std::vector<std::filesystem::path>& files) {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const auto& file : files) urls << QUrl::fromLocalFile(QString::fromStdString(file.string()));
        data->setUrls(urls);
        return data;
    }
};

TEST_F(PlaylistTableDropTest, ARowIsDraggedAsItsSongToken) {
    startWithSongs(5);
    show();
    const auto data = table->dragData({3});
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text().toStdString(), DragTokens::track(shown().id, idAt(3)));
    EXPECT_EQ(PlaylistTable::validateDrop(*data), Qt::MoveAction);

    const auto several = table->dragData({1, 4});
    // Several songs travel as one text with a token per line, in row order, and trackTokens splits
    // it again.
    EXPECT_EQ(several->text().toStdString(),
              DragTokens::track(shown().id, idAt(1)) + "\n" + DragTokens::track(shown().id, idAt(4)));
    EXPECT_EQ(PlaylistTable::trackTokens(*several).size(), 2u);
    // Row 7 does not exist among five songs. The answer is no data at all, not an empty payload.
    EXPECT_EQ(table->dragData({7}), nullptr);
}

TEST_F(PlaylistTableDropTest, DraggingRowThreeAboveRowZeroMovesItsSongFirst) {
    startWithSongs(6);
    show();
    const std::vector<QUuid> before = order();
    const auto data = table->dragData({3});

    // A quarter of the way down row 0 is still in its upper half, so the gap is the one above it.
    const Drop drop = dragAndDrop(*data, rowPoint(0, 0.25), Qt::MoveAction);

    EXPECT_TRUE(drop.entered);
    EXPECT_EQ(drop.gap, 0);
    EXPECT_TRUE(drop.taken);
    EXPECT_EQ(drop.action, Qt::MoveAction);
    EXPECT_EQ(order(),
              (std::vector<QUuid>{before[3], before[0], before[1], before[2], before[4], before[5]}));
    // order() reads the model; this reads the table's own rows, which must have followed.
    EXPECT_EQ(rows()->tracks()[0].id, before[3]);
    // The drop mark must be gone once the drop is done.
    EXPECT_FALSE(view()->dropRow().has_value());
}

TEST_F(PlaylistTableDropTest, TheGapFollowsThePointerAndBelowTheRowsMeansTheEnd) {
    startWithSongs(4);
    show(420, 400);
    const std::vector<QUuid> before = order();
    const auto data = table->dragData({0, 1});
    struct Case {
        QPoint at;
        int gap;
    };
    // Moves go to the widget that took the drag's entry.
    QDragEnterEvent enter(rowPoint(0), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    // Gap n lies above row n. Row 2 gives 2 in its upper part and 3 in its lower part. The lower
    // part of the last row gives 4, the row count, and so does the space below.
    for (const Case& c : {Case{rowPoint(2, 0.2), 2}, Case{rowPoint(2, 0.8), 3}, Case{rowPoint(3, 0.9), 4},
                          Case{belowTheRows(), 4}}) {
        QDragMoveEvent move(c.at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &move);
        // dropRow is optional, and an empty one never equals a number, so this also checks that a
        // mark is shown.
        EXPECT_EQ(view()->dropRow(), c.gap);
    }

    const Drop drop = dragAndDrop(*data, belowTheRows(), Qt::MoveAction);
    EXPECT_TRUE(drop.taken);
    // Gap 4 counts the rows as they were before the move. Once songs 0 and 1 are taken out, the
    // end is position 2, and the two keep their order there.
    EXPECT_EQ(order(), (std::vector<QUuid>{before[2], before[3], before[0], before[1]}));
}

TEST_F(PlaylistTableDropTest, FilesDroppedOnRowTwoAreImportedBeforeItsSong) {
    startWithSongs(4);
    show();
    // Remembered by id, because the import pushes this song from row 2 to row 4.
    const QUuid rowTwo = idAt(2);
    // An import takes the files in the order of their paths.
    const Track first = songFile("Альфа");
    const Track second = songFile("Бета");
    const auto data = filesData({first.fallbackPath, second.fallbackPath});
    ASSERT_EQ(PlaylistTable::validateDrop(*data), Qt::CopyAction);

    const Drop drop = dragAndDrop(*data, rowPoint(2, 0.3), Qt::CopyAction);

    EXPECT_TRUE(drop.taken);
    EXPECT_EQ(drop.action, Qt::CopyAction);
    // The import runs in the background, so both its result (4 + 2 songs) and its end are awaited.
    ASSERT_TRUE(waitFor([this] { return shown().tracks.size() == 6 && !model->isImporting(); }));
    settle();
    EXPECT_EQ(shown().tracks[2].fallbackPath, first.fallbackPath);
    EXPECT_EQ(shown().tracks[3].fallbackPath, second.fallbackPath);
    EXPECT_EQ(shown().tracks[4].id, rowTwo);
    EXPECT_EQ(rows()->rowCount(), 6);
}

TEST_F(PlaylistTableDropTest, AFileDropWhileAnImportRunsIsRefused) {
    startWithSongs(3);
    show();
    const auto data = filesData({songFile("Новая").fallbackPath});
    // Only the flag is set and no import runs, so the refusal comes from the flag alone.
    model->setIsImporting(true);
    const Drop drop = dragAndDrop(*data, rowPoint(1), Qt::CopyAction);
    EXPECT_FALSE(drop.taken);
    model->setIsImporting(false);
    // The condition is never true, so this runs the event loop for the full 200 ms and gives an
    // import started by mistake time to show itself.
    async::runEventLoopUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(shown().tracks.size(), 3u);
}

TEST_F(PlaylistTableDropTest, TokensWinOverFilesThatComeAlong) {
    startWithSongs(3);
    show();
    const std::vector<QUuid> before = order();
    auto data = filesData({songFile("Новая").fallbackPath});
    // The same data now carries a file and a song token, and the token decides.
    data->setText(QString::fromStdString(DragTokens::track(shown().id, idAt(2))));
    ASSERT_EQ(PlaylistTable::validateDrop(*data), Qt::MoveAction);

    const Drop drop = dragAndDrop(*data, rowPoint(0, 0.1));
    EXPECT_TRUE(drop.taken);
    EXPECT_EQ(drop.action, Qt::MoveAction);
    async::runEventLoopUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(model->isImporting());
    EXPECT_EQ(order(), (std::vector<QUuid>{before[2], before[0], before[1]}));
}

TEST_F(PlaylistTableDropTest, OtherDataAndDropsWithoutACollectionAreRefused) {
    startWithSongs(3);
    show();
    const std::vector<QUuid> before = order();

    QMimeData text;
    // Token text of the same family, but it names a collection, not a song, so the table has no
    // use for it.
    text.setText(QStringLiteral("quorvel:playlist:") + shown().id.toString(QUuid::WithoutBraces));
    EXPECT_EQ(PlaylistTable::validateDrop(text), Qt::IgnoreAction);
    const Drop refused = dragAndDrop(text, rowPoint(1));
    EXPECT_FALSE(refused.entered);
    EXPECT_FALSE(refused.taken);

    QMimeData remote;
    // A URL alone is not enough: it has to point to a local file.
    remote.setUrls({QUrl(QStringLiteral("https://example.invalid/song.mp3"))});
    EXPECT_EQ(PlaylistTable::validateDrop(remote), Qt::IgnoreAction);

    // Made while the collection is still selected, because the token contains its id.
    const auto tokens = table->dragData({2});
    model->setSelectedID(std::nullopt);
    // Calls acceptDrop directly with valid tokens, so the missing collection is the only reason to
    // refuse.
    EXPECT_FALSE(table->acceptDrop(*tokens, 0));
    EXPECT_EQ(model->playlists()[0].tracks.size(), 3u);
    EXPECT_EQ(model->playlists()[0].tracks[0].id, before[0]);
}

TEST_F(PlaylistTableDropTest, SongsDroppedFromAnotherCollectionMoveHere) {
    // A song whose file the collection already holds would stay where it is.
    Playlist other = collection("Вторая", 3);
    for (Track& track : other.tracks) track.fallbackPath = "/music/other/" + track.title + ".mp3";
    startWith({collection("Первая", 2), other});
    show();
    // A copy, so its ids can still be read after the drop has taken a song out of the model's
    // collection.
    const Playlist second = model->playlists()[1];
    QMimeData data;
    data.setText(QString::fromStdString(DragTokens::track(second.id, second.tracks[1].id)));

    const Drop drop = dragAndDrop(data, rowPoint(1, 0.2), Qt::MoveAction);

    EXPECT_TRUE(drop.taken);
    // Stops the test here if the song did not arrive, because the next line reads index 1 as the
    // moved song.
    ASSERT_EQ(shown().tracks.size(), 3u);
    EXPECT_EQ(shown().tracks[1].id, second.tracks[1].id);
    EXPECT_EQ(model->playlists()[1].tracks.size(), 2u);
    EXPECT_EQ(rows()->rowCount(), 3);
}

}  // namespace
}  // namespace quorvel
