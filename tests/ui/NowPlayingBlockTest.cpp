// The now-playing block: what it shows without a song and with one, the waveform's seek and its
// accessible adjustments, and the instrumental switch's three states.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <cmath>
#include <limits>

#include "library/TimeLabel.hpp"
#include "tests/ui/ContentFixture.hpp"
#include "ui/CountdownView.hpp"
#include "ui/InstrumentalButton.hpp"
#include "ui/NowPlayingBlock.hpp"
#include "ui/OneLineLabel.hpp"
#include "ui/SystemColors.hpp"
#include "ui/WaveformView.hpp"

namespace quorvel {
namespace {

// These tests drive the now-playing block inside a whole content window, except the last, which
// sets the state of a lone InstrumentalButton. A window test first builds the model with
// startWith, then calls show, and only then acts through the model, a mouse click or an accessible
// action. The results are read back from the block's labels, countdown, waveform and switch and
// compared with the player's position. Playback and seeking take effect later, so each such step
// is followed by a waitFor before anything that depends on it is checked.
class NowPlayingBlockTest : public testing::ContentTest {
protected:
    // Asked from content on each call instead of being stored, so it stays right in the test that
    // builds a new window for each round.
    NowPlayingBlock* block() const { return content->nowPlaying(); }
};

TEST_F(NowPlayingBlockTest, WithoutASongItInvitesToChooseOne) {
    startWith({collection("Сет", songs(2))});
    show();
    EXPECT_EQ(block()->titleLabel()->text(), QStringLiteral("Выберите песню"));
    EXPECT_EQ(block()->artistLabel()->text(), QStringLiteral("Добавьте музыку или перетащите папку"));
    EXPECT_EQ(block()->positionText()->text(), QStringLiteral("0:00"));
    EXPECT_EQ(block()->countdown()->remaining(), 0.0);
    // The sign is the typographic minus, not the ASCII hyphen, and it stays even at zero. An
    // expectation typed with a plain hyphen would not match.
    EXPECT_EQ(block()->countdown()->text(), QStringLiteral("−0:00"));
    EXPECT_FALSE(block()->waveform()->isEnabled()) << "no seeking without a song";
    EXPECT_EQ(block()->waveform()->progress(), 0.0);
    EXPECT_FALSE(block()->instrumentalButton()->isEnabled());
    // This is the same wording the switch has when a model is included but nothing is ready, so a
    // missing song has no text of its own.
    EXPECT_EQ(block()->instrumentalButton()->toolTip(),
              QStringLiteral("Вокал станет доступен после подготовки текущего участка"));

    // A press on the disabled waveform asks the player for nothing.
    QTest::mouseClick(block()->waveform(), Qt::LeftButton, Qt::NoModifier,
                      block()->waveform()->rect().center());
    EXPECT_EQ(player().position(), 0.0);
}

TEST_F(NowPlayingBlockTest, TimeLeftAndProgressNeverDivideByZeroOrGoNegative) {
    struct Case {
        double position;
        double duration;
        double remaining;
        double progress;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The two functions treat odd input differently. At 210 of 200 the time left stops at 0
    // instead of going to −10, while progress is not capped and gives 1.05. A zero or negative
    // duration gives 0 for both. A NaN position leaves 0 seconds but passes through as NaN
    // progress.
    for (const Case c :
         {Case{50, 200, 150, 0.25}, Case{0, 0, 0, 0}, Case{10, 0, 0, 0}, Case{210, 200, 0, 1.05},
          Case{0, 200, 200, 0}, Case{nan, 200, 0, nan}, Case{5, -1, 0, 0}}) {
        EXPECT_EQ(NowPlayingBlock::remaining(c.position, c.duration), c.remaining)
            << c.position << "/" << c.duration;
        const double progress = NowPlayingBlock::progress(c.position, c.duration);
        // NaN is unequal to itself, so the EXPECT_EQ below would fail even for the right answer;
        // this case needs its own check.
        if (std::isnan(c.progress)) {
            EXPECT_TRUE(std::isnan(progress)) << "the waveform draws a NaN progress as 0";
        } else {
            EXPECT_EQ(progress, c.progress) << c.position << "/" << c.duration;
        }
    }
}

TEST_F(NowPlayingBlockTest, APlayingSongShowsItsNamesTimesAndSeeksFromTheWaveform) {
    const Track song = songFile("Вальс", 30);
    startWith({collection("Сет", {song})});
    show();
    model->play(song, shown().id);
    // Starting is asynchronous. The countdown's playing state below is only meaningful once the
    // player reports that it runs.
    ASSERT_TRUE(waitFor([&] { return player().isPlaying(); }));
    EXPECT_EQ(block()->titleLabel()->text(), QStringLiteral("Вальс"));
    EXPECT_EQ(block()->artistLabel()->text(), QStringLiteral("Артист Вальс"));
    EXPECT_TRUE(block()->waveform()->isEnabled());
    EXPECT_TRUE(block()->countdown()->playing());

    // A click at three quarters of the waveform.
    WaveformView* waveform = block()->waveform();
    // Three quarters of a 30-second song is 22.5 seconds. The integer division drops a fraction of
    // a pixel, so the seek can land slightly earlier, which is why the wait below settles for 22.
    QTest::mouseClick(waveform, Qt::LeftButton, Qt::NoModifier, QPoint(waveform->width() * 3 / 4, 20));
    ASSERT_TRUE(waitFor([&] { return player().position() >= 22; }));
    // The tolerance of a second covers the pixel rounding and the playback that goes on after the
    // seek.
    EXPECT_NEAR(player().position(), 22.5, 1.0);
    EXPECT_TRUE(player().isPlaying());
    // The song is still running, so a tolerance this small holds only if the waveform, the
    // countdown and position() reflect the same moment. Running the event loop between these
    // checks would put that at risk.
    EXPECT_NEAR(waveform->progress(), player().position() / 30, 1e-9);
    EXPECT_NEAR(block()->countdown()->remaining(), 30 - player().position(), 1e-9);
    EXPECT_EQ(block()->positionText()->text(), QString::fromStdString(timeLabel(player().position())));
}

TEST_F(NowPlayingBlockTest, TheWaveformIsAnAdjustablePositionForAssistiveTechnologies) {
    const Track song = songFile("Вальс", 30);
    startWith({collection("Сет", {song})});
    show();
    model->play(song, shown().id);
    ASSERT_TRUE(waitFor([&] { return player().isPlaying(); }));
    // Paused so that the positions below can be compared exactly; a running song would move on
    // from 10 before the wait saw it.
    model->togglePlay();
    ASSERT_TRUE(waitFor([&] { return !player().isPlaying(); }));

    // Qt keeps the interface in its own cache and owns it, so the test must not delete it.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(block()->waveform());
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Позиция песни"));
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::increaseAction()));

