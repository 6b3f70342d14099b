// The song table's context menu: its items for one song and for a selection, what they act on,
// the colour states, removal and showing the file in the file manager.
#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>

#include "library/LibraryCodec.hpp"
#include "tests/platform/desktop/FileManagerRecorder.hpp"
#include "tests/support/PrivateSessionBus.hpp"
#include "tests/ui/TableFixture.hpp"
#include "ui/FileManager.hpp"

namespace quorvel {
namespace {

using testing::TableTest;

QStringList titles(const QMenu& menu) {
    QStringList result;
    for (const QAction* action : menu.actions()) result << (action->isSeparator() ? "—" : action->text());
    return result;
}

// Searches depth first and returns the first exact match, so colours in the submenu are found from
// the top menu. The action belongs to the menu and must not be used after the menu is gone.
QAction* item(const QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions()) {
        if (action->text() == title) return action;
        if (action->menu() != nullptr)
            if (QAction* inner = item(*action->menu(), title)) return inner;
    }
    return nullptr;
}

// Relies on the colour submenu being the third entry, whatever its title, since that title differs
// between one song and a selection.
QMenu* colours(const QMenu& menu) { return menu.actions().at(2)->menu(); }

class PlaylistTableMenuTest : public TableTest {
protected:
    // For tests that play songs or show their files: each song gets a file of 20 seconds, long
    // enough to be still playing when the checks run.
    void startWithFiles(int count) {
        Playlist playlist = Playlist::make("Сет");
        for (int i = 0; i < count; ++i) playlist.tracks.push_back(songFile("song" + std::to_string(i), 20));
        startWith({playlist});
        show(420, 400);
    }

