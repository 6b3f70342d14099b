// The transport row: the preference toggles with their looks, the volume both ways, and the
// playback buttons reaching the model.
#include <QSlider>

#include "tests/ui/ContentFixture.hpp"
#include "ui/NowPlayingBlock.hpp"
#include "ui/SymbolButton.hpp"
#include "ui/SystemColors.hpp"
#include "ui/TransportRow.hpp"

namespace quorvel {
namespace {

// Both helpers look the row up afresh through content, so a test calls startWith() and show()
// first. secondary() reads the row's current palette, so it follows a palette change.
class TransportRowTest : public testing::ContentTest {
protected:
    TransportRow* row() const { return content->nowPlaying()->transport(); }
    QColor secondary() const { return SystemColors::secondaryLabel(row()->palette()); }
};

TEST_F(TransportRowTest, RepeatCyclesOffAllOneOff) {
    startWith({collection("Сет", songs(2))});
    show();
    SymbolButton* repeat = row()->repeatButton();
    EXPECT_EQ(repeat->symbol(), Symbol::repeat);
    EXPECT_EQ(repeat->effectiveTint(), secondary());
    EXPECT_EQ(repeat->toolTip(), QStringLiteral("Режим повтора"));

    // What the button should look like after one more click. Repeat all and repeat off share a
    // symbol, so the tint has to tell them apart.
    struct Step {
        RepeatMode mode;
        Symbol symbol;
        bool accent;
    };
    for (const Step step :
         {Step{RepeatMode::all, Symbol::repeat, true}, Step{RepeatMode::one, Symbol::repeatOne, true},
          Step{RepeatMode::off, Symbol::repeat, false}}) {
        // Each click builds on the one before, starting from off, so the order of the steps
        // matters: all, one, then off again.
        click(repeat);
        EXPECT_EQ(model->preferences().repeatMode, step.mode) << step.mode.rawValue();
        EXPECT_EQ(repeat->symbol(), step.symbol) << step.mode.rawValue();
        EXPECT_EQ(repeat->effectiveTint(), step.accent ? SystemColors::quorvelAccent() : secondary())
            << step.mode.rawValue();
    }
}

TEST_F(TransportRowTest, ShuffleTogglesThePreferenceAndItsColour) {
    startWith({collection("Сет", songs(2))});
    show();
    SymbolButton* shuffle = row()->shuffleButton();
    EXPECT_EQ(shuffle->toolTip(), QStringLiteral("Случайный порядок"));
    click(shuffle);
    EXPECT_TRUE(model->preferences().shuffle);
    EXPECT_EQ(shuffle->effectiveTint(), SystemColors::quorvelAccent());
    click(shuffle);
    EXPECT_FALSE(model->preferences().shuffle);
    EXPECT_EQ(shuffle->effectiveTint(), secondary());
}

// The slider counts in thousandths of the volume: 0.7 stands at 700, and position 550 is written
// as 0.55.
TEST_F(TransportRowTest, TheVolumeSliderWritesWhileDraggedAndFollowsTheModel) {
    startWith({collection("Сет", songs(2))});
    show();
    QSlider* volume = row()->volumeSlider();
    EXPECT_EQ(volume->value(), 700) << "the default 0.7";
    EXPECT_EQ(volume->width(), 65);
    EXPECT_EQ(volume->accessibleName(), QStringLiteral("Громкость"));

    int changes = 0;
    // Connected after show(), so changes made while starting up are not counted.
    QObject::connect(model, &AppModel::preferencesChanged, [&] { ++changes; });
    // Every step of a drag is written.
    volume->setSliderDown(true);
    // Three different positions while the slider is held give three changes, and letting go adds
    // none; a slider that wrote only on release would give one.
    for (int position : {650, 600, 550}) volume->setSliderPosition(position);
    volume->setSliderDown(false);
    EXPECT_EQ(changes, 3);
    EXPECT_FLOAT_EQ(model->preferences().volume, 0.55F);

    // A change elsewhere moves the slider without writing back.
    Preferences preferences = model->preferences();
    preferences.volume = 0.25F;
    model->setPreferences(preferences);
    EXPECT_EQ(volume->value(), 250);
    // Three from the drag and one from setPreferences(); a slider that wrote its new value back as
    // another change would make it five.
    EXPECT_EQ(changes, 4);
    EXPECT_FLOAT_EQ(model->preferences().volume, 0.25F);
}

// The share of pixels in which two pictures of the same button differ visibly.
double visiblyDifferent(const QImage& a, const QImage& b) {
    EXPECT_EQ(a.size(), b.size());
    int different = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            const double distance = std::hypot(p.red() - q.red(), p.green() - q.green(), p.blue() - q.blue());
            // The distance is a straight line in RGB, from 0 to about 442. A grey that shifts by
            // 20 in every channel moves about 35 and does not count; a shift of 24 moves about 42
            // and does.
            if (distance >= 40) ++different;
        }
    // The cast makes this a floating-point division: 12 differing pixels in a 10 x 10 picture give
    // 0.12, where integers would give 0.
    return static_cast<double>(different) / (a.width() * a.height());
}

TEST_F(TransportRowTest, EveryStateOfTheTogglesStandsApartInBothSchemes) {
    startWith({collection("Сет", songs(2))});
    show();
    struct Scheme {
        const char* name;
        QColor window, text;
    };
    for (const Scheme& scheme : {Scheme{"light", QColor(0xec, 0xec, 0xec), QColor(0x1d, 0x1d, 0x1f)},
                                 Scheme{"dark", QColor(0x26, 0x26, 0x28), QColor(0xe8, 0xe8, 0xea)}}) {
        // Starts from the window's own palette, so only the two roles set here change between the
        // schemes.
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, scheme.window);
        palette.setColor(QPalette::WindowText, scheme.text);
        window->setPalette(palette);
        settle();

        std::map<std::string, QImage> looks;
        for (const RepeatMode mode : {RepeatMode::off, RepeatMode::all, RepeatMode::one}) {
            // Works on a copy of the current preferences, so the other settings keep their values
            // when it is handed back.
            Preferences preferences = model->preferences();
            preferences.repeatMode = mode;
            model->setPreferences(preferences);
            // The key must match the pair names used below, since looks[a] would quietly add an
            // empty image for an unknown one. grab() renders the button at once, without waiting
            // for a paint event.
            looks["repeat " + std::string(mode.rawValue())] = row()->repeatButton()->grab().toImage();
            EXPECT_EQ(row()->repeatButton()->backed(), mode != RepeatMode::off);
        }
        for (const bool shuffle : {false, true}) {
            Preferences preferences = model->preferences();
            preferences.shuffle = shuffle;
            model->setPreferences(preferences);
            looks[shuffle ? "shuffle on" : "shuffle off"] = row()->shuffleButton()->grab().toImage();
            EXPECT_EQ(row()->shuffleButton()->backed(), shuffle);
        }
        // Told apart at a glance: a good part of the button changes from one state to another,
        // not a few pixels of a digit or a shade of grey.
        for (const auto& [a, b] :
             std::vector<std::pair<std::string, std::string>>{{"repeat off", "repeat all"},
                                                              {"repeat all", "repeat one"},
                                                              {"repeat off", "repeat one"},
                                                              {"shuffle off", "shuffle on"}})
            EXPECT_GE(visiblyDifferent(looks[a], looks[b]), 0.12) << scheme.name << ": " << a << " / " << b;
    }
}

