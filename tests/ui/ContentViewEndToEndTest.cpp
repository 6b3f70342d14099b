// The main window's content driving a real model, offscreen: music chosen through the empty
// state, played, switched to its instrumental, sought on the waveform, its tempo tapped, and its
// collection renamed and deleted.
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <array>

#include "tests/ui/ContentFixture.hpp"
#include "ui/CollectionTab.hpp"
#include "ui/CollectionTabs.hpp"
#include "ui/DeleteConfirmation.hpp"
#include "ui/EmptyState.hpp"
#include "ui/InstrumentalButton.hpp"
#include "ui/NowPlayingBlock.hpp"
#include "ui/OneLineLabel.hpp"
#include "ui/RenameDialog.hpp"
#include "ui/SongArea.hpp"
#include "ui/SymbolButton.hpp"
#include "ui/SystemColors.hpp"
#include "ui/TempoButton.hpp"
#include "ui/TempoControls.hpp"
#include "ui/TempoPopover.hpp"
#include "ui/TempoText.hpp"
#include "ui/TransportRow.hpp"
#include "ui/WaveformView.hpp"

namespace quorvel {
namespace {

class ContentViewEndToEnd : public testing::ContentTest {
protected:
    void chooseFromMenu(const QUuid& id, int entry) {
        auto menu = content->tabs()->contextMenu(id);
        ASSERT_NE(menu, nullptr);
        menu->actions().at(entry)->trigger();
        settle();
    }
};

TEST_F(ContentViewEndToEnd, ImportPlayInstrumentalSeekTapRenameAndDelete) {
    startWith({collection("Сет")});
    show();
    NowPlayingBlock* block = content->nowPlaying();

    // Music chosen through the empty state's button and the model's open panel.
    const auto folder = songPath("Вальс", 40, testing::clicks(120, 0.1, 44100)).parent_path();
    songPath("Танго", 3);
    dialogs->nextChoice = std::vector<std::filesystem::path>{folder};
    click(content->songArea()->emptyState()->chooseButton());
    ASSERT_TRUE(waitFor([&] { return !model->isImporting() && shown().tracks.size() == 2; }));
    EXPECT_FALSE(content->songArea()->emptyState()->isVisible());

    // Play: the selected song, else the collection's first.
    const auto found = std::find_if(shown().tracks.begin(), shown().tracks.end(),
                                    [](const Track& track) { return track.title == "Вальс"; });
    ASSERT_NE(found, shown().tracks.end());
    const Track waltz = *found;
    model->setSelection({waltz.id}, waltz.id);
    click(block->transport()->playButton());
    ASSERT_TRUE(waitFor([&] { return player().isPlaying(); }));
    EXPECT_EQ(block->titleLabel()->text(), QStringLiteral("Вальс"));
    EXPECT_TRUE(block->waveform()->isEnabled());
    EXPECT_EQ(block->transport()->playButton()->symbol(), Symbol::pauseFill);

    // The instrumental: offered once its first pieces are ready, then requested and playing.
    InstrumentalButton* instrumental = block->instrumentalButton();
    EXPECT_FALSE(instrumental->isEnabled());
    ASSERT_TRUE(waitFor([&] { return instrumental->isEnabled(); }, std::chrono::seconds(60)))
        << model->preparationStatus();
    EXPECT_EQ(instrumental->toolTip(), QStringLiteral("Переключить готовый фрагмент без вокала"));
    ASSERT_TRUE(waitFor([&] { return !block->waveform()->peaks().empty(); }))
        << "the record brought the waveform";
    click(instrumental);
    EXPECT_TRUE(player().vocalRequested());
    EXPECT_TRUE(instrumental->accented());
    ASSERT_TRUE(waitFor([&] { return player().vocalActive(); }));
    EXPECT_EQ(instrumental->symbol(), Symbol::micSlashFill);

    // Seek on the waveform: a click at its middle.
    WaveformView* waveform = block->waveform();
    QTest::mouseClick(waveform, Qt::LeftButton, Qt::NoModifier, QPoint(waveform->width() / 2, 20));
    ASSERT_TRUE(waitFor([&] { return player().position() >= 20; }));
    EXPECT_LT(player().position(), 21.5);
    EXPECT_TRUE(player().isPlaying());

    // Tap the tempo three times half a second apart in the popover.
    TempoButton* tempo = block->tempoButton();
    click(tempo);
    ASSERT_TRUE(tempo->popover()->isVisible());
    TempoControls* controls = tempo->popover()->controls();
    // A tap reads the song's clock, which on a busy machine need not advance with the wall
    // clock: each tap is bracketed by the clock read just before and after it.
    std::array<double, 3> before{}, after{};
    for (int tap = 0; tap < 3; ++tap) {
        if (tap > 0) QTest::qWait(500);
        before[tap] = player().currentPosition();
        click(controls->tapButton());
        after[tap] = player().currentPosition();
    }
    ASSERT_GT(before[2], after[0]);
    EXPECT_GE(player().bpm(), 2 * 60.0 / (after[2] - before[0]) - 1e-6);
    EXPECT_LE(player().bpm(), 2 * 60.0 / (before[2] - after[0]) + 1e-6);
    EXPECT_EQ(controls->value(), QString::number(TempoText::rounded(player().bpm())));
    EXPECT_EQ(tempo->text(), QString::number(TempoText::rounded(player().bpm())) + QStringLiteral(" BPM"));
    tempo->popover()->close();
    settle();
    EXPECT_FALSE(content->showTempo());

    // Back to the full song. On a busy machine the player may have gone back by itself meanwhile
    // (too little of the instrumental lay ahead of the seek); it is asked for again first, and the
    // click comes before the player's next tick.
    if (!player().vocalRequested()) {
        ASSERT_TRUE(waitFor([&] { return player().vocalAvailable(); }));
        click(instrumental);
        ASSERT_TRUE(waitFor([&] { return player().vocalRequested() && player().vocalAvailable(); }));
    }
    click(instrumental);
    EXPECT_FALSE(player().vocalRequested());
    ASSERT_TRUE(waitFor([&] { return !player().vocalActive(); }));
    EXPECT_EQ(instrumental->symbol(), Symbol::micSlash);

    // Rename the collection from its tab.
    const QUuid set = shown().id;
    chooseFromMenu(set, 0);
    content->renameDialog()->field()->selectAll();
    testing::typeText(content->renameDialog()->field(), QStringLiteral("Вечер"));
    click(content->renameDialog()->saveButton());
    EXPECT_EQ(shown().name, "Вечер");
    EXPECT_EQ(content->tabs()->tab(set)->text(), QStringLiteral("Вечер"));

    // A new collection, deleted again.
    click(content->tabs()->addButton());
    ASSERT_EQ(model->playlists().size(), 2U);
    const QUuid added = model->playlists()[1].id;
    chooseFromMenu(added, 1);
    click(content->deleteConfirmation()->deleteButton());
    ASSERT_EQ(model->playlists().size(), 1U);
    EXPECT_TRUE(player().isPlaying()) << "its own songs were not playing";

    // Deleting the playing collection asks the model's question first.
    chooseFromMenu(set, 1);
    click(content->deleteConfirmation()->deleteButton());
    ASSERT_EQ(dialogs->alerts.size(), 1U);
    dialogs->answer(RemovalAnswer::removeAndStop);
    ASSERT_TRUE(waitFor([&] { return !player().isPlaying(); }));
    ASSERT_EQ(model->playlists().size(), 1U);
    EXPECT_EQ(model->playlists()[0].name, AppModel::defaultPlaylistName);
    EXPECT_EQ(block->titleLabel()->text(), QStringLiteral("Выберите песню"));
    EXPECT_FALSE(block->waveform()->isEnabled());
    EXPECT_TRUE(content->songArea()->emptyState()->isVisible());
}

}  // namespace
}  // namespace quorvel
