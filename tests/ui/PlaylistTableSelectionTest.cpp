// Selecting, playing and removing songs from the table with the mouse and the keyboard.
#include <QLineEdit>

#include "tests/ui/TableFixture.hpp"

namespace quorvel {
namespace {

using testing::TableTest;
using Rows = std::vector<int>;

// These tests send mouse and key events to the song table and check that its own selection, the
// model's selection and the primary row agree afterwards. Playback tests use real song files,
// while the pure selection tests make do with plain tracks. Where a test sets the selection
// through the model, it settles before sending keys, so that the keys act on a table that has
// caught up.
class PlaylistTableSelectionTest : public TableTest {
protected:
    // The table's and the model's selection agree and are `rows`.
    void expectSelected(const Rows& expected, std::optional<int> primary) {
        EXPECT_EQ(tableSelection(), expected);
        EXPECT_EQ(modelSelection(), expected);
        EXPECT_EQ(primaryRow(), primary);
    }

    // A shown collection of real song files.
    void startWithFiles(int count) {
        Playlist playlist = Playlist::make("Сет");
        for (int i = 0; i < count; ++i) playlist.tracks.push_back(songFile("song" + std::to_string(i), 20));
        startWith({playlist});
        show();
    }
};

TEST_F(PlaylistTableSelectionTest, ShiftClicksSelectRangesFromTheAnchor) {
    startWithSongs(12);
    show(420, 500);
    click(2);
    expectSelected({2}, 2);
    click(5, Qt::ShiftModifier);
    expectSelected({2, 3, 4, 5}, 5);
    // The range is drawn again from the anchor and replaces the earlier one: from anchor 2, a
    // click on row 3 shrinks 2 to 5 down to 2 to 3, and rows 4 and 5 are dropped.
    click(3, Qt::ShiftModifier);
    expectSelected({2, 3}, 3);
    EXPECT_EQ(view()->rangeAnchor(), 2);
    click(8, Qt::ShiftModifier | Qt::ControlModifier);
    expectSelected({2, 3, 4, 5, 6, 7, 8}, 8);
}

TEST_F(PlaylistTableSelectionTest, AShiftClickExtendsFromTheRowTheArrowKeysReached) {
    startWithSongs(12);
    show(420, 500);
    click(2);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    expectSelected({4}, 4);
    // The arrows moved the anchor from row 2 to row 4. An anchor left at the clicked row would
    // give 2 to 6 instead of 4 to 6.
    click(6, Qt::ShiftModifier);
    expectSelected({4, 5, 6}, 6);
}

TEST_F(PlaylistTableSelectionTest, ArrowsAndControlClicksChooseThePrimaryRow) {
    startWithSongs(12);
    show(420, 500);
    click(3);
    key(Qt::Key_Down, Qt::ShiftModifier);
    expectSelected({3, 4}, 4);
    key(Qt::Key_Down, Qt::ShiftModifier);
    expectSelected({3, 4, 5}, 5);

    click(5);
    // The primary row is the one the key reached, not the last of the range: going up from 5
    // selects 4 and 5 with 4 as primary.
    key(Qt::Key_Up, Qt::ShiftModifier);
    expectSelected({4, 5}, 4);

    click(8, Qt::ControlModifier);
    expectSelected({4, 5, 8}, 8);
    // Deselecting the primary row hands it to the first row still selected.
    click(8, Qt::ControlModifier);
    expectSelected({4, 5}, 4);
}

TEST_F(PlaylistTableSelectionTest, ClickingBesideTheRowsKeepsTheSelectionAndTakesTheFocus) {
    startWithSongs(3);
    show(420, 400);
    auto* field = new QLineEdit;
    window->layout()->addWidget(field);
    click(1);
    field->setFocus();
    // Without this the final focus check could pass merely because the table had never lost the
    // focus.
    ASSERT_EQ(window->focusWidget(), field);

    const QRect last = view()->visualRect(rows()->index(2));
    // The click lands 30 pixels under the last row, inside the viewport but on no index. Qt's
    // extended selection would normally clear the selection on such a click.
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(40, last.bottom() + 30));
    settle();

