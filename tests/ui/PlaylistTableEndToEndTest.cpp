// The song table end to end: songs generated on disk come in through a drop of their folder, are
// selected, played, paused, reordered by dragging and removed, all through the table's own events.
#include <QMimeData>
#include <QUrl>

#include "tests/ui/TableFixture.hpp"

namespace quorvel {
namespace {

class PlaylistTableEndToEndTest : public testing::TableTest {};

TEST_F(PlaylistTableEndToEndTest, ImportSelectPlayDragAndRemoveThroughTheTable) {
    startWith({Playlist::make("Вечер")});
    show(420, 400);
    ASSERT_EQ(rows()->rowCount(), 0);

    // Four songs in a folder, dropped on the empty table.
    std::vector<std::string> names = {"a-вальс", "b-танго", "c-полька", "d-фокстрот"};
    for (const std::string& name : names) songFile(name, 6);
    QMimeData folder;
    folder.setUrls({QUrl::fromLocalFile(QString::fromStdString((home.path() / "songs").string()))});
    const auto dropped = dragAndDrop(folder, QPoint(80, 40), Qt::CopyAction);
    ASSERT_TRUE(dropped.taken);
    ASSERT_TRUE(waitFor([&] { return !model->isImporting() && shown().tracks.size() == 4; }));
    settle();
    ASSERT_EQ(rows()->rowCount(), 4);
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(rows()->tracks()[i].title, names[i]);
    EXPECT_FALSE(model->errorMessage().has_value());

    // Select the second song and play it with Return.
    click(1);
    EXPECT_EQ(primaryRow(), 1);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return model->player().isPlaying(); }));
    settle();
    const QUuid playing = idAt(1);
    EXPECT_EQ(indicator(1), QString::fromUtf8("▶"));
    key(Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return !model->player().isPlaying(); }));
    settle();
    EXPECT_EQ(indicator(1), QString::fromUtf8("Ⅱ"));
    key(Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return model->player().isPlaying(); }));

    // Drag the last song to the top: the mark goes along with the playing song.
    const auto data = table->dragData({3});
    const auto moved = dragAndDrop(*data, rowPoint(0, 0.2), Qt::MoveAction);
    ASSERT_TRUE(moved.taken);
    EXPECT_EQ(rows()->tracks()[0].title, "d-фокстрот");
    ASSERT_EQ(rows()->row(playing), 2);
    EXPECT_EQ(indicator(2), QString::fromUtf8("▶"));
    EXPECT_EQ(indicator(0), "01");

    // Remove the playing song and the one above it: asked first, then playback stops.
    click(1);
    click(2, Qt::ShiftModifier);
    EXPECT_EQ(tableSelection(), (std::vector<int>{1, 2}));
    key(Qt::Key_Delete);
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    dialogs->answer(RemovalAnswer::removeAndStop);
    settle();
    EXPECT_EQ(rows()->rowCount(), 2);
    EXPECT_FALSE(rows()->row(playing).has_value());
    EXPECT_FALSE(model->currentTrack().has_value());
    EXPECT_TRUE(waitFor([&] { return !model->player().isPlaying(); }));
    std::vector<std::string> left;
    for (const Track& track : shown().tracks) left.push_back(track.title);
    EXPECT_EQ(left, (std::vector<std::string>{"d-фокстрот", "c-полька"}));
}

}  // namespace
}  // namespace quorvel
