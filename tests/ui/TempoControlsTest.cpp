// The tempo button and its popover on a real player: the label, the field's apply step, Tap, and
// the field refilled each time the popover opens.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "tests/ui/ContentFixture.hpp"
#include "ui/NowPlayingBlock.hpp"
#include "ui/TempoButton.hpp"
#include "ui/TempoControls.hpp"
#include "ui/TempoPopover.hpp"
#include "ui/TempoText.hpp"

namespace quorvel {
namespace {

class TempoControlsTest : public testing::ContentTest {
protected:
    void SetUp() override {
        song = songFile("Танго", 20);
        startWith({collection("Сет", {song})});
        show();
        button = content->nowPlaying()->tempoButton();
        controls = button->popover()->controls();
    }

    void loadSong() {
        model->play(song, shown().id);
        ASSERT_TRUE(waitFor([&] { return player().isPlaying(); }));
    }

    // Types into the field and presses Return.
    void typeAndReturn(const QString& text) {
        controls->field()->clear();
        testing::typeText(controls->field(), text);
        QTest::keyClick(controls->field(), Qt::Key_Return);
        settle();
    }

    // An estimated tempo as the song's analysis record brings it.
    void estimatedTempo(double bpm) {
        PreparedTrack record;
        record.key = "estimate";
        record.frames = 20 * 44100;
        record.bpm = bpm;
        record.tempoFromTag = false;
        player().acceptPrepared(record);
    }

    Track song;
    TempoButton* button = nullptr;
    TempoControls* controls = nullptr;
};

TEST_F(TempoControlsTest, TheButtonShowsTheRoundedTempoMarkedWhenEstimated) {
    EXPECT_EQ(button->text(), QStringLiteral("— BPM")) << "no song loaded";
    loadSong();
    EXPECT_EQ(button->text(), QStringLiteral("— BPM")) << "nothing known before the record";
    estimatedTempo(127.5);
    EXPECT_EQ(button->text(), QStringLiteral("≈128 BPM"));
    estimatedTempo(126.5);
    EXPECT_EQ(button->text(), QStringLiteral("≈127 BPM"));
    player().setBPM(125.5);
    EXPECT_EQ(button->text(), QStringLiteral("126 BPM")) << "a typed tempo is no estimate";
}

TEST_F(TempoControlsTest, ApplyingTheFieldSetsOnlyFiniteWholeNumbers) {
    loadSong();
    click(button);
    ASSERT_TRUE(button->popover()->isVisible());

    typeAndReturn(QStringLiteral("128,5"));
    EXPECT_DOUBLE_EQ(player().bpm(), 128.5);
    EXPECT_TRUE(player().tempoKnown());
    EXPECT_EQ(controls->value(), QStringLiteral("128,5")) << "the field keeps the text as typed";

    typeAndReturn(QStringLiteral("1e2"));
    EXPECT_DOUBLE_EQ(player().bpm(), 100.0);

    for (const char* ignored : {" 120", "120 ", "сто", "", "nan"}) {
        typeAndReturn(QString::fromUtf8(ignored));
        EXPECT_DOUBLE_EQ(player().bpm(), 100.0) << "\"" << ignored << "\"";
        EXPECT_EQ(controls->value(), QString::fromUtf8(ignored));
    }

    // The button runs the same step; the player clamps.
    controls->field()->setText(QStringLiteral("500"));
    click(controls->setButton());
    EXPECT_DOUBLE_EQ(player().bpm(), 240.0);
    EXPECT_EQ(controls->value(), QStringLiteral("500"));
    EXPECT_EQ(button->text(), QStringLiteral("240 BPM"));
}

TEST_F(TempoControlsTest, EachOpeningRefillsTheFieldWithTheRoundedTempo) {
    loadSong();
    player().setBPM(127.5);
    click(button);
    EXPECT_TRUE(button->showTempo());
    EXPECT_EQ(controls->value(), QStringLiteral("128"));
    controls->field()->setText(QStringLiteral("99"));

    button->popover()->close();
    settle();
    EXPECT_FALSE(button->showTempo()) << "closing the popover ends showTempo";
    EXPECT_DOUBLE_EQ(player().bpm(), 127.5) << "closing applies nothing";

    click(button);
    EXPECT_EQ(controls->value(), QStringLiteral("128"));
    // A click on the button while the popover is up closes it.
    click(button);
    EXPECT_FALSE(button->showTempo());
    EXPECT_FALSE(button->popover()->isVisible());
}

TEST_F(TempoControlsTest, TheHintSaysWhetherTheTempoIsAnEstimate) {
    loadSong();
    EXPECT_EQ(controls->hint()->text(), QString::fromUtf8(TempoControls::tapHint));
    estimatedTempo(127.5);
    EXPECT_EQ(controls->hint()->text(), QString::fromUtf8(TempoControls::estimatedHint));
    player().setBPM(130);
    EXPECT_EQ(controls->hint()->text(), QString::fromUtf8(TempoControls::tapHint));
}

TEST_F(TempoControlsTest, TapWorksWhilePlayingAndShowsTheTempoAfterEveryTap) {
    EXPECT_FALSE(controls->tapButton()->isEnabled()) << "nothing plays";
    loadSong();
    EXPECT_TRUE(controls->tapButton()->isEnabled());
    // The song's analysis brings its estimated tempo; it must not land between the taps.
    const auto& records = model->analyses().records();
    ASSERT_TRUE(waitFor([&] { return records.contains(song.id); }, std::chrono::seconds(60)));
    settle();
    const QString before = QString::number(TempoText::rounded(player().bpm()));
    click(button);

    // Taps about 0.4 s apart: the first two leave the tempo as it is. The tempo is measured in
    // the song time the user hears, which a busy machine can hold back against the wall clock,
    // so it is checked against the positions the player showed at the taps.
    std::vector<QString> shown;
    std::vector<double> heardAt;
    for (int tap = 0; tap < 3; ++tap) {
        if (tap > 0) QTest::qWait(400);
        heardAt.push_back(player().currentPosition());
        click(controls->tapButton());
        shown.push_back(controls->value());
    }
    EXPECT_EQ(shown[0], before);
    EXPECT_EQ(shown[1], before);
    EXPECT_EQ(shown[2], QString::number(TempoText::rounded(player().bpm())));
    const double beats = heardAt[2] - heardAt[0];
    ASSERT_GT(beats, 0.4) << "the song clock runs while playing";
    EXPECT_NEAR(player().bpm(), 2 * 60.0 / beats, 2.0) << "two beats in " << beats << " s of song";
    EXPECT_FALSE(player().tempoEstimated());

    model->togglePlay();
    ASSERT_TRUE(waitFor([&] { return !player().isPlaying(); }));
    EXPECT_FALSE(controls->tapButton()->isEnabled()) << "paused";
}

}  // namespace
}  // namespace quorvel
