/*
 * Drives a real mini player over a real model with mouse events and checks what its labels,
 * buttons and waveform show. Each test calls the fixture's start, directly or with preferences,
 * before it touches the model or the window, except the icon theme test, which only draws symbols.
 * Changes in the model are checked at once, while playback, seeking and the stored library are
 * waited for with a time limit.
 */
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QPixmapCache>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "app/WindowConfiguration.hpp"
#include "tests/ui/UiTestSupport.hpp"
#include "tests/ui/windows/WindowsFixture.hpp"
#include "ui/MiniPlayer.hpp"
#include "ui/OneLineLabel.hpp"
#include "ui/SymbolButton.hpp"
#include "ui/WaveformView.hpp"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

class MiniPlayerTest : public WindowsTest {
protected:
    // Two songs of one collection; the mini player shown as a window of its own.
    void start(const Preferences& preferences = {}) {
        // Both songs last 30 s, which the seek test relies on: half of the song is 15 s.
        first = songFile("Первый танец", "Оркестр «Рассвет»", 30);
        second = songFile("Медленный", "Квартет", 30);
        model = &startWith({first, second}, preferences);
        mini = std::make_unique<MiniPlayer>(*model, model->player());
        // Records each pin state the mini player reports. The pin test expects one false right
        // after start, so setting the callback already reports the current state.
        mini->setWindowPinning([this](bool pinned) { pinnedCalls.push_back(pinned); });
        showWindow(*mini);
    }

    // Valid only after start, which sets the model; the reference points into the model's own
    // playlists.
    const QUuid& collection() const { return model->playlists()[0].id; }
    bool playing() const { return model->player().isPlaying(); }

    Track first;
    Track second;
    AppModel* model = nullptr;
    std::unique_ptr<MiniPlayer> mini;
    std::vector<bool> pinnedCalls;
};

TEST_F(MiniPlayerTest, WithNoSongItAsksToChooseOne) {
    start();
    EXPECT_EQ(mini->titleLabel()->text(), "Выберите песню");
    EXPECT_EQ(mini->artistLabel()->text(), "Выберите песню");
    EXPECT_EQ(mini->playButton()->symbol(), Symbol::playFill);
    EXPECT_EQ(mini->waveform()->progress(), 0);
    EXPECT_TRUE(mini->waveform()->peaks().empty());
    EXPECT_TRUE(mini->waveform()->isEnabled());

    // A tap on the waveform asks the player to seek, which it ignores without a song.
    sendMouse(mini->waveform(), QEvent::MouseButtonPress, QPointF(mini->waveform()->width() / 2.0, 12));
    sendMouse(mini->waveform(), QEvent::MouseButtonRelease, QPointF(mini->waveform()->width() / 2.0, 12));
    // An absent effect cannot be waited for, so the event loop runs for a fixed time in which a
    // wrong seek could show.
    QTest::qWait(50);
    EXPECT_EQ(model->player().position(), 0);
    EXPECT_FALSE(model->currentTrack());
}

TEST_F(MiniPlayerTest, SizedToItsContentAt360PointsWide) {
    start();
    EXPECT_EQ(mini->width(), 360);
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    EXPECT_EQ(mini->minimumWidth(), mini->maximumWidth());
    EXPECT_EQ(mini->minimumHeight(), mini->maximumHeight());
    EXPECT_EQ(mini->waveform()->height(), 25);
    // Margins of 14 on both sides leave 328 - 332 - 328 + 328 = 332 of the 360 points; below, 14 +
    // 25 puts the waveform's top 39 points above the window's lower edge.
    EXPECT_EQ(mini->waveform()->width(), 360 - 2 * 14);
    EXPECT_EQ(mini->waveform()->mapTo(mini.get(), QPoint(0, 0)), QPoint(14, mini->height() - 14 - 25));
    // A title far longer than the row ends in an ellipsis instead of widening the window.
    Track longTitle =
        songFile(std::string(20, 'x') + " очень длинное название песни для проверки строки", "", 5);
    model->updatePlaylists(
        [&](std::vector<Playlist>& playlists) { playlists[0].tracks.push_back(longTitle); });
    model->play(longTitle, collection());
    EXPECT_EQ(mini->width(), 360);
    EXPECT_TRUE(mini->titleLabel()->shownText().endsWith(QChar(0x2026)));
    // QRect's right is the last column inside the label, so the title must end before or at the
    // button's first column.
    EXPECT_LE(mini->titleLabel()->geometry().right(), mini->playButton()->geometry().left());
}

