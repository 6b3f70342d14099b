/*
 * Paints the waveform widget into transparent images and reads single pixels back, sends it mouse
 * events and records its paint events. The fixture gives each test a fresh 600 by 40 view with
 * full-scale envelopes, so progress p puts the playhead near x = 600 * p. The painting and seeking
 * tests work on a view that is never shown. The tests for the disabled state and for repaint areas
 * need a real window, and place the view in a local one for their duration.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <vector>

#include "tests/ui/UiTestSupport.hpp"
#include "ui/SystemColors.hpp"
#include "ui/WaveformView.hpp"

namespace quorvel {
namespace {

using testing::PaintCounter;
using testing::sendMouse;

QImage rendered(WaveformView& view) {
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Leaving out DrawWindowBackground keeps unpainted pixels at alpha 0, which the tests read as
    // "nothing drawn here".
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Full opacity is required, so the translucent unplayed part and soft edges do not pass for the
// played part.
bool isAccent(const QColor& pixel) {
    const QColor accent = SystemColors::quorvelAccent();
    return pixel.alpha() == 255 && std::abs(pixel.red() - accent.red()) <= 2 &&
           std::abs(pixel.green() - accent.green()) <= 2 && std::abs(pixel.blue() - accent.blue()) <= 2;
}

// Translucent but not empty, which keeps it apart from isAccent(). Reading a premultiplied pixel
// divides by its alpha and rounds, so the channels may differ slightly.
bool isGrey(const QColor& pixel) {
    return pixel.alpha() > 0 && pixel.alpha() < 255 && std::abs(pixel.red() - pixel.green()) <= 3 &&
           std::abs(pixel.green() - pixel.blue()) <= 3;
}

class WaveformViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(600, 40);
        // Constant full-scale values make a solid band from y = 2.4 to 37.6, so samples between y
        // = 10 and 30 lie inside the outline at any x.
        view.setPeaks(std::vector<float>(2400, 1.0f));
        view.setTransients(std::vector<float>(2400, 1.0f));
    }

    WaveformView view;
};

TEST_F(WaveformViewTest, PlayedPartIsAccentUpToThePlayhead) {
    // The boundary lies at x = 300; the samples at 295 and 305 sit on either side, clear of the
    // playhead line itself.
    view.setProgress(0.5);
    const QImage image = rendered(view);
    EXPECT_TRUE(isAccent(image.pixelColor(100, 10)));
    EXPECT_TRUE(isAccent(image.pixelColor(295, 30)));
    EXPECT_TRUE(isGrey(image.pixelColor(305, 10)));
    EXPECT_TRUE(isGrey(image.pixelColor(500, 30)));
    // A full-scale column reaches 88 % of the height: nothing above y = 2.4.
    EXPECT_EQ(image.pixelColor(100, 1).alpha(), 0);
}

TEST_F(WaveformViewTest, ProgressBeyondTheEndPlaysTheWholeOutline) {
    view.setProgress(1.5);
    const QImage image = rendered(view);
    EXPECT_TRUE(isAccent(image.pixelColor(10, 20)));
    EXPECT_TRUE(isAccent(image.pixelColor(590, 20)));
}

TEST_F(WaveformViewTest, NegativeOrMissingProgressPlaysNothing) {
    // Both values count as 0. The sample at x = 2 is close to the start, yet clear of the
    // playhead, which then stands in pixel column 0.
    for (const double progress : {-0.3, std::nan("")}) {
        view.setProgress(progress);
        const QImage image = rendered(view);
        EXPECT_TRUE(isGrey(image.pixelColor(100, 20))) << progress;
        EXPECT_TRUE(isGrey(image.pixelColor(2, 20))) << progress;
    }
}

TEST_F(WaveformViewTest, PlayheadStandsAtTheLimitedProgress) {
    // Without envelopes, row 10 holds nothing but the playhead; the middle line runs further down,
    // around y = 20.
    view.setPeaks({});
    view.setTransients({});
    struct Case {
        double progress;
        int column;
    };
    // At both ends the line shows in a single pixel column, 0 or 599, so it stays visible at the
    // very start and end. At 0.5 it is centred on x = 300 and touches two.
    for (const Case c : {Case{-0.3, 0}, Case{std::nan(""), 0}, Case{1.5, 599}, Case{0.5, 300}}) {
        view.setProgress(c.progress);
        const QImage image = rendered(view);
        for (int x = 0; x < 600; ++x) {
            // The 1-point line straddles its x, so it touches the pixel columns x − 1 and x.
            const bool onPlayhead = x == c.column || (c.column == 300 && x == 299);
            EXPECT_EQ(image.pixelColor(x, 10).alpha() > 0, onPlayhead) << c.progress << " at " << x;
        }
        // It runs from 2 points below the top to 2 above the bottom.
        EXPECT_EQ(image.pixelColor(c.column, 1).alpha(), 0) << c.progress;
        EXPECT_EQ(image.pixelColor(c.column, 38).alpha(), 0) << c.progress;
    }
}

TEST_F(WaveformViewTest, EmptyEnvelopesDrawOnlyTheMiddleLineAndThePlayhead) {
    view.setPeaks({});
    view.setTransients({});
    view.setProgress(0.25);
    const QImage image = rendered(view);
    for (const int x : {10, 200, 400, 590}) {
        EXPECT_EQ(image.pixelColor(x, 5).alpha(), 0) << x;
        EXPECT_EQ(image.pixelColor(x, 35).alpha(), 0) << x;
        // The line may fall on row 19, row 20 or both, so their alphas are added.
        EXPECT_GT(image.pixelColor(x, 20).alpha() + image.pixelColor(x, 19).alpha(), 0) << x;
    }
    // Playhead at x = 150.
    EXPECT_GT(image.pixelColor(150, 10).alpha(), 0);
}

TEST_F(WaveformViewTest, LevelsAboveFullScaleDrawAsFullScale) {
    // Level 3 has to be cut to 1 before it is scaled: the band then starts at y = 2.4, so row 3 is
    // painted while rows 1 and 38 stay empty.
    view.setPeaks(std::vector<float>(600, 3.0f));
    view.setTransients(std::vector<float>(600, 3.0f));
    const QImage image = rendered(view);
    EXPECT_GT(image.pixelColor(300, 3).alpha(), 0);
    EXPECT_EQ(image.pixelColor(300, 1).alpha(), 0);
    EXPECT_EQ(image.pixelColor(300, 38).alpha(), 0);
}

TEST_F(WaveformViewTest, NarrowViewDrawsOneColumn) {
    view.resize(1, 40);
    view.setProgress(0.5);
    const QImage image = rendered(view);
    EXPECT_EQ(image.size(), QSize(1, 40));
}

TEST_F(WaveformViewTest, SeeksOnceWhenTheTapIsReleased) {
    std::vector<double> seeks;
    view.setSeek([&](double fraction) { seeks.push_back(fraction); });
    sendMouse(&view, QEvent::MouseButtonPress, QPointF(300, 20));
    EXPECT_TRUE(seeks.empty());
    // Moving with the button held must not seek; the release position alone decides, 300 / 600 =
    // 0.5. Comparing the whole vector also proves that there was a single call.
    sendMouse(&view, QEvent::MouseMove, QPointF(320, 20));
    EXPECT_TRUE(seeks.empty());
    sendMouse(&view, QEvent::MouseMove, QPointF(300, 20));
    sendMouse(&view, QEvent::MouseButtonRelease, QPointF(300, 20));
    EXPECT_EQ(seeks, std::vector<double>{0.5});
}

TEST_F(WaveformViewTest, DragEndingOutsideSeeksToTheNearestEnd) {
    std::vector<double> seeks;
    view.setSeek([&](double fraction) { seeks.push_back(fraction); });
    // Releases at -80 and 900 give -80 / 600 and 1.5, limited to 0 and 1. The second round also
    // shows that a finished drag leaves the view ready for the next.
    for (const double end : {-80.0, 900.0}) {
        sendMouse(&view, QEvent::MouseButtonPress, QPointF(300, 20));
        sendMouse(&view, QEvent::MouseMove, QPointF(end, 20));
        sendMouse(&view, QEvent::MouseButtonRelease, QPointF(end, 20));
    }
    EXPECT_EQ(seeks, (std::vector<double>{0.0, 1.0}));
}

TEST_F(WaveformViewTest, OnlyTheLeftButtonSeeks) {
    int seeks = 0;
    view.setSeek([&](double) { ++seeks; });
    // sendMouse() passes the right button as the event's button but leaves the left one in the
    // mask of held buttons, so the view has to go by button() to ignore this press.
    sendMouse(&view, QEvent::MouseButtonPress, QPointF(300, 20), Qt::RightButton);
    sendMouse(&view, QEvent::MouseButtonRelease, QPointF(300, 20), Qt::RightButton);
    EXPECT_EQ(seeks, 0);
}

TEST_F(WaveformViewTest, DisabledViewTakesNoPointerInput) {
    QWidget window;
    window.resize(600, 40);
    view.setParent(&window);
    view.setEnabled(false);
    window.show();
    int seeks = 0;
    view.setSeek([&](double) { ++seeks; });
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(300, 20));
    EXPECT_EQ(seeks, 0);
    // A widget deletes its children, and view is a member of the fixture. It has to leave the
    // window before the window is destroyed, or it would be destroyed twice.
    view.setParent(nullptr);
}

TEST_F(WaveformViewTest, RepaintedStripMatchesTheWholePicture) {
    std::vector<float> rms(2400);
    std::vector<float> peaks(2400);
    for (std::size_t i = 0; i < rms.size(); ++i) {
        // The sine repeats about every nine values, little more than two columns, so neighbouring
        // columns differ and a strip drawn from shifted values would show. The levels run from
        // 0.05 to 0.75; 1.7 times the highest would be 1.275, hence the limit below.
        rms[i] = static_cast<float>(0.4 + 0.35 * std::sin(static_cast<double>(i) * 0.7));
        peaks[i] = std::min(1.0f, rms[i] * 1.7f);
    }
    view.setPeaks(rms);
    view.setTransients(peaks);
    // Puts the playhead at x = 259.26, between whole pixels and inside the first strip. The other
    // strips cover both edges and a wide part across the playhead.
    view.setProgress(0.4321);
    const QImage whole = rendered(view);
    for (const QRect strip :
         {QRect(255, 0, 9, 40), QRect(0, 0, 5, 40), QRect(596, 0, 4, 40), QRect(100, 0, 300, 40)}) {
        QImage part(view.size(), QImage::Format_ARGB32_Premultiplied);
        part.fill(Qt::transparent);
        // Only the strip is painted, at the place it has in the whole picture, so both images can
        // be compared at the same coordinates. Soft edges must match exactly too, or partial
        // repaints would leave seams.
        view.render(&part, strip.topLeft(), QRegion(strip), QWidget::DrawChildren);
        for (int y = 0; y < strip.height(); ++y)
            for (int x = 0; x < strip.width(); ++x)
                ASSERT_EQ(part.pixel(strip.left() + x, y), whole.pixel(strip.left() + x, y))
                    << "strip at " << strip.left() << ": " << strip.left() + x << "," << y;
    }
}

TEST_F(WaveformViewTest, ProgressRepaintsOnlyAroundThePlayhead) {
    QWidget window;
    window.resize(600, 40);
    view.setParent(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Showing the window paints the view as well. Those paints have to be over before counting
    // starts, or they would be counted as the progress change's.
    testing::flushPaints();
    PaintCounter paints;
    paints.watch(&view);

    view.setProgress(0.5);
    testing::flushPaints();
    ASSERT_EQ(paints.count(&view), 1);
    const QRect first = paints.rects(&view).front();
    // The playhead moves from 0 to 300, so the part between changes colour and has to be
    // repainted; the rest of the 600 points must not be.
    EXPECT_LE(first.width(), 310);
    EXPECT_LE(first.left(), 0);

    paints.reset();
    view.setProgress(0.5 + 1.0 / 3600);  // a 30 Hz tick of a two-minute song
    testing::flushPaints();
    ASSERT_EQ(paints.count(&view), 1);
    // The step moves the playhead by 600 / 3600, a sixth of a point. The strip needs room for the
    // old and the new line, but no more than 6 pixels.
    EXPECT_LE(paints.rects(&view).front().width(), 6);
    EXPECT_GE(paints.rects(&view).front().right(), 300);

    paints.reset();
    // Setting the value it already has must not cause a paint.
    view.setProgress(0.5 + 1.0 / 3600);
    testing::flushPaints();
    EXPECT_EQ(paints.count(&view), 0);
    view.setParent(nullptr);
}

}  // namespace
}  // namespace quorvel
