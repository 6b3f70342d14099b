/*
 * Paints the time left and hands it to screen readers. The setters ignore an unchanged value,
 * store a new one and end in refresh, which starts or stops the pulse timer, rebuilds the cached
 * text and decides whether to repaint. Painting takes the text from that cache but the colour and
 * pulse phase afresh, so a timer tick only has to request a repaint.
 */
#include "ui/CountdownView.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>

#include "platform/async/MainThread.hpp"
#include "ui/CountdownStyle.hpp"
#include "ui/SystemColors.hpp"
#include "ui/Typography.hpp"

namespace quorvel {
namespace {

// Screen readers read the label "До конца песни" with the time left as its value.
class CountdownAccessible : public QAccessibleWidget {
public:
    explicit CountdownAccessible(CountdownView* view) : QAccessibleWidget(view, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return CountdownStyle::value(static_cast<CountdownView*>(widget())->remaining());
        return QAccessibleWidget::text(kind);
    }
};

// Qt also offers the names of an object's base classes, so a subclass would match here too; null
// leaves the object to other factories.
QAccessibleInterface* countdownAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(CountdownView::staticMetaObject.className()))
        return new CountdownAccessible(static_cast<CountdownView*>(object));
    return nullptr;
}

QFont countdownFont(double points) { return Typography::monospacedFont(points, QFont::Medium); }

}  // namespace

CountdownView::CountdownView(QWidget* parent) : QWidget(parent), text_(CountdownStyle::text(0)) {
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(countdownAccessible);
        return true;
    }();
    (void)accessibleInstalled;
    setAccessibleName(QStringLiteral("До конца песни"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(countdownFont(fontSize_));
    // A precise timer never fires early, so the pulse stays within 20 redraws a second.
    pulse_.setTimerType(Qt::PreciseTimer);
    pulse_.setInterval(CountdownStyle::pulseIntervalMs);
    connect(&pulse_, &QTimer::timeout, this, [this] { update(); });
}

void CountdownView::setRemaining(double seconds) {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (seconds == remaining_) return;
    // Taken before the new value is stored, to detect a crossing: while playing, 20.4 to 19.9
    // turns urgent and forces a repaint, 19.9 to 19.8 does not.
    const bool wasUrgent = isUrgent();
    remaining_ = seconds;
    refresh(wasUrgent != isUrgent());
}

void CountdownView::setPlaying(bool playing) {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (playing == playing_) return;
    const bool wasUrgent = isUrgent();
    playing_ = playing;
    refresh(wasUrgent != isUrgent());
}

void CountdownView::setFontSize(double points) {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (points == fontSize_) return;
    fontSize_ = points;
    setFont(countdownFont(points));
    // Needed here because refresh announces a new size only when the character count changes.
    updateGeometry();
    refresh(true);
}

void CountdownView::setReduceMotion(bool reduce) {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (reduce == reduceMotion_) return;
    reduceMotion_ = reduce;
    // Reduced motion alters the look only of an urgent countdown; when the pulse stops, this
    // repaint restores full opacity.
    refresh(isUrgent());
}

bool CountdownView::isUrgent() const { return CountdownStyle::isUrgent(remaining_, playing_); }

QColor CountdownView::textColor() const {
    return isUrgent() ? SystemColors::systemRed(palette()) : SystemColors::primaryLabel(palette());
}

void CountdownView::refresh(bool appearanceChanged) {
    const bool pulse = isUrgent() && !reduceMotion_;
    // Starting a running QTimer restarts its interval, so updates less than 50 ms apart would keep
    // postponing the beat.
    if (pulse && !pulse_.isActive()) {
        pulse_.start();
    } else if (!pulse && pulse_.isActive()) {
        pulse_.stop();
    }

    QString text = CountdownStyle::text(remaining_);
    const bool textChanged = text != text_;
    if (textChanged) {
        // Comparing lengths is enough in a monospaced font and spares the layout a pass for each
        // new digit.
        const bool widthChanged = text.size() != text_.size();
        text_ = std::move(text);
        if (widthChanged) updateGeometry();
    }
    // While pulsing, the next beat (at most 50 ms away) draws the new text, so a position update
    // never adds a redraw of its own.
    if ((textChanged || appearanceChanged) && !(pulse_.isActive() && !appearanceChanged)) update();
}

QSize CountdownView::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text_) + 1, metrics.height()};
}

void CountdownView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The phase comes from the clock, not from counted ticks, so late ticks cannot make it drift:
    // half a second into any second the opacity is 0.4.
    if (pulse_.isActive())
        painter.setOpacity(CountdownStyle::pulseOpacity(CountdownStyle::secondsSinceReferenceDate()));
    painter.setPen(textColor());
    painter.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, text_);
}

void CountdownView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

}  // namespace quorvel
