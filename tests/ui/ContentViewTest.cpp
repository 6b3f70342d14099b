// The main window's content as a whole: the order of its rows, the header's pin and settings, and
// drops on a collection tab.
#include <QLabel>
#include <QMimeData>
#include <QUrl>

#include "tests/ui/ContentFixture.hpp"
#include "ui/CollectionTab.hpp"
#include "ui/CollectionTabs.hpp"
#include "ui/CountdownView.hpp"
#include "ui/InstrumentalButton.hpp"
#include "ui/NowPlayingBlock.hpp"
#include "ui/OneLineLabel.hpp"
#include "ui/PlaylistTable.hpp"
#include "ui/PlaylistTableModel.hpp"
#include "ui/QuorvelTableView.hpp"
#include "ui/SearchRow.hpp"
#include "ui/SongArea.hpp"
#include "ui/SymbolButton.hpp"
#include "ui/SystemColors.hpp"
#include "ui/TempoButton.hpp"
#include "ui/TransportRow.hpp"
#include "ui/WaveformView.hpp"
#include "ui/WindowHeader.hpp"

namespace quorvel {
namespace {

// Checks a ContentView shown in a real window: where its parts stand, which widget starts with the
// focus, and what its pin, settings button and tab drops do. Each test calls startWith() and then
// show(), in that order because show() builds the view on the model that startWith() stores.
// Clicks and drops go in at the widgets, and results are read back from the widgets, the model, or
// the fixture's settingsOpened and pinnings, which the view's two callbacks fill.
class ContentViewTest : public testing::ContentTest {
protected:
    // Maps the widget's top left corner into the content, so the widget must be a descendant of
    // it. The right() and bottom() of a QRect are the last pixels inside it: a width of 520 from
    // left 0 gives a right of 519.
    QRect inContent(const QWidget* widget) const {
        return QRect(widget->mapTo(content, QPoint(0, 0)), widget->size());
    }
};

TEST_F(ContentViewTest, TheRowsStandInTheirOrderAcrossTheWholeWidth) {
    startWith({collection("Сет", songs(3))});
    show();
    EXPECT_EQ(content->minimumSize(), QSize(440, 360));
    const std::vector<QWidget*> rows{content->header(), content->nowPlaying(), content->tabs(),
                                     content->searchRow(), content->songArea()};
    // Holds the last pixel row of the row above; the next row must not start before it, while gaps
    // between rows are allowed.
    int bottom = 0;
    for (QWidget* row : rows) {
        const QRect area = inContent(row);
        EXPECT_GE(area.top(), bottom) << row->metaObject()->className();
        EXPECT_EQ(area.left(), 0);
        EXPECT_EQ(area.width(), content->width());
        bottom = area.bottom();
    }
    // With the 460 pixels of height that show() asks for by default, the last pixel row is 459.
    EXPECT_EQ(inContent(content->songArea()).bottom(), content->height() - 1) << "the table takes the rest";
    // The song table fills the area and shows the collection's rows.
    EXPECT_EQ(content->table()->parentWidget(), content->songArea());
    EXPECT_EQ(content->table()->size(), content->songArea()->size());
    EXPECT_EQ(content->table()->rows()->rowCount(), 3);

    // The header's buttons sit at the trailing edge.
    const QRect gear = inContent(content->header()->settingsButton());
    EXPECT_LT(inContent(content->header()->pinButton()).right(), gear.left());
    EXPECT_GT(gear.right(), content->width() - 24);

    // In the now-playing block: names left, times right, then waveform, transport, switches.
    NowPlayingBlock* block = content->nowPlaying();
    const QRect title = inContent(block->titleLabel());
    const QRect countdown = inContent(block->countdown());
    const QRect waveform = inContent(block->waveform());
    EXPECT_LT(title.right(), countdown.left());
    // In whole pixels, bottom < top + 1 means bottom <= top, so the two labels may share one pixel
    // row at most.
    EXPECT_LT(inContent(block->titleLabel()).bottom(), inContent(block->artistLabel()).top() + 1);
    EXPECT_LT(countdown.bottom(), inContent(block->positionText()).top() + 1);
    EXPECT_EQ(waveform.height(), 40);
    EXPECT_EQ(waveform.left(), 16);
    // At the default width, 520 - 17 = 503 leaves pixels 504 to 519 free, the same 16 as on the
    // left.
    EXPECT_EQ(waveform.right(), content->width() - 17);
    EXPECT_GT(waveform.top(), countdown.top());
    EXPECT_GT(inContent(block->transport()).top(), waveform.bottom());
    const QRect instrumental = inContent(block->instrumentalButton());
    const QRect tempo = inContent(block->tempoButton());
    EXPECT_GT(instrumental.top(), inContent(block->transport()).bottom());
    EXPECT_LT(instrumental.right(), tempo.left());
    EXPECT_GT(tempo.right(), content->width() - 24);

    // The tabs at their width.
    const QRect tab = inContent(content->tabs()->tab(shown().id));
    EXPECT_EQ(tab.width(), 128);
}

TEST_F(ContentViewTest, TheKeyboardStartsInTheSongTable) {
    startWith({collection("Сет", songs(3))});
    show();
    // QApplication::focusWidget() is null until a window of the application is active, so exposure
    // alone is not enough here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Not the first button of the window, which would take Space for itself.
    EXPECT_EQ(QApplication::focusWidget(), content->table()->table());
}

TEST_F(ContentViewTest, ThePinWritesThePreferenceAndTheWindowFollows) {
    startWith({collection("Сет")});
    show();
    SymbolButton* pin = content->header()->pinButton();
    EXPECT_EQ(pin->symbol(), Symbol::pin);
    EXPECT_EQ(pin->toolTip(), QStringLiteral("Поверх всех окон"));
    EXPECT_EQ(pin->effectiveTint(), SystemColors::secondaryLabel(pin->palette()));
    // Showing the view has already reported the unpinned state once, before any click.
    EXPECT_EQ(pinnings, std::vector<bool>{false}) << "the window is configured at once";

    click(pin);
    EXPECT_TRUE(model->preferences().pinned);
    EXPECT_EQ(pin->symbol(), Symbol::pinFill);
    EXPECT_EQ(pin->toolTip(), QStringLiteral("Открепить окно"));
    // Only the tool tip names the next action; the accessible name stays the same in both states.
    EXPECT_EQ(pin->accessibleName(), QStringLiteral("Поверх всех окон"));
    EXPECT_EQ(pin->effectiveTint(), SystemColors::quorvelAccent());
    // The parentheses keep the comma inside the braces from splitting the macro's argument.
    EXPECT_EQ(pinnings, (std::vector<bool>{false, true}));

    // Other preferences leave the window alone.
    Preferences preferences = model->preferences();
    // Changing a copy of the current preferences keeps pinned true, so the write below differs in
    // the volume only. A third entry in pinnings would mean that the window is configured on
    // writes that do not touch the pin.
    preferences.volume = 0.3F;
    model->setPreferences(preferences);
    EXPECT_EQ(pinnings, (std::vector<bool>{false, true}));

    click(pin);
    EXPECT_FALSE(model->preferences().pinned);
    EXPECT_EQ(pinnings, (std::vector<bool>{false, true, false}));
}

TEST_F(ContentViewTest, TheSettingsButtonAsksTheApplication) {
    startWith({collection("Сет")});
    show();
    SymbolButton* gear = content->header()->settingsButton();
    EXPECT_EQ(gear->symbol(), Symbol::gearshape);
    EXPECT_EQ(gear->toolTip(), QStringLiteral("Настройки"));
    click(gear);
    EXPECT_EQ(settingsOpened, 1);
}

TEST_F(ContentViewTest, FilesDroppedOnATabGoToThatCollection) {
    startWith({collection("Сет"), collection("Бар")});
    show();
    const QUuid bar = model->playlists()[1].id;
    CollectionTab* tab = content->tabs()->tab(bar);
    // The events only point to this data and do not own it, so it has to outlive both of them.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(songPath("Полька", 1).string()))});
    const QPoint at = tab->rect().center();
    // Events sent by hand skip the drag session, in which a drop reaches only a target that
    // accepted the drag before it. The test keeps that order itself and stops if the enter is
    // refused.
    QDragEnterEvent enter(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tab, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tab, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The import finishes later, from the event loop. Waiting for a track as well as for the end
    // of importing keeps an import that has not begun from passing as a finished one.
    ASSERT_TRUE(waitFor([&] { return !model->isImporting() && !model->playlists()[1].tracks.empty(); }));
    EXPECT_EQ(model->playlists()[1].tracks[0].title, "Полька");
    EXPECT_TRUE(model->playlists()[0].tracks.empty());
    // The selection is still the first collection, which startWith() selected.
    EXPECT_NE(model->selectedID(), bar) << "a drop selects nothing";
}

}  // namespace
}  // namespace quorvel
