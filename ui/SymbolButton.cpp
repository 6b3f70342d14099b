/*
 * Draws one tinted symbol as a button whose size is the symbol plus its padding. Setters ignore an
 * unchanged value; those that affect the size also tell the layout, the others only repaint.
 * Painting takes the symbol's image from Symbols at the screen's pixel ratio and centres it, over
 * a filled square when backed.
 */
#include "ui/SymbolButton.hpp"

#include <QPainter>

#include "ui/SystemColors.hpp"

namespace quorvel {
namespace {

constexpr double backingRadius = 4;

}  // namespace

SymbolButton::SymbolButton(Symbol symbol, QWidget* parent) : QAbstractButton(parent), symbol_(symbol) {
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::ArrowCursor);
}

SymbolButton* SymbolButton::plain(Symbol symbol, QWidget* parent) {
    auto* button = new SymbolButton(symbol, parent);
    button->setSymbolSize(13);
    button->setPadding(plainPadding);
    return button;
}

void SymbolButton::setSymbol(Symbol symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    update();
}

void SymbolButton::setSymbolSize(int points) {
    if (points == symbolSize_) return;
    symbolSize_ = points;
    updateGeometry();
    update();
}

void SymbolButton::setPadding(int points) {
    if (points == padding_) return;
    padding_ = points;
    updateGeometry();
    update();
}

void SymbolButton::setTint(std::optional<QColor> tint) {
    if (tint == tint_) return;
    tint_ = std::move(tint);
    update();
}

void SymbolButton::setBacked(bool backed) {
    if (backed == backed_) return;
    backed_ = backed;
    update();
}

QColor SymbolButton::effectiveTint() const { return tint_ ? *tint_ : SystemColors::primaryLabel(palette()); }

// The plain button's 13 point symbol with padding 3 gives 13 + 2 × 3 = 19 on each side.
QSize SymbolButton::sizeHint() const { return {symbolSize_ + 2 * padding_, symbolSize_ + 2 * padding_}; }

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Disabled is tested first, so it wins over pressed; the opacity set here covers both the
    // backing and the symbol.
    if (!isEnabled()) {
        painter.setOpacity(0.35);
    } else if (isDown()) {
        painter.setOpacity(0.5);
    }
    QColor ink = effectiveTint();
    if (backed_) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawRoundedRect(QRectF(rect()), backingRadius, backingRadius);
        // The tint now fills the square, so the symbol switches to the window's colour; in the
        // tint it would vanish.
        ink = palette().color(QPalette::Active, QPalette::Window);
    }
    const QPixmap image = Symbols::pixmap(symbol_, symbolSize_, ink, devicePixelRatioF());
    const QPoint topLeft((width() - symbolSize_) / 2, (height() - symbolSize_) / 2);
    painter.drawPixmap(topLeft, image);
}

}  // namespace quorvel
