/*
 * Puts the tempo controls in a popup window beside the anchor and closes it again. open() refills
 * the field, works out size and position, shows the panel and gives the field the focus; the
 * anchor's bounds are kept from then on for the mouse handler. Outside clicks and Escape both go
 * through close(), and hideEvent() then emits closed().
 */
#include "ui/TempoPopover.hpp"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/async/MainThread.hpp"
#include "ui/SystemColors.hpp"
#include "ui/TempoControls.hpp"

namespace quorvel {
namespace {

// Between the button and the panel.
constexpr int anchorGap = 4;

}  // namespace

TempoPopover::TempoPopover(AudioPlayer& player, QWidget* parent)
    : QWidget(parent, Qt::Popup), controls_(new TempoControls(player, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(controls_);
    setAutoFillBackground(true);
    SystemColors::followOwner(*this);
}

void TempoPopover::open(const QWidget& anchor) {
    QUORVEL_ASSERT_MAIN_THREAD();
    controls_->refill();
    // The size must be settled first, since width() and height() enter into the position below.
    adjustSize();
    const QRect bounds(anchor.mapToGlobal(QPoint(0, 0)), anchor.size());
    anchorBounds_ = bounds;
    QPoint topLeft(bounds.center().x() - width() / 2, bounds.bottom() + 1 + anchorGap);
    if (const QScreen* screen = anchor.screen()) {
        const QRect area = screen->availableGeometry();
        // The panel moves above the anchor only when it overflows below and fits above; with room
        // on neither side it stays below.
        if (topLeft.y() + height() > area.bottom() && bounds.top() - anchorGap - height() >= area.top())
            topLeft.setY(bounds.top() - anchorGap - height());
        // For a panel wider than the screen the inner max keeps clamp's upper bound from dropping
        // under its lower one; the left edges then line up.
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() + 1 - width())));
    }
    move(topLeft);
    show();
    controls_->field()->setFocus(Qt::PopupFocusReason);
    controls_->field()->selectAll();
}

void TempoPopover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit closed();
}

void TempoPopover::mousePressEvent(QMouseEvent* event) {
    if (!rect().contains(event->position().toPoint())) {
        // Written on each outside press, so a press away from the button clears what an earlier
        // one set.
        setAttribute(Qt::WA_NoMouseReplay, anchorBounds_.contains(event->globalPosition().toPoint()));
        close();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TempoPopover::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TempoPopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(SystemColors::withOpacity(SystemColors::primaryLabel(palette()), 0.18));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace quorvel
