/*
 * Checks the countdown in two layers: CountdownStyle's text, urgency and pulse as plain functions
 * of numbers, then a CountdownView whose text, colour, pulse and redraws follow setPlaying(),
 * setRemaining() and setReduceMotion(). Tests that count redraws call show() first, since it puts
 * the view in a window and attaches the paint counter; the others query or render the view without
 * showing it. Two of the counting tests also flush and reset the counter once their state is set,
 * so that only later redraws count.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QElapsedTimer>
#include <QImage>

#include "tests/ui/UiTestSupport.hpp"
#include "ui/CountdownStyle.hpp"
#include "ui/CountdownView.hpp"
#include "ui/SystemColors.hpp"

namespace quorvel {
namespace {

using testing::PaintCounter;

TEST(CountdownStyle, TextIsTheMinusSignAndTheTimeLabel) {
    // 3725 s is 1 h, 2 min and 5 s. Fractions are dropped, not rounded, so 65.9 reads 1:05, and
    // value() is the same label without the sign.
    EXPECT_EQ(CountdownStyle::text(3725), QStringLiteral("\u22121:02:05"));
    EXPECT_EQ(CountdownStyle::text(65.9), QStringLiteral("\u22121:05"));
    EXPECT_EQ(CountdownStyle::text(0), QStringLiteral("\u22120:00"));
    EXPECT_EQ(CountdownStyle::value(65.9), QStringLiteral("1:05"));
}

TEST(CountdownStyle, UrgentOnlyInTheLastTwentySecondsOfPlayback) {
    struct Case {
        double remaining;
        bool playing;
        bool urgent;
    };
    // Urgent means playing with more than 0 and at most 20 seconds left: 20.0 is in, 20.01 and 0.0
    // are out. NaN must come out as not urgent.
    for (const Case c : {Case{20.0, true, true}, Case{20.01, true, false}, Case{0.01, true, true},
                         Case{0.0, true, false}, Case{-1.0, true, false}, Case{20.0, false, false},
                         Case{5.0, false, false}, Case{std::nan(""), true, false}})
        EXPECT_EQ(CountdownStyle::isUrgent(c.remaining, c.playing), c.urgent)
            << c.remaining << " " << c.playing;
}

TEST(CountdownStyle, PulsesOnceASecondBetweenPointFourAndOne) {
    EXPECT_DOUBLE_EQ(CountdownStyle::pulseOpacity(0), 1.0);
    EXPECT_NEAR(CountdownStyle::pulseOpacity(0.5), 0.4, 1e-12);
    // A quarter of a second in, the opacity is halfway between its ends: (1.0 + 0.4) / 2 = 0.7.
    EXPECT_NEAR(CountdownStyle::pulseOpacity(0.25), 0.7, 1e-12);
    // The date of today's reference-date seconds: only the fraction of a second counts.
    EXPECT_NEAR(CountdownStyle::pulseOpacity(750'000'000.5), 0.4, 1e-9);
    // A whole number of seconds has the same phase as 0, so the opacity is back at its peak.
    EXPECT_NEAR(CountdownStyle::pulseOpacity(750'000'001.0), 1.0, 1e-9);
}

class CountdownViewTest : public ::testing::Test {
protected:
    // The view gets its parent before the window is shown, so it appears along with it. The first
    // paints are flushed before the counter starts watching, which keeps them out of the count.
    void show() {
        window.resize(200, 60);
        view.setParent(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        testing::flushPaints();
        paints.watch(&view);
    }

    QWidget window;
    // Declared after the window so that it is destroyed first and leaves its parent. In the other
    // order the window would delete this member as its child.
    CountdownView view;
    PaintCounter paints;
};

TEST_F(CountdownViewTest, RedAndPulsingOnlyWhileUrgent) {
    view.setPlaying(true);
    view.setRemaining(20.01);
    EXPECT_FALSE(view.isUrgent());
    EXPECT_FALSE(view.isPulsing());
    EXPECT_EQ(view.textColor(), SystemColors::primaryLabel(view.palette()));

    view.setRemaining(20.0);
    EXPECT_TRUE(view.isUrgent());
    EXPECT_TRUE(view.isPulsing());
    EXPECT_EQ(view.textColor(), SystemColors::systemRed(view.palette()));

    // The time left is still 20.0 here; pausing alone ends the pulse and the red.
    view.setPlaying(false);
    EXPECT_FALSE(view.isPulsing());
    EXPECT_EQ(view.textColor(), SystemColors::primaryLabel(view.palette()));

    view.setPlaying(true);
    view.setRemaining(0);
    EXPECT_FALSE(view.isUrgent());
    EXPECT_FALSE(view.isPulsing());
}

TEST_F(CountdownViewTest, ReducedMotionKeepsTheRedButStopsThePulse) {
    view.setReduceMotion(true);
    view.setPlaying(true);
    view.setRemaining(12);
    EXPECT_TRUE(view.isUrgent());
    EXPECT_FALSE(view.isPulsing());
    EXPECT_EQ(view.textColor(), SystemColors::systemRed(view.palette()));
    // The pulse resumes from the setting alone, with no new time or playing state.
    view.setReduceMotion(false);
    EXPECT_TRUE(view.isPulsing());
}

TEST_F(CountdownViewTest, ShowsTheTimeLeftAndSizesToIt) {
    view.setRemaining(3725);
    EXPECT_EQ(view.text(), QStringLiteral("\u22121:02:05"));
    const int longWidth = view.sizeHint().width();
    view.setRemaining(65.9);
    EXPECT_EQ(view.text(), QStringLiteral("\u22121:05"));
    EXPECT_LT(view.sizeHint().width(), longWidth);
    const QSize small = view.sizeHint();
    view.setFontSize(48);
    EXPECT_GT(view.sizeHint().height(), small.height());
    EXPECT_GT(view.sizeHint().width(), small.width());
}

TEST_F(CountdownViewTest, AccessibleValueIsTheTimeLeft) {
    view.setRemaining(65.9);
    // Qt's accessibility cache owns the interface, so the test does not delete it.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("До конца песни"));
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("1:05"));
}

TEST_F(CountdownViewTest, DrawsItsTextInRedWhenUrgent) {
    view.resize(view.sizeHint());
    // Returns the highest excess of red over the stronger of green and blue in any pixel: 0 for
    // white, grey or black, 255 for pure red.
    auto reddest = [this] {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        // DrawChildren without DrawWindowBackground leaves the white fill as the backdrop.
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        int best = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                best = std::max(best, c.red() - std::max(c.green(), c.blue()));
            }
        return best;
    };
    view.setRemaining(15);
    // 15 seconds is within the urgent range, but nothing has set the view playing yet.
    EXPECT_LT(reddest(), 30);
    view.setReduceMotion(true);  // full opacity, so the red is the system red
    view.setPlaying(true);
    EXPECT_GT(reddest(), 150);
}

TEST_F(CountdownViewTest, PulseRedrawsAtMostTwentyTimesASecond) {
    show();
    view.setPlaying(true);
    view.setRemaining(19.5);
    QElapsedTimer clock;
    clock.start();
    // A 30 Hz position feed on top of the pulse adds no redraws of its own.
    double remaining = 19.5;
    // About 30 steps of 1/30 s take the time from 19.5 to roughly 18.5, so the view stays urgent
    // throughout.
    while (clock.elapsed() < 1000) {
        remaining -= 1.0 / 30;
        view.setRemaining(remaining);
        QTest::qWait(33);
    }
    const qint64 elapsed = clock.elapsed();
    const int redraws = paints.count(&view);
    // The limit comes from the time measured, since the waits can overrun a second. The division
    // drops a partial interval, and one more redraw is allowed on top of the whole ones.
    EXPECT_LE(redraws, static_cast<int>(elapsed / CountdownStyle::pulseIntervalMs) + 1);
    EXPECT_GE(redraws, 8);  // it does pulse
}

TEST_F(CountdownViewTest, WithoutUrgencyOnlyANewTextRedraws) {
    show();
    view.setPlaying(true);
    view.setRemaining(89.9);
    testing::flushPaints();
    paints.reset();
    // A second of 30 Hz position updates crosses one whole second of the label (1:29 to 1:28).
    for (int tick = 1; tick < 30; ++tick) {
        // Tick 26 gives 89.03 (1:29), tick 28 gives 88.97 (1:28) and the last one 88.93, so the
        // label changes once.
        view.setRemaining(89.9 - tick / 30.0);
        // Lets paints through between updates. Without it Qt would merge the pending updates into
        // one paint and hide needless redraws.
        QTest::qWait(5);
    }
    testing::flushPaints();
    EXPECT_EQ(paints.count(&view), 1);

    paints.reset();
    QTest::qWait(300);
    // Almost 89 seconds are left, far from urgent, so no pulse may redraw the idle view.
    EXPECT_EQ(paints.count(&view), 0);
}

TEST_F(CountdownViewTest, ReducedMotionRedrawsNothingOnItsOwn) {
    show();
    view.setReduceMotion(true);
    view.setPlaying(true);
    // Urgent, so without reduced motion the view would pulse during the wait below.
    view.setRemaining(10);
    testing::flushPaints();
    paints.reset();
    QTest::qWait(300);
    EXPECT_EQ(paints.count(&view), 0);
}

}  // namespace
}  // namespace quorvel
