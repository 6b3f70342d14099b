/*
 * Paints a single line of text, cut with an ellipsis where the width runs out. The setters store a
 * value and ask for a repaint; the elision and the colour are worked out afresh from the current
 * font, width and palette, so neither can go stale.
 */
#include "ui/OneLineLabel.hpp"

#include <QEvent>
#include <QPainter>

#include "ui/SystemColors.hpp"

namespace quorvel {

OneLineLabel::OneLineLabel(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void OneLineLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    update();
}

void OneLineLabel::setTone(Tone tone) {
    if (tone == tone_) return;
    tone_ = tone;
    update();
}

QColor OneLineLabel::effectiveColor() const {
    return tone_ == Tone::secondary ? SystemColors::secondaryLabel(palette())
                                    : SystemColors::primaryLabel(palette());
}

QString OneLineLabel::shownText() const { return fontMetrics().elidedText(text_, Qt::ElideRight, width()); }

// A width of 0 lets a layout shrink the label below its text, however long that is.
QSize OneLineLabel::sizeHint() const { return {0, fontMetrics().height()}; }

QSize OneLineLabel::minimumSizeHint() const { return sizeHint(); }

void OneLineLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(effectiveColor());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

void OneLineLabel::changeEvent(QEvent* event) {
    // The height hint comes from the font, so the layout has to ask for it again.
    if (event->type() == QEvent::FontChange) updateGeometry();
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) update();
    QWidget::changeEvent(event);
}

}  // namespace quorvel
