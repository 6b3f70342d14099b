// The player's 30 Hz position updates repaint only the parts of the now-playing block that show
// the position: the countdown, the position label and a strip of the waveform.
#include <QLabel>
#include <set>

#include "tests/ui/ContentFixture.hpp"
#include "tests/ui/UiTestSupport.hpp"
#include "ui/CountdownView.hpp"
#include "ui/NowPlayingBlock.hpp"
#include "ui/WaveformView.hpp"

namespace quorvel {
namespace {

class ContentRepaintTest : public testing::ContentTest {};

TEST_F(ContentRepaintTest, PlayingRepaintsOnlyTheTimesAndTheWaveform) {
    const Track song = songFile("Вальс", 60);
    const Track other = songFile("Танго", 5);
    startWith({collection("Сет", {song, other}), collection("Бар")});
    show();
    model->play(song, shown().id);
    // Everything but the position settles first: the waveform, the tempo, the instrumental, and
    // the other song's analysis.
    const auto& records = model->analyses().records();
    ASSERT_TRUE(waitFor(
        [&] {
            return records.contains(song.id) && records.at(song.id).stemsReady &&
                   records.contains(other.id) && player().vocalAvailable();
        },
        std::chrono::seconds(60)));
    ASSERT_TRUE(player().isPlaying());
    ASSERT_LT(player().position(), 35) << "the countdown must not be in its last 20 seconds";
    testing::flushPaints();

    testing::PaintCounter paints;
    const QList<QWidget*> widgets = content->findChildren<QWidget*>();
    for (QWidget* widget : widgets) paints.watch(widget);
    int positionUpdates = 0;
    QObject::connect(&player(), &AudioPlayer::positionChanged, [&] { ++positionUpdates; });
    QTest::qWait(1500);
    ASSERT_GE(positionUpdates, 30) << "the player publishes its position 30 times a second";

    NowPlayingBlock* block = content->nowPlaying();
    // The parts that show the position, and the block under them (its background shows through).
    const std::set<const QWidget*> changing{block->countdown(), block->positionText(), block->waveform(),
                                            block};
    for (QWidget* widget : widgets) {
        if (changing.contains(widget)) continue;
        EXPECT_EQ(paints.count(widget), 0)
            << widget->metaObject()->className() << " " << widget->objectName().toStdString();
    }
    EXPECT_GE(paints.count(block->waveform()), 20) << "the playhead moves";
    EXPECT_LE(paints.count(block->waveform()), positionUpdates);
    EXPECT_LE(paints.count(block->countdown()), 3) << "its text changes once a second";
    EXPECT_LE(paints.count(block->positionText()), 3);
    for (const QRect& strip : paints.rects(block->waveform())) EXPECT_LT(strip.width(), 12);
}

}  // namespace
}  // namespace quorvel
