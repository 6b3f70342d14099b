/*
 * Counts the paint events of the countdown, the waveform and the collection tabs to show that a
 * playback position update repaints only what it changes. tick() feeds a position to the waveform
 * and the countdown, the pending paints are delivered, and the counter then tells which widgets
 * were painted. The first paints are flushed before the counter starts watching, so that showing
 * the window does not count.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QVBoxLayout>

#include "tests/ui/UiTestSupport.hpp"
#include "ui/CollectionTab.hpp"
#include "ui/CollectionTabs.hpp"
#include "ui/CountdownView.hpp"
#include "ui/WaveformView.hpp"

namespace quorvel {
namespace {

using testing::PaintCounter;

// The now-playing block and the tabs as the main window stacks them.
class RepaintIsolationTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppModel& model = home.model();
        std::vector<Playlist> playlists{Playlist::make("Зал"), Playlist::make("Фойе"), Playlist::make("Бар")};
        model.setPlaylists(playlists);
        auto* column = new QVBoxLayout(&window);
        countdown = new CountdownView;
        waveform = new WaveformView;
        waveform->setFixedHeight(40);
        tabs = new CollectionTabs(model, nullptr, nullptr);
        column->addWidget(countdown, 0, Qt::AlignRight);
        column->addWidget(waveform);
        column->addWidget(tabs);
        window.resize(620, 160);
        waveform->setPeaks(std::vector<float>(2400, 0.5f));
        waveform->setTransients(std::vector<float>(2400, 0.8f));
        countdown->setPlaying(true);
        tick(100.5);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        testing::flushPaints();
        paints.watch(countdown);
        paints.watch(waveform);
        paints.watch(tabs);
        for (const Playlist& playlist : playlists) paints.watch(tabs->tab(playlist.id));
    }

    // One position update of the player, as the main window passes it on.
    void tick(double position) {
        constexpr double duration = 180;
        waveform->setProgress(position / duration);
        countdown->setRemaining(duration - position);
    }

    // Painting is counted per widget, so the row of tabs and each tab in it are added up.
    int tabPaints() {
        int count = paints.count(tabs);
        for (const Playlist& playlist : home.model().playlists())
            count += paints.count(tabs->tab(playlist.id));
        return count;
    }

    // Members are destroyed in reverse order, so the window and its tabs go while the model they
    // use still exists.
    testing::ModelHome home;
    QWidget window;
    CountdownView* countdown = nullptr;
    WaveformView* waveform = nullptr;
    CollectionTabs* tabs = nullptr;
    PaintCounter paints;
};

TEST_F(RepaintIsolationTest, PositionTickRepaintsTheWaveformNotTheTabs) {
    tick(100.5 + 1.0 / 30);  // the countdown label stays 1:19
    testing::flushPaints();
    EXPECT_EQ(paints.count(waveform), 1);
    EXPECT_EQ(paints.count(countdown), 0);
    EXPECT_EQ(tabPaints(), 0);
    // One tick moves the progress by 1/30 of 180 seconds, about a tenth of a pixel at this width,
    // so a narrow strip is enough.
    EXPECT_LT(paints.rects(waveform).front().width(), 8);

    paints.reset();
    tick(101.5 + 1.0 / 30);  // a new second of the countdown: 1:18
    testing::flushPaints();
    EXPECT_EQ(paints.count(waveform), 1);
    EXPECT_EQ(paints.count(countdown), 1);
    EXPECT_EQ(tabPaints(), 0);
}

TEST_F(RepaintIsolationTest, ASecondOfTicksPaintsTheWaveformAtMostOncePerTick) {
    for (int i = 1; i <= 30; ++i) {
        tick(100 + i / 30.0);
        // Waiting runs the event loop; without it the updates would pile up and merge into a
        // single paint.
        QTest::qWait(33);
    }
    EXPECT_LE(paints.count(waveform), 30);
    EXPECT_GE(paints.count(waveform), 10);
    EXPECT_LE(paints.count(countdown), 2);
    EXPECT_EQ(tabPaints(), 0);
}

}  // namespace
}  // namespace quorvel