TEST_F(MiniPlayerTest, PlayingAndPausedSongs) {
    start();
    QTest::mouseClick(mini->playButton(), Qt::LeftButton);
    // Nothing was current: play/pause starts the shown collection's first song.
    ASSERT_TRUE(waitFor([&] { return playing(); }, 10s));
    // The assertion above ends the test on a timeout, so the optional track is read only once a
    // song has started.
    EXPECT_EQ(model->currentTrack()->id, first.id);
    EXPECT_EQ(mini->titleLabel()->text(), "Первый танец");
    EXPECT_EQ(mini->artistLabel()->text(), "Оркестр «Рассвет»");
    EXPECT_EQ(mini->playButton()->symbol(), Symbol::pauseFill);
    ASSERT_TRUE(waitFor([&] { return mini->waveform()->progress() > 0; }, 10s));
    // The tolerance covers rounding alone: the progress must be the player's position over its
    // duration, not an estimate of the view's own.
    EXPECT_NEAR(mini->waveform()->progress(), model->player().position() / model->player().duration(), 1e-9);

    QTest::mouseClick(mini->playButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !playing(); }, 10s));
    EXPECT_EQ(mini->playButton()->symbol(), Symbol::playFill);
    // Paused, the song stays named.
    EXPECT_EQ(mini->titleLabel()->text(), "Первый танец");

    // A tap at the middle of the waveform seeks to half the song, paused as it was.
    const double middle = mini->waveform()->width() / 2.0;
    sendMouse(mini->waveform(), QEvent::MouseButtonPress, QPointF(middle, 12));
    sendMouse(mini->waveform(), QEvent::MouseButtonRelease, QPointF(middle, 12));
    // Half of 30 s is 15 s. The 0.05 s allowed here is 0.0017 of the song, which fits the 0.002
    // allowed for the progress below.
    ASSERT_TRUE(waitFor([&] { return std::abs(model->player().position() - 15) < 0.05; }, 10s))
        << model->player().position();
    EXPECT_FALSE(playing());
    EXPECT_NEAR(mini->waveform()->progress(), 0.5, 0.002);
}

TEST_F(MiniPlayerTest, NextReachesTheModel) {
    start();
    model->play(first, collection());
    ASSERT_TRUE(waitFor([&] { return playing(); }, 10s));

    QTest::mouseClick(mini->nextButton(), Qt::LeftButton);
    // Checked without waiting: the click must change the current song and the labels at once,
    // while the sound may start later.
    EXPECT_EQ(model->currentTrack()->id, second.id);
    EXPECT_EQ(mini->titleLabel()->text(), "Медленный");
    EXPECT_EQ(mini->artistLabel()->text(), "Квартет");
    ASSERT_TRUE(waitFor([&] { return playing(); }, 10s));

    // The last song with repeat off: nothing follows and nothing changes.
    QTest::mouseClick(mini->nextButton(), Qt::LeftButton);
    EXPECT_EQ(model->currentTrack()->id, second.id);
}

TEST_F(MiniPlayerTest, WaveformShowsTheModelsEnvelopes) {
    start();
    model->play(first, collection());
    const std::vector<float> rms{0.1f, 0.4f, 0.2f};
    const std::vector<float> peaks{0.3f, 0.9f, 0.5f};
    model->setWaveform(rms);
    model->setWaveformPeaks(peaks);
    // The model's waveform arrives as the view's peaks and the model's peaks as its transients;
    // swapping the two would fail here. Nothing waits in between, so the setters must update the
    // view directly.
    EXPECT_EQ(mini->waveform()->peaks(), rms);
    EXPECT_EQ(mini->waveform()->transients(), peaks);
}