TEST_F(TransportRowTest, AClickOnTheVolumeTrackSetsTheVolumeWhereItLands) {
    startWith({collection("Сет", songs(2))});
    show();
    QSlider* volume = row()->volumeSlider();
    // Each target lies about 0.4 or more from the volume before it (0.7, 0.15, 0.9), so a click
    // that did nothing fails.
    for (const double fraction : {0.15, 0.9, 0.5}) {
        const QPoint where(static_cast<int>(std::lround(fraction * volume->width())), volume->height() / 2);
        QTest::mouseClick(volume, Qt::LeftButton, Qt::NoModifier, where);
        settle();
        // On the 65 pixel wide slider 0.12 is about 8 pixels, which leaves room for whole-pixel
        // rounding and the way the style maps positions.
        EXPECT_NEAR(model->preferences().volume, fraction, 0.12) << "a click at " << fraction;
    }
}

TEST_F(TransportRowTest, ThePlaybackButtonsReachTheModel) {
    const Track first = songFile("Первая", 10);
    const Track second = songFile("Вторая", 10);
    startWith({collection("Сет", {first, second})});
    show();
    SymbolButton* play = row()->playButton();
    EXPECT_EQ(play->symbol(), Symbol::playFill);
    EXPECT_EQ(play->toolTip(), QStringLiteral("Воспроизвести"));
    EXPECT_EQ(play->size(), QSize(34, 34));

    // Nothing has been chosen or played yet, so the model has to pick the song itself.
    click(play);
    ASSERT_TRUE(waitFor([&] { return player().isPlaying(); }));
    EXPECT_EQ(model->currentTrack()->id, first.id) << "the shown collection's first song";
    EXPECT_EQ(play->symbol(), Symbol::pauseFill);
    EXPECT_EQ(play->toolTip(), QStringLiteral("Пауза"));

    click(row()->nextButton());
    ASSERT_TRUE(waitFor([&] { return model->currentTrack()->id == second.id; }));
    EXPECT_EQ(row()->nextButton()->toolTip(), QStringLiteral("Следующая песня"));

    click(row()->previousButton());
    ASSERT_TRUE(waitFor([&] { return model->currentTrack()->id == first.id; }))
        << "within the first 3 s: the song before";
    EXPECT_EQ(row()->previousButton()->toolTip(), QStringLiteral("Предыдущая песня"));

    // The one button serves both ways: while a song plays, a click pauses it and the play symbol
    // returns.
    click(play);
    ASSERT_TRUE(waitFor([&] { return !player().isPlaying(); }));
    EXPECT_EQ(play->symbol(), Symbol::playFill);
}

}  // namespace
}  // namespace quorvel
