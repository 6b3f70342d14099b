// The song table's rows follow the model and the player, and reload no more than what changed.
#include <QAccessible>
#include <QImage>

#include "model/DragTokens.hpp"
#include "tests/ui/TableFixture.hpp"
#include "ui/SystemColors.hpp"
#include "ui/TrackCell.hpp"

namespace quorvel {
namespace {

using testing::TableTest;

// Each test changes the model or the player and then reads what the song table made of it. Signal
// spies on the table's row model tell the outcomes apart: dataChanged for single rows, modelReset
// for a full reload. The spies are created once the collection is on show, so they count the
// change under test and not the set-up. After changing the model directly, a test calls settle()
// before it looks at the rows.
class PlaylistTableRefreshTest : public TableTest {
protected:
    // A shown collection of real songs, the second one playing.
    void startPlaying(int songs = 3) {
        Playlist playlist = Playlist::make("Сет");
        for (int i = 0; i < songs; ++i) playlist.tracks.push_back(songFile("song" + std::to_string(i), 30));
        startWith({playlist, collection("Другая", 2)});
        show();
        // The collection's id goes along with the song because the play mark depends on both: the
        // same player state shows no mark in another collection.
        model->play(shown().tracks[1], shown().id);
        // A failed ASSERT leaves this helper only, not the test that called it, so the checks of
        // that test still run and may fail as well.
        ASSERT_TRUE(waitFor([this] { return model->player().isPlaying(); }));
        settle();
    }
};

TEST_F(PlaylistTableRefreshTest, PositionTicksReloadNoRowSelectNothingAndScrollNothing) {
    startPlaying();
    ASSERT_EQ(indicator(1), QString::fromUtf8("▶"));
    QSignalSpy ticks(&model->player(), &AudioPlayer::positionChanged);
    QSignalSpy changed(rows(), &QAbstractItemModel::dataChanged);
    QSignalSpy resets(rows(), &QAbstractItemModel::modelReset);
    QSignalSpy selections(view()->selectionModel(), &QItemSelectionModel::selectionChanged);
    QSignalSpy scrolls(view()->verticalScrollBar(), &QScrollBar::valueChanged);
    QSignalSpy modelSelections(model, &AppModel::selectedTrackIDsChanged);

    // Half a second of the 30 Hz tick.
    async::runEventLoopUntil([] { return false; }, std::chrono::milliseconds(500));

    // Half a second at 30 Hz is about 15 ticks; asking for 8 leaves room for a slow machine. The
    // lower bound also gives the zeros below their meaning, since without ticks they would hold
    // trivially.
    EXPECT_GE(ticks.count(), 8);
    EXPECT_TRUE(reloadedRows(changed).empty());
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(selections.count(), 0);
    EXPECT_EQ(scrolls.count(), 0);
    EXPECT_EQ(modelSelections.count(), 0);
}

TEST_F(PlaylistTableRefreshTest, PausingTurnsThePlayMarkIntoThePauseMarkInThatRowAlone) {
    startPlaying();
    QSignalSpy changed(rows(), &QAbstractItemModel::dataChanged);
    QSignalSpy resets(rows(), &QAbstractItemModel::modelReset);

    model->togglePlay();
    ASSERT_TRUE(waitFor([this] { return !model->player().isPlaying(); }));
    settle();

    EXPECT_EQ(indicator(1), QString::fromUtf8("Ⅱ"));
    // The braces list the expected rows: this is one entry, row 1, not a vector of one zero.
    EXPECT_EQ(reloadedRows(changed), std::vector<int>{1});
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(indicator(0), "01");
    EXPECT_EQ(indicator(2), "03");
}

TEST_F(PlaylistTableRefreshTest, ThePlayMarkShowsOnlyWhileItsCollectionIsShown) {
    startPlaying();
    // Both ids are copied before the selection changes, because shown() follows the selected
    // collection and would name the other one afterwards.
    const QUuid playingFrom = shown().id;
    const QUuid other = model->playlists()[1].id;

    model->select(other);
    settle();
    ASSERT_EQ(rows()->rowCount(), 2);
    // The song goes on playing from the first collection. Row 1 exists here too, so a mark
    // remembered by row number alone would wrongly appear in place of "02".
    EXPECT_FALSE(rows()->playing().has_value());
    EXPECT_EQ(indicator(0), "01");
    EXPECT_EQ(indicator(1), "02");

    model->select(playingFrom);
    settle();
    EXPECT_EQ(indicator(1), QString::fromUtf8("▶"));
    EXPECT_TRUE(rows()->data(rows()->index(1), PlaylistTableModel::MarkedRole).toBool());
}

TEST_F(PlaylistTableRefreshTest, AColourChangeReloadsThatRowAlone) {
    startWithSongs(6);
    show();
    QSignalSpy changed(rows(), &QAbstractItemModel::dataChanged);
    QSignalSpy resets(rows(), &QAbstractItemModel::modelReset);

    model->colorTracks({idAt(2)}, shown().id, TrackColor::red);
    settle();

    EXPECT_EQ(reloadedRows(changed), std::vector<int>{2});
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(rows()->tracks()[2].color, TrackColor::red);
    EXPECT_EQ(rows()->data(rows()->index(2), PlaylistTableModel::TrackColorRole).value<QColor>(),
              QColor(255, 59, 48));
}

TEST_F(PlaylistTableRefreshTest, AddingRemovingAndReorderingReloadEverythingAndKeepTheSelection) {
    // One round of the test: the name appears in failure messages, and apply makes the edit on the
    // running model and the collection on show.
    struct Edit {
        const char* name;
        std::function<void(AppModel&, const Playlist&)> apply;
        // A removal moves the model's selection to the removed song's row instead.
        bool keepsSongsSelected = true;
    };
    const std::vector<Edit> edits = {
        {"add",
         [](AppModel& model, const Playlist& shown) {
             // The new song goes in at the front, so the selected songs move from rows 2 and 3 to
             // 3 and 4. A selection kept by row number would end up on the wrong songs.
             model.updatePlaylists([&](std::vector<Playlist>& all) {
                 all[0].tracks.insert(all[0].tracks.begin(), testing::makeTrack("Новая"));
             });
             (void)shown;
         }},
        {"remove",
         [](AppModel& model, const Playlist& shown) { model.removeTracks({shown.tracks[0].id}, shown.id); },
         false},
        {"reorder",
         [](AppModel& model, const Playlist& shown) {
             model.acceptTokens({DragTokens::track(shown.id, shown.tracks[4].id)}, shown.id,
                                shown.tracks[0].id);
         }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        startWithSongs(6);
        show();
        model->setSelection({idAt(2), idAt(3)}, idAt(3));
        settle();
        ASSERT_EQ(tableSelection(), (std::vector<int>{2, 3}));
        // The ids are taken before the edit, since afterwards the same row numbers can stand for
        // other songs.
        const QUuid first = idAt(2);
        const QUuid second = idAt(3);
        QSignalSpy resets(rows(), &QAbstractItemModel::modelReset);

        edit.apply(*model, shown());
        settle();

        // Exactly one reset is expected, so an edit may not reach the table as a series of
        // reloads.
        EXPECT_EQ(resets.count(), 1);
        EXPECT_EQ(tableSelection(), modelSelection());
        if (edit.keepsSongsSelected) {
            // row() gives an optional that is dereferenced unchecked, so this branch is for edits
            // that leave both songs in the table. Sorting allows for an edit that swaps their
            // order.
            std::vector<int> expected{*rows()->row(first), *rows()->row(second)};
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(modelSelection(), expected);
        } else {
            // The removed song was in row 0 and was not selected, yet the selection leaves rows 2
            // and 3 for row 0, which now holds the song formerly in row 1.
            EXPECT_EQ(modelSelection(), (std::vector<int>{0}));
        }
        EXPECT_EQ(rows()->rowCount(), static_cast<int>(shown().tracks.size()));
        for (std::size_t i = 0; i < shown().tracks.size(); ++i)
            EXPECT_EQ(rows()->tracks()[i], shown().tracks[i]);
        // The next round builds its table anew, so this round's tester and window are released
        // here, the tester first.
        tester.reset();
        window.reset();
    }
}

TEST_F(PlaylistTableRefreshTest, RowNumbersHaveAtLeastTwoDigits) {
    startWithSongs(120);
    show();
    EXPECT_EQ(indicator(0), "01");
    EXPECT_EQ(indicator(8), "09");
    // Numbers are the row index plus one, padded with a zero to two digits: index 9 is the first
    // that needs no padding, and index 99 the first with three digits.
    EXPECT_EQ(indicator(9), "10");
    EXPECT_EQ(indicator(99), "100");
    EXPECT_EQ(indicator(119), "120");
}

TEST_F(PlaylistTableRefreshTest, ASearchShowsTheMatchingRowsOnly) {
    startWithSongs(12);
    show();
    // The search ignores case and matches part of a title, so "песня 1" finds number 1 as well as
    // 10, 11 and 12.
    model->setSearch("песня 1");
    settle();
    std::vector<std::string> titles;
    for (const Track& track : rows()->tracks()) titles.push_back(track.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Песня 1", "Песня 10", "Песня 11", "Песня 12"}));
    // The second match is the tenth song of the collection but is numbered "02": numbers count the
    // rows on show.
    EXPECT_EQ(indicator(1), "02");
}

TEST_F(PlaylistTableRefreshTest, ToolTipsShowTheAnalysisStatusWithoutReloadingRows) {
    // The songs' files do not exist, so their background analysis fails with a status text.
    startWithSongs(3);
    show();
    QSignalSpy changed(rows(), &QAbstractItemModel::dataChanged);
    ASSERT_TRUE(waitFor([this] { return model->analyses().status().size() == 3; }));
    settle();

    for (int row = 0; row < 3; ++row) {
        const std::string& status = model->analyses().status().at(idAt(static_cast<std::size_t>(row)));
        ASSERT_FALSE(status.empty());
        EXPECT_EQ(rows()->data(rows()->index(row), Qt::ToolTipRole).toString().toStdString(), status);
    }
    // reloadedRows leaves out notices that concern the tool tip alone; the same spy must hold at
    // least one of those for the last check to pass.
    EXPECT_TRUE(reloadedRows(changed).empty());
    bool toolTipsAnnounced = false;
    // The third argument of dataChanged is the list of changed roles. It must be the tool tip role
    // and nothing else, so that a view need not redraw the row.
    for (const QList<QVariant>& notice : changed)
        toolTipsAnnounced |= notice.at(2).value<QList<int>>() == QList<int>{Qt::ToolTipRole};
    EXPECT_TRUE(toolTipsAnnounced);
}

TEST_F(PlaylistTableRefreshTest, RowsAreNamedForAssistiveTechnology) {
    Playlist playlist = Playlist::make("Сет");
    Track song = testing::makeTrack("Вальс", "Оркестр");
    // 185 seconds are 3 minutes and 5 seconds, read out as "3:05" with the seconds padded.
    song.duration = 185;
    song.color = TrackColor::purple;
    playlist.tracks.push_back(song);
    playlist.tracks.push_back(testing::makeTrack("Танго", "Квартет"));
    startWith({playlist});
    show();
    EXPECT_EQ(rows()->data(rows()->index(0), Qt::AccessibleTextRole).toString(),
              QString::fromUtf8("Вальс, Оркестр, 3:05, Фиолетовый"));
    EXPECT_EQ(rows()->data(rows()->index(1), Qt::AccessibleTextRole).toString(),
              QString::fromUtf8("Танго, Квартет, 3:00, Без цвета"));
}

TEST_F(PlaylistTableRefreshTest, TheModelsSelectionIsCopiedIntoTheTableWithoutComingBack) {
    startWithSongs(8);
    show();
    QSignalSpy modelSelections(model, &AppModel::selectedTrackIDsChanged);
    QSignalSpy primaries(model, &AppModel::selectedTrackIDChanged);

    model->setSelection({idAt(1), idAt(5)}, idAt(5));
    settle();

    EXPECT_EQ(tableSelection(), (std::vector<int>{1, 5}));
    // A table that wrote the copied selection back to the model as if the user had made it could
    // raise a second signal here.
    EXPECT_EQ(modelSelections.count(), 1);
    EXPECT_EQ(primaries.count(), 1);
    EXPECT_EQ(model->selectedTrackID(), idAt(5));
}

TEST_F(PlaylistTableRefreshTest, SelectedAndColouredRowsAreDrawnInTheirColours) {
    startWithSongs(4);
    show();
    model->colorTracks({idAt(2)}, shown().id, TrackColor::red);
    model->setSelection({idAt(1)}, idAt(1));
    settle();
    const QImage image = window->grab().toImage();
    // Beside the texts, just inside the rounded rows' trailing edge.
    const auto colourAt = [&](int row) {
        // The image covers the whole window, so the point is converted from the viewport's
        // coordinates to the window's.
        return image.pixelColor(
            viewport()->mapTo(window.get(), QPoint(viewport()->width() - 8, rowPoint(row).y())));
    };
    const QColor plain = colourAt(0);
    const QColor selected = colourAt(1);
    const QColor tinted = colourAt(2);
    EXPECT_NE(selected, plain);
    // Comparing channels instead of exact colours keeps the check valid when the row colours are
    // blended with the background. Row 0, neither selected nor coloured, is the reference.
    EXPECT_GT(selected.green(), selected.red());
    EXPECT_NE(tinted, plain);
    EXPECT_GT(tinted.red(), tinted.blue());
}

}  // namespace
}  // namespace quorvel
