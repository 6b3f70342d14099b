/*
 * Draws two envelopes as filled shapes with a playhead over them, and turns a released left press
 * into a seek. The setters store a value and ask for a repaint only if something visible may have
 * changed; paintEvent then works out everything else from the stored values and the current size.
 * Nothing is cached between paints, so a resize needs no extra step. A seek does not move the
 * playhead itself: it moves only when setProgress is called.
 */
#include "ui/WaveformView.hpp"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "platform/async/MainThread.hpp"
#include "ui/SystemColors.hpp"
#include "ui/WaveformOutline.hpp"

namespace quorvel {
namespace {

using WaveformOutline::Aggregation;

// The playhead is 1 point wide and antialiased; this much around it is repainted when it moves.
constexpr int playheadMargin = 2;
// Columns outlined beyond each side of the repainted area.
constexpr int outlineMargin = 2;

}  // namespace

WaveformView::WaveformView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void WaveformView::setPeaks(std::vector<float> peaks) {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (peaks == peaks_) return;
    peaks_ = std::move(peaks);
    update();
}

void WaveformView::setTransients(std::vector<float> transients) {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (transients == transients_) return;
    transients_ = std::move(transients);
    update();
}

void WaveformView::setProgress(double progress) {
    QUORVEL_ASSERT_MAIN_THREAD();
    // Not a number never equals itself, so the second test is what makes two such values in a row
    // count as no change.
    if (progress == progress_ || (std::isnan(progress) && std::isnan(progress_))) return;
    const double before = playheadX(progress_);
    const double after = playheadX(progress);
    progress_ = progress;
    // Different values can share one position: 1.2 and 1.5 are both drawn at the right edge. The
    // new value is stored before this return, so progress() still reports it.
    if (before == after) return;
    // In a view 100 wide, going from 0.25 to 0.5 moves the playhead from 25 to 50, and the strip
    // runs from 23 to 52. It must cover both positions, or the old line would stay on screen.
    const int left = static_cast<int>(std::floor(std::min(before, after))) - playheadMargin;
    const int right = static_cast<int>(std::ceil(std::max(before, after))) + playheadMargin;
    update(QRect(left, 0, right - left, height()));
}

QSize WaveformView::sizeHint() const { return {240, 40}; }

// Lets a layout squeeze the view far below its size hint.
QSize WaveformView::minimumSizeHint() const { return {1, 1}; }

double WaveformView::playheadX(double progress) const {
    return WaveformOutline::playedFraction(progress) * width();
}

void WaveformView::paintEvent(QPaintEvent* event) {
    const double w = width();
    const double h = height();
    const int columns = WaveformOutline::columnCount(w);
    // The columns are computed for the full width even when a strip is repainted, so a column has
    // the same value whichever area is drawn.
    const std::vector<float> rmsColumns = WaveformOutline::columnValues(peaks_, columns, Aggregation::rms);
    const std::vector<float> peakColumns =
        WaveformOutline::columnValues(transients_, columns, Aggregation::peak);
    const double x = playheadX(progress_);

    // Only the columns of the area being repainted are outlined (a 30 Hz tick repaints a strip
    // around the playhead); one more on each side keeps the edge pixels exact.
    const QRect area = event->rect();
    const int first = area.left() - outlineMargin;
    // QRect::right() is the last pixel inside the area, hence the 1 to reach its edge. An area
    // from 98 that is 6 wide gives first 96 and last 106; outline() clamps what falls outside the
    // columns.
    const int last = area.right() + 1 + outlineMargin;
    // Nothing is filled beyond the playhead, so the accent shapes can stop shortly after it: at x
    // = 100.4 that is column 103 at the latest.
    const int lastPlayed = std::min(last, static_cast<int>(std::ceil(x)) + outlineMargin);
    const QPolygonF outlineA = WaveformOutline::outline(rmsColumns, h, first, last);
    const QPolygonF outlineB = WaveformOutline::outline(peakColumns, h, first, last);

    const QColor secondary = SystemColors::secondaryLabel(palette());
    const QColor accent = SystemColors::quorvelAccent();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Sets only the brush. The caller must have switched the pen off, or the shape would get a
    // border.
    auto fill = [&painter](const QPolygonF& outline, const QColor& color) {
        if (outline.isEmpty()) return;
        painter.setBrush(color);
        painter.drawPolygon(outline);
    };

    // The order matters: the peak shape goes down first and the stronger rms shape is painted over
    // it.
    fill(outlineB, SystemColors::withOpacity(secondary, 0.1));
    fill(outlineA, SystemColors::withOpacity(secondary, 0.42));

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(SystemColors::withOpacity(secondary, 0.15), 0.5, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(0, h / 2), QPointF(w, h / 2));

    // When the repainted area lies wholly to the right of the playhead, lastPlayed falls below
    // first and there is nothing to fill.
    if (x > 0 && first <= lastPlayed) {
        painter.save();
        painter.setPen(Qt::NoPen);
        // The polygons run past the playhead, and the clip cuts them at its exact, possibly
        // fractional, position. It has to be undone before the playhead is drawn, since that line
        // is centred on x and would lose its right half.
        painter.setClipRect(QRectF(0, 0, x, h), Qt::IntersectClip);
        fill(WaveformOutline::outline(peakColumns, h, first, lastPlayed),
             SystemColors::withOpacity(accent, 0.2));
        fill(WaveformOutline::outline(rmsColumns, h, first, lastPlayed), accent);
        painter.restore();
    }

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(SystemColors::withOpacity(accent, 0.8), 1, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(x, 2), QPointF(x, h - 2));
}

void WaveformView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    event->accept();
}

void WaveformView::mouseReleaseEvent(QMouseEvent* event) {
    // A release counts only after a left press that began on this view; others go to the base
    // class.
    if (event->button() != Qt::LeftButton || !pressed_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    pressed_ = false;
    event->accept();
    // Qt keeps sending the mouse to the pressed widget during a drag, so x may be negative or
    // beyond the width. seekFraction limits it to the nearer end.
    const double fraction = WaveformOutline::seekFraction(event->position().x(), width());
    if (seek_) seek_(fraction);
}

}  // namespace quorvel