    player().seek(10);
    ASSERT_TRUE(waitFor([&] { return player().position() == 10; }));
    // The value is spoken as a time label, not as a fraction or a bare number of seconds.
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("0:10"));
    // One step is five seconds in either direction: 10 goes to 15 here, and the decrease below
    // brings it back to 10.
    actions->doAction(QAccessibleActionInterface::increaseAction());
    ASSERT_TRUE(waitFor([&] { return player().position() == 15; }));
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    ASSERT_TRUE(waitFor([&] { return player().position() == 10; }));

    // Three seconds before the end the increment asks past the end; the player clamps.
    player().seek(27);
    ASSERT_TRUE(waitFor([&] { return player().position() == 27; }));
    actions->doAction(QAccessibleActionInterface::increaseAction());
    // 27 + 5 would be 32, but the song ends at 30. The wait uses a threshold because the place it
    // stops at is not a round number.
    ASSERT_TRUE(waitFor([&] { return player().position() > 29.9; }));
    // At 44100 frames a second the song has 1,323,000 frames, and the last one starts about
    // 0.00002 seconds before 30. Clamping to 30 itself would miss by more than the tolerance.
    EXPECT_NEAR(player().position(), 30 - 1.0 / 44100, 1e-9) << "one frame before the end";
    EXPECT_EQ(block()->countdown()->text(), QStringLiteral("−0:00"));
}

TEST_F(NowPlayingBlockTest, ABuildWithoutTheVocalModelSaysSoOnTheSwitch) {
    struct Case {
        const char* name;
        // A reference, so the case refers to the worker its helper returns and makes no copy of
        // it.
        StemWorker& worker;
        const char* tooltip;
    };
    for (const Case& c :
         {Case{"without the model", testing::workerWithoutModel(), InstrumentalButton::noModelTooltip},
          Case{"with a model", testing::passThroughWorker(), InstrumentalButton::unavailableTooltip}}) {
        const Track song = songFile("Танго", 6);
        startWith({collection("Сет", {song})}, {}, c.worker);
        show();
        InstrumentalButton* button = block()->instrumentalButton();
        EXPECT_FALSE(button->isEnabled()) << c.name;
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(c.tooltip)) << c.name;
        // Playing changes nothing of it while no instrumental is ready.
        model->play(song, shown().id);
        ASSERT_TRUE(waitFor([&] { return player().isPlaying(); })) << c.name;
        // The pass-through worker may have a part ready by the time playback starts, and then
        // another tooltip is right. The check therefore applies only while the player has no
        // instrumental to offer.
        if (!player().vocalAvailable()) {
            EXPECT_EQ(button->toolTip(), QString::fromUtf8(c.tooltip)) << c.name;
        }
        model->togglePlay();
        // The window goes before the next round's model replaces this one.
        window.reset();
    }
}