    expectSelected({1}, 1);
    EXPECT_EQ(window->focusWidget(), view());
}

TEST_F(PlaylistTableSelectionTest, ARightClickLeavesTheSelectionAlone) {
    startWithSongs(5);
    show();
    click(1);
    QTest::mouseClick(viewport(), Qt::RightButton, Qt::NoModifier, rowPoint(3));
    settle();
    expectSelected({1}, 1);
}

TEST_F(PlaylistTableSelectionTest, DoubleClickingARowPlaysItAndEmptySpacePlaysNothing) {
    startWithFiles(3);
    const QRect last = view()->visualRect(rows()->index(2));
    // The empty space is tried first, while no song is current, so a current track afterwards
    // could only come from this double click.
    QTest::mouseDClick(viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(40, last.bottom() + 20));
    settle();
    EXPECT_FALSE(model->currentTrack().has_value());

    QTest::mouseDClick(viewport(), Qt::LeftButton, Qt::NoModifier, rowPoint(1));
    settle();
    ASSERT_TRUE(model->currentTrack().has_value());
    EXPECT_EQ(model->currentTrack()->id, idAt(1));
    EXPECT_EQ(model->playbackPlaylistID(), shown().id);
    // The current track is set before sound necessarily runs, so playing is waited for rather than
    // checked at once.
    EXPECT_TRUE(waitFor([this] { return model->player().isPlaying(); }));
}

TEST_F(PlaylistTableSelectionTest, ReturnAndEnterPlayThePrimarySongAndSpaceTogglesPlay) {
    startWithFiles(4);
    // The primary song is the second of the two selected, which tells playing the primary song
    // from playing the first selected one.
    model->setSelection({idAt(1), idAt(2)}, idAt(2));
    settle();
    key(Qt::Key_Return);
    ASSERT_TRUE(model->currentTrack().has_value());
    EXPECT_EQ(model->currentTrack()->id, idAt(2));
    ASSERT_TRUE(waitFor([this] { return model->player().isPlaying(); }));

    key(Qt::Key_Space);
    EXPECT_TRUE(waitFor([this] { return !model->player().isPlaying(); }));
    key(Qt::Key_Space);
    EXPECT_TRUE(waitFor([this] { return model->player().isPlaying(); }));

    model->setSelection({idAt(3)}, idAt(3));
    settle();
    // The keypad's Enter is a key code of its own in Qt, different from Return, and arrives with
    // the keypad modifier.
    QTest::keyClick(view(), Qt::Key_Enter, Qt::KeypadModifier);
    settle();
    EXPECT_EQ(model->currentTrack()->id, idAt(3));
}

TEST_F(PlaylistTableSelectionTest, BackspaceAndDeleteRemoveTheSelectedSongs) {
    for (const int removal : {Qt::Key_Backspace, Qt::Key_Delete}) {
        SCOPED_TRACE(removal);
        startWithSongs(5);
        show();
        const QUuid kept = idAt(0);
        model->setSelection({idAt(1), idAt(3)}, idAt(1));
        settle();
        key(removal);
        // Two of five songs go, which leaves three. The check is an ASSERT because the next line
        // reads row 0.
        ASSERT_EQ(rows()->rowCount(), 3);
        EXPECT_EQ(rows()->tracks()[0].id, kept);
        EXPECT_EQ(shown().tracks.size(), 3u);
        // The removal is written in the background; it must not land on the next round's library.
        model->waitForSaves();
        tester.reset();
        window.reset();
    }
}

TEST_F(PlaylistTableSelectionTest, RemovingThePlayingSongAsksFirst) {
    startWithFiles(3);
    model->play(shown().tracks[1], shown().id);
    ASSERT_TRUE(waitFor([this] { return model->player().isPlaying(); }));
    settle();
    key(Qt::Key_Delete);
    // The answer below needs a pending question, so the test stops here if none was asked.
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    dialogs->answer(RemovalAnswer::cancel);
    settle();
    EXPECT_EQ(rows()->rowCount(), 3);
    EXPECT_TRUE(model->player().isPlaying());
}

TEST_F(PlaylistTableSelectionTest, LeftAndRightSwitchCollectionsAroundAndControlKeepsTheStandardKeys) {
    startWith({collection("Первая", 2), collection("Вторая", 3), collection("Третья", 4)});
    show();
    const auto shownName = [this] { return model->selectedPlaylist()->name; };
    key(Qt::Key_Right);
    EXPECT_EQ(shownName(), "Вторая");
    EXPECT_EQ(rows()->rowCount(), 3);
    // From the second collection the first Left reaches the first one and the second Left wraps
    // round to the third; the Right after that wraps forward to the first again.
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    EXPECT_EQ(shownName(), "Третья");
    key(Qt::Key_Right);
    EXPECT_EQ(shownName(), "Первая");

    // With Control held, Right must not switch collections and Backspace must not remove a song,
    // so the name and both rows stay.
    key(Qt::Key_Right, Qt::ControlModifier);
    key(Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(shownName(), "Первая");
    EXPECT_EQ(rows()->rowCount(), 2);
}

TEST_F(PlaylistTableSelectionTest, ANewPrimaryRowIsScrolledJustIntoView) {
    startWithSongs(60);
    show(420, 300);
    QScrollBar& bar = *view()->verticalScrollBar();
    const int visible = viewport()->height();
    ASSERT_EQ(bar.value(), 0);

    model->setSelection({idAt(30)}, idAt(30));
    settle();
    const QRect below = view()->visualRect(rows()->index(30));
    // Row 30 comes from below and stops as soon as it is whole, its lower edge on the viewport's
    // lower edge. Row 5, coming from above, stops with its top at 0.
    EXPECT_EQ(below.top() + below.height(), visible);

    model->setSelection({idAt(5)}, idAt(5));
    settle();
    EXPECT_EQ(view()->visualRect(rows()->index(5)).top(), 0);

    // A row already in view does not move.
    const int before = bar.value();
    model->setSelection({idAt(6)}, idAt(6));
    settle();
    EXPECT_EQ(bar.value(), before);

    // Without reduced motion the same reveal is animated.
    table->setReduceMotion(false);
    model->setSelection({idAt(50)}, idAt(50));
    settle();
    // The row must not have arrived yet, which shows that the scrolling takes time.
    // QRect::bottom() is top plus height minus one, hence the added 1.
    EXPECT_NE(view()->visualRect(rows()->index(50)).bottom() + 1, visible);
    ASSERT_TRUE(waitFor([&] { return view()->visualRect(rows()->index(50)).bottom() + 1 == visible; },
                        std::chrono::seconds(2)));
}

TEST_F(PlaylistTableSelectionTest, FocusPlaylistGivesTheTableTheKeyboardFocus) {
    startWithSongs(3);
    show();
    auto* field = new QLineEdit;
    window->layout()->addWidget(field);
    field->setFocus();
    // The callback is checked before the call, since an unset one cannot be called.
    ASSERT_TRUE(model->focusPlaylist);
    model->focusPlaylist();
    EXPECT_EQ(window->focusWidget(), view());
}

}  // namespace
}  // namespace quorvel
