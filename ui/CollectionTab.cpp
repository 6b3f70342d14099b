/*
 * Draws one tab and turns raw pointer, menu and drop events into calls of the strip's handlers,
 * with the tab's id and, for the pointer, global positions. A left press starts tracking, and
 * moves and the release are reported only while it lasts. The mouse handlers do not call the base
 * class, so clicked() does not come from the mouse but from a programmatic or accessible press.
 * The setters for the look return early on an unchanged value and otherwise ask for a repaint.
 */
#include "ui/CollectionTab.hpp"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGraphicsDropShadowEffect>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/SystemColors.hpp"
#include "ui/Typography.hpp"

namespace quorvel {
namespace {

constexpr double cornerRadius = 5;
constexpr int horizontalPadding = 9;
// A name too long for the padded width may use the padding down to this much on each side before
// it is shortened, so that a name like "Новая коллекция" shows whole in its semibold selected tab.
constexpr int minimumPadding = 4;
constexpr double fontSize = 11;

bool carriesDroppableData(const QMimeData* data) { return data && (data->hasUrls() || data->hasText()); }

}  // namespace

CollectionTab::CollectionTab(QUuid id, QSize size, QWidget* parent)
    : QAbstractButton(parent), id_(id), tabSize_(size) {
    // Pressing a tab leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(size);
    setAcceptDrops(true);
    setFont(Typography::systemFont(fontSize));
}

void CollectionTab::setName(const QString& name) {
    if (name == text()) return;
    setText(name);
    setToolTip(name);
    update();
}

void CollectionTab::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    // The semibold face is wider, so selecting a tab can change the padding and the shortening
    // that textArea() and shownText() work out from the current font.
    setFont(Typography::systemFont(fontSize, selected ? QFont::DemiBold : QFont::Normal));
    update();
}

void CollectionTab::setOpacity(double opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
}

void CollectionTab::setFloating(bool floating) {
    if (floating == floating_) return;
    floating_ = floating;
    // The copy lies over the row and must not take input meant for what is beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents, floating);
    setAcceptDrops(!floating);
    if (floating) {
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.18f));
        shadow->setBlurRadius(8);
        shadow->setOffset(0, 2);
        setGraphicsEffect(shadow);
    } else {
        // The widget owns its effect, so this also deletes the shadow.
        setGraphicsEffect(nullptr);
    }
    update();
}

void CollectionTab::paintEvent(QPaintEvent*) {
    // A fully transparent tab stays a visible widget to Qt, so the dragged tab goes on receiving
    // the pointer while its floating copy is what the user sees.
    if (opacity_ <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    const QRectF bounds = rect();
    painter.setPen(Qt::NoPen);
    if (floating_) {
        // The platform's regular material: the window colour, slightly translucent.
        painter.setBrush(
            SystemColors::withOpacity(palette().color(QPalette::Active, QPalette::Window), 0.94));
        painter.drawRoundedRect(bounds, cornerRadius, cornerRadius);
    }
    if (selected_) {
        painter.setBrush(SystemColors::withOpacity(SystemColors::quorvelAccent(), 0.15));
        painter.drawRoundedRect(bounds, cornerRadius, cornerRadius);
    }
    painter.setPen(SystemColors::primaryLabel(palette()));
    painter.drawText(textArea(), Qt::AlignCenter | Qt::TextSingleLine, shownText());
}

QRect CollectionTab::textArea() const {
    // In a tab 100 wide, a name of up to 82 pixels keeps the padding of 9; a wider one gets 92
    // pixels, and shownText() shortens it only beyond that.
    const bool fits = fontMetrics().horizontalAdvance(text()) <= width() - 2 * horizontalPadding;
    const int padding = fits ? horizontalPadding : minimumPadding;
    return rect().adjusted(padding, 0, -padding, 0);
}

QString CollectionTab::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, textArea().width());
}

void CollectionTab::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    tracking_ = true;
    event->accept();
    if (handlers_.pressed) handlers_.pressed(id_, event->globalPosition());
}

void CollectionTab::mouseMoveEvent(QMouseEvent* event) {
    if (!tracking_) {
        event->ignore();
        return;
    }
    event->accept();
    if (handlers_.moved) handlers_.moved(id_, event->globalPosition());
}

void CollectionTab::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !tracking_) {
        event->ignore();
        return;
    }
    // Cleared before the handler runs, since releasing can change the row of tabs.
    tracking_ = false;
    event->accept();
    if (handlers_.released) handlers_.released(id_, event->globalPosition());
}

void CollectionTab::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    if (handlers_.contextMenu) handlers_.contextMenu(id_, event->globalPos());
}

void CollectionTab::dragEnterEvent(QDragEnterEvent* event) {
    // Entering checks only the kind of data; whether this data is taken is decided on the drop.
    const bool accepts = handlers_.acceptsDrops && handlers_.acceptsDrops();
    if (accepts && carriesDroppableData(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void CollectionTab::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    const bool taken = carriesDroppableData(data) && handlers_.drop && handlers_.drop(id_, *data);
    if (taken) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

}  // namespace quorvel