    // The ASSERT leaves only this helper. When a title is missing the failure is recorded, but the
    // calling test goes on with its next line.
    void trigger(const QMenu& menu, const char* title) {
        QAction* action = item(menu, QString::fromUtf8(title));
        ASSERT_NE(action, nullptr) << title;
        action->trigger();
        settle();
    }
};

TEST_F(PlaylistTableMenuTest, TitlesForOneSongAndForASelectionOfThree) {
    startWithSongs(6);
    show(420, 400);
    model->setSelection({idAt(1), idAt(2), idAt(3)}, idAt(1));
    settle();

    // Row 2 is inside the selection, so the titles speak of several songs. Row 5, asked for below,
    // lies outside it and gets the titles for one song while the selection stays as it is.
    const auto several = table->contextMenu(2);
    ASSERT_NE(several, nullptr);
    EXPECT_EQ(titles(*several), (QStringList{"Воспроизвести", "Показать в папке", "Цвет выделенных песен",
                                             "—", "Убрать выделенные песни из коллекции"}));
    const auto one = table->contextMenu(5);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(titles(*one),
              (QStringList{"Воспроизвести", "Показать в папке", "Цвет песни", "—", "Убрать из коллекции"}));
    for (const QAction* action : one->actions()) EXPECT_TRUE(action->shortcut().isEmpty());
    // The positions matter to other tests here: 0 is no colour, 1 green, 2 blue and 6 red.
    EXPECT_EQ(titles(*colours(*one)), (QStringList{"Без цвета", "Зелёный", "Синий", "Оранжевый", "Жёлтый",
                                                   "Фиолетовый", "Красный", "Серый"}));
}

TEST_F(PlaylistTableMenuTest, ASelectedSongsMenuActsOnTheSelectionButPlaysOnlyThatSong) {
    startWithFiles(6);
    model->setSelection({idAt(1), idAt(2), idAt(3)}, idAt(1));
    settle();

    const auto menu = table->contextMenu(2);
    trigger(*menu, "Жёлтый");
    // The menu was opened on row 2, but the colour goes to the whole selection.
    for (const std::size_t i : {1u, 2u, 3u}) EXPECT_EQ(shown().tracks[i].color, TrackColor::yellow);
    EXPECT_EQ(shown().tracks[0].color, TrackColor::none);

    trigger(*menu, "Воспроизвести");
    ASSERT_TRUE(model->currentTrack().has_value());
    // Row 1 is the primary row of the selection, yet the song played is the one the menu was
    // opened on.
    EXPECT_EQ(model->currentTrack()->id, idAt(2));
    EXPECT_TRUE(waitFor([this] { return model->player().isPlaying(); }));
}

TEST_F(PlaylistTableMenuTest, ARightClickOutsideTheSelectionActsOnThatSongAlone) {
    startWithSongs(6);
    show(420, 400);
    model->setSelection({idAt(1), idAt(2)}, idAt(2));
    settle();
    // Kept as an id, because after the removal row 4 holds a different song.
    const QUuid clicked = idAt(4);

    QContextMenuEvent event(QContextMenuEvent::Mouse, rowPoint(4), viewport()->mapToGlobal(rowPoint(4)));
    QApplication::sendEvent(viewport(), &event);
    settle();
    QMenu* menu = view()->openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(titles(*menu).last(), "Убрать из коллекции");
    // Opening the menu on an unselected song must not change the selection, either in the table or
    // in the model.
    EXPECT_EQ(tableSelection(), (std::vector<int>{1, 2}));
    EXPECT_EQ(modelSelection(), (std::vector<int>{1, 2}));
    // The item is triggered directly afterwards, which does not need the menu to be visible, only
    // to exist still.
    menu->close();

    trigger(*menu, "Убрать из коллекции");
    EXPECT_EQ(shown().tracks.size(), 5u);
    EXPECT_FALSE(rows()->row(clicked).has_value());
    // The removal moves the model's selection to the removed song's row; the table follows.
    EXPECT_EQ(tableSelection(), modelSelection());
}

TEST_F(PlaylistTableMenuTest, EmptySpaceActsOnTheSelectedRowAndWithoutOneOpensNothing) {
    startWithSongs(4);
    show(420, 400);
    model->setSelection({idAt(0), idAt(3)}, idAt(3));
    settle();
    // No row means a click on empty space. The menu then falls back to the selection, here rows 0
    // and 3.
    const auto menu = table->contextMenu(std::nullopt);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(titles(*menu).last(), "Убрать выделенные песни из коллекции");
    trigger(*menu, "Убрать выделенные песни из коллекции");
    EXPECT_EQ(shown().tracks.size(), 2u);

    // Cleared explicitly, because a removal can leave another song selected, and the menu would
    // then have something to act on.
    model->setSelection({}, std::nullopt);
    settle();
    ASSERT_TRUE(tableSelection().empty());
    EXPECT_EQ(table->contextMenu(std::nullopt), nullptr);
    // Two of the four songs are left, so row 1 is the last one and the point lies in the free
    // space below it.
    const QPoint below(60, view()->visualRect(rows()->index(1)).bottom() + 30);
    QContextMenuEvent event(QContextMenuEvent::Mouse, below, viewport()->mapToGlobal(below));
    QApplication::sendEvent(viewport(), &event);
    EXPECT_EQ(view()->openMenu(), nullptr);
}

TEST_F(PlaylistTableMenuTest, TheColourItemsShowWhichColoursTheSongsHave) {
    startWithSongs(4);
    show(420, 400);
    model->colorTracks({idAt(1)}, shown().id, TrackColor::red);
    model->colorTracks({idAt(2)}, shown().id, TrackColor::green);
    model->setSelection({idAt(1), idAt(2)}, idAt(1));
    settle();

    auto menu = table->contextMenu(1);
    using State = PlaylistTable::MenuState;
    std::vector<State> states;
    for (const QAction* action : colours(*menu)->actions())
        states.push_back(PlaylistTable::menuState(*action));
    // One song is red and the other green, so each of these colours applies to only part of the
    // selection and is mixed. "Без цвета" is off because neither song is without a colour.
    EXPECT_EQ(states, (std::vector<State>{State::off, State::mixed, State::off, State::off, State::off,
                                          State::off, State::mixed, State::off}));
    EXPECT_TRUE(colours(*menu)->actions().at(0)->icon().isNull());
    for (int tag = 1; tag < 8; ++tag) EXPECT_FALSE(colours(*menu)->actions().at(tag)->icon().isNull());

    // Taken before the change. The later comparison allows equality, since a coarse file clock may
    // give both writes the same time; the decoded colours are the stronger evidence.
    const auto written = std::filesystem::last_write_time(home.libraryFile());
    trigger(*menu, "Синий");
    EXPECT_EQ(shown().tracks[1].color, TrackColor::blue);
    EXPECT_EQ(shown().tracks[2].color, TrackColor::blue);
    // Written at once, not after the deferred save's delay.
    model->waitForSaves();
    const LibraryState onDisk = LibraryCodec::decode(testing::readFile(home.libraryFile()));
    EXPECT_GE(std::filesystem::last_write_time(home.libraryFile()), written);
    EXPECT_EQ(onDisk.playlists[0].tracks[1].color, TrackColor::blue);
    EXPECT_EQ(onDisk.playlists[0].tracks[2].color, TrackColor::blue);

    // Built again, because the states checked before belong to the menu made for the earlier
    // colours.
    menu = table->contextMenu(1);
    const QAction* blue = colours(*menu)->actions().at(2);
    EXPECT_EQ(PlaylistTable::menuState(*blue), State::on);
    EXPECT_TRUE(blue->isChecked());
    EXPECT_FALSE(colours(*menu)->actions().at(6)->isChecked());
}

TEST_F(PlaylistTableMenuTest, RemovingThePlayingSongThroughTheMenuAsksFirst) {
    startWithFiles(3);
    model->play(shown().tracks[1], shown().id);
    ASSERT_TRUE(waitFor([this] { return model->player().isPlaying(); }));
    // The menu is opened on row 0, which is not playing; the question must come up because the
    // selection also contains the playing row 1.
    model->setSelection({idAt(0), idAt(1)}, idAt(0));
    settle();

    const auto menu = table->contextMenu(0);
    trigger(*menu, "Убрать выделенные песни из коллекции");
    // One question for the whole selection, not one for each song.
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    dialogs->answer(RemovalAnswer::cancel);
    settle();
    EXPECT_EQ(shown().tracks.size(), 3u);
    EXPECT_EQ(rows()->rowCount(), 3);
    EXPECT_TRUE(model->player().isPlaying());
}

TEST_F(PlaylistTableMenuTest, ShowInFolderAsksTheFileManagerOnTheSessionBus) {
    // Declared before the recorder, so that it is destroyed after it and the recorder never
    // outlives its bus.
    test::PrivateSessionBus bus;
    if (!bus.started()) GTEST_SKIP() << "dbus-daemon did not start";
    testing::FileManagerRecorder fileManager(bus.address());
    ASSERT_TRUE(fileManager.registered());
    const QByteArray previous = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // Must be set before the item is triggered, so that the request goes to the private bus and
    // not to the desktop's own.
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(bus.address()));