// No content window is involved, but the button is a widget and still needs a running
// QApplication.
TEST(InstrumentalButtonLook, ThreeStatesWithTheirSymbolsColoursAndTooltips) {
    // The texts are written out here instead of being taken from the button's constants, so a
    // changed wording fails in this test. The window test above compares with the constants and
    // would still pass.
    const QString availableTip = QStringLiteral("Переключить готовый фрагмент без вокала");
    const QString unavailableTip = QStringLiteral("Вокал станет доступен после подготовки текущего участка");
    const QString behindTip =
        QStringLiteral("Подготовка без вокала отстаёт от песни: компьютер занят другой работой");
    const QString title = QStringLiteral("Без вокала");
    const QString behindTitle = QStringLiteral("Без вокала · не успевает");
    struct Case {
        const char* name;
        bool requested, active, available, behind;
        Symbol symbol;
        bool accent, enabled;
        QString tooltip, text;
    };
    // The rows follow a few rules. The filled symbol goes with active and the accent with
    // requested. The switch is enabled when it is requested, or when a part is available and
    // preparation is not behind. Being behind decides the tooltip and title before availability is
    // looked at.
    const Case cases[] = {
        {"not available", false, false, false, false, Symbol::micSlash, false, false, unavailableTip, title},
        {"available", false, false, true, false, Symbol::micSlash, false, true, availableTip, title},
        {"requested, crossfading", true, false, true, false, Symbol::micSlash, true, true, availableTip,
         title},
        {"requested and playing", true, true, true, false, Symbol::micSlashFill, true, true, availableTip,
         title},
        // Asked for while no more is ready: it can still be switched off.
        {"requested, run dry", true, true, false, false, Symbol::micSlashFill, true, true, unavailableTip,
         title},
        {"requested, not yet playing", true, false, false, false, Symbol::micSlash, true, true,
         unavailableTip, title},
        // A machine too busy for the instrumental to keep pace: said instead of waiting silently.
        {"not keeping up", false, false, false, true, Symbol::micSlash, false, false, behindTip, behindTitle},
        // A ready part that would run short within seconds is not offered.
        {"not keeping up, a part ready", false, false, true, true, Symbol::micSlash, false, false, behindTip,
         behindTitle},
        {"not keeping up, playing", true, true, true, true, Symbol::micSlashFill, true, true, behindTip,
         behindTitle},
        {"keeping pace again", false, false, true, false, Symbol::micSlash, false, true, availableTip, title},
    };
    InstrumentalButton button;
    // One button goes through all the rows, so each row also tests the change from the row before
    // it. The order matters for the width check, which compares with the previous label.
    for (const Case& c : cases) {
        const QSize before = button.sizeHint();
        button.setState(c.requested, c.active, c.available, /*modelIncluded=*/true, c.behind);
        EXPECT_EQ(button.symbol(), c.symbol) << c.name;
        EXPECT_EQ(button.accented(), c.accent) << c.name;
        // Comparing the two truths checks both directions: an accented button has the accent
        // colour, and any other must not have it.
        EXPECT_EQ(button.foreground() == SystemColors::quorvelAccent(), c.accent) << c.name;
        EXPECT_EQ(button.isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(button.toolTip(), c.tooltip) << c.name;
        EXPECT_EQ(button.text(), c.text) << c.name;
        // The longer label gets the room it needs.
        if (c.text == behindTitle) {
            // Not strictly greater, because neighbouring rows can both carry the long title and
            // then the width stays the same.
            EXPECT_GE(button.sizeHint().width(), before.width()) << c.name;
        }
    }
    // Without the model nothing becomes available, and the tooltip promises nothing.
    button.setState(false, false, false, /*modelIncluded=*/false);
    EXPECT_FALSE(button.isEnabled());
    EXPECT_EQ(button.toolTip(), QStringLiteral("В этой сборке нет модели вокала: убрать вокал нельзя"));
}

}  // namespace
}  // namespace quorvel