TEST_F(MiniPlayerTest, PinTogglesThePreference) {
    Preferences preferences;
    // Volume and font size are set so that the comparison after the click shows whether pinning
    // keeps the other preferences.
    preferences.volume = 0.3F;
    preferences.countdownFontSize = 31;
    start(preferences);
    SymbolButton& pin = *mini->pinButton();
    EXPECT_EQ(pin.symbol(), Symbol::pin);
    EXPECT_EQ(pin.toolTip(), "Поверх всех окон");
    EXPECT_EQ(pinnedCalls, std::vector<bool>{false});

    QTest::mouseClick(&pin, Qt::LeftButton);
    Preferences expected = preferences;
    expected.pinned = true;
    EXPECT_EQ(model->preferences(), expected);
    EXPECT_EQ(pin.symbol(), Symbol::pinFill);
    EXPECT_EQ(pin.toolTip(), "Поверх всех окон");
    // The extra parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(pinnedCalls, (std::vector<bool>{false, true}));
    // The preference changes in memory at once but reaches the stored library later, hence the
    // wait.
    EXPECT_TRUE(waitFor([&] { return storedLibrary().preferences.pinned; }, 3s));

    // The pin is one preference for both windows: a change made elsewhere shows here too.
    expected.pinned = false;
    model->setPreferences(expected);
    EXPECT_EQ(pin.symbol(), Symbol::pin);
    EXPECT_EQ(pinnedCalls, (std::vector<bool>{false, true, false}));

    // Other preferences leave the window alone.
    expected.volume = 0.9F;
    model->setPreferences(expected);
    // Still the three calls from before: a volume change must not report the pin again.
    EXPECT_EQ(pinnedCalls.size(), 3u);
}

TEST_F(MiniPlayerTest, PinKeepsTheWindowOnTopThroughTheShellsWindowBehaviour) {
    start();
    // As the shell wires it: the window behaviour lies behind the mini player and follows the pin.
    auto* behaviour = new WindowConfiguration(mini.get());
    // Replaces the recording callback from start, so pin changes now go to the window behaviour
    // and pinnedCalls no longer grows.
    mini->setWindowPinning([behaviour](bool pinned) { behaviour->configure(pinned, false); });
    EXPECT_FALSE(mini->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(WindowConfiguration::frameAutosaveName(*mini), "Quorvel.mini.v1");
    // The main window's minimum size is not the mini player's.
    EXPECT_EQ(mini->minimumWidth(), 360);

    QTest::mouseClick(mini->pinButton(), Qt::LeftButton);
    EXPECT_TRUE(mini->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Qt hides a window when its flags change, so it must have been shown again after the pin was
    // set.
    EXPECT_TRUE(mini->isVisible());
    QTest::mouseClick(mini->pinButton(), Qt::LeftButton);
    EXPECT_FALSE(mini->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(model->preferences().pinned);
}

TEST_F(MiniPlayerTest, PinnedAndUnpinnedLookDifferentUnderAnIconTheme) {
    // A theme with one pin image for both forms; the fill must still tell them apart.
    const QString previousTheme = QIcon::themeName();
    const QStringList previousPaths = QIcon::themeSearchPaths();
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath("Pins/16x16/actions"));
    {
        // The inner scope closes the file, which writes out the index before the theme is loaded.
        QFile index(root.filePath("Pins/index.theme"));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write(
            "[Icon Theme]\nName=Pins\nDirectories=16x16/actions\n\n[16x16/actions]\nSize=16\nType=Fixed\n");
    }
    QImage square(16, 16, QImage::Format_ARGB32);
    square.fill(Qt::black);
    // All three names get the same black square, so a difference between the two symbols cannot
    // come from the theme's images.
    for (const char* name : {"view-pin-symbolic", "window-pin", "pin"})
        ASSERT_TRUE(square.save(root.filePath(QStringLiteral("Pins/16x16/actions/%1.png").arg(name))));
    QIcon::setThemeSearchPaths({root.path()});
    QIcon::setThemeName(QStringLiteral("Pins"));
    // Drops pixmaps cached under the previous theme, which could otherwise be returned instead of
    // the new icons.
    QPixmapCache::clear();

    const QImage unpinned = Symbols::pixmap(Symbol::pin, 16, Qt::black).toImage();
    const QImage pinned = Symbols::pixmap(Symbol::pinFill, 16, Qt::black).toImage();
    EXPECT_NE(unpinned, pinned);

    QIcon::setThemeSearchPaths(previousPaths);
    QIcon::setThemeName(previousTheme);
    // Cleared again so that the squares do not reach tests that run later in the same process.
    QPixmapCache::clear();
}

}  // namespace
}  // namespace quorvel::testing