    startWithFiles(2);
    const auto menu = table->contextMenu(1);
    trigger(*menu, "Показать в папке");
    // The result is stored instead of asserted at once: a failed ASSERT would leave the test
    // before the environment variable is put back.
    const bool asked = waitFor([&] { return !fileManager.calls.empty(); }, std::chrono::seconds(10));
    qputenv("DBUS_SESSION_BUS_ADDRESS", previous);

    ASSERT_TRUE(asked);
    ASSERT_EQ(fileManager.calls.size(), 1u);
    // The file manager receives URIs, not paths, so the expected value is the file URL in
    // percent-encoded form.
    EXPECT_EQ(fileManager.calls[0].uris,
              QStringList{QUrl::fromLocalFile(QString::fromStdString(shown().tracks[1].fallbackPath))
                              .toString(QUrl::FullyEncoded)});
    EXPECT_FALSE(model->errorMessage().has_value());
}

TEST_F(PlaylistTableMenuTest, ShowInFolderWithoutAFileManagerSaysSo) {
    // A session bus on which no file manager answers, and a platform that opens no folders.
    test::PrivateSessionBus bus;
    // The bus runs but no recorder is registered on it, so the request finds no one to answer.
    if (!bus.started()) GTEST_SKIP() << "dbus-daemon did not start";
    const QByteArray previous = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(bus.address()));

    startWithFiles(2);
    const auto menu = table->contextMenu(1);
    trigger(*menu, "Показать в папке");
    const bool told = waitFor([this] { return model->errorMessage().has_value(); }, std::chrono::seconds(10));
    qputenv("DBUS_SESSION_BUS_ADDRESS", previous);

    ASSERT_TRUE(told) << "nothing happened, silently";
    const std::filesystem::path file = shown().tracks[1].fallbackPath;
    EXPECT_EQ(*model->errorMessage(), FileManager::unansweredText(file));
    // The message has to name both the file and its folder, so that the user can find it by hand.
    EXPECT_NE(model->errorMessage()->find("song1.wav"), std::string::npos);
    EXPECT_NE(model->errorMessage()->find(file.parent_path().string()), std::string::npos);
}

TEST_F(PlaylistTableMenuTest, ShowInFolderOfAMissingFileSaysSo) {
    // These songs have titles but no files on disk, which is all this case needs; no bus is set
    // up.
    startWithSongs(2);
    show();
    const auto menu = table->contextMenu(0);
    trigger(*menu, "Показать в папке");
    ASSERT_TRUE(waitFor([this] { return model->errorMessage().has_value(); }));
    EXPECT_EQ(*model->errorMessage(), "Файл «Песня 1» недоступен. Подключите диск или добавьте файл заново.");
}

}  // namespace
}  // namespace quorvel
