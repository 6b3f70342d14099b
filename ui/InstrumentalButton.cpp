#include "ui/InstrumentalButton.hpp"

#include <QEvent>
#include <QPainter>

#include "ui/SystemColors.hpp"
#include "ui/Typography.hpp"

namespace quorvel {
namespace {

constexpr int fontSize = 11;
// Between the symbol and the text, and around both for the hit area.
constexpr int gap = 4;
constexpr int padding = 2;

}  // namespace

InstrumentalButton::Appearance InstrumentalButton::appearance(bool requested, bool active, bool available,
                                                              bool modelIncluded, bool behind) {
    // Without the model nothing will ever become available; a separation that runs behind the song
    // says so before anything else.
    const char* tooltip = behind          ? behindTooltip
                          : available     ? availableTooltip
                          : modelIncluded ? unavailableTooltip
                                          : noModelTooltip;
    // Not offered while it would run short within seconds of being switched on: once offered, the
    // instrumental stays on. One that was asked for can always be switched off.
    return Appearance{
        active ? Symbol::micSlashFill : Symbol::micSlash,
        requested,
        (available && !behind) || requested,
        QString::fromUtf8(tooltip),
        QString::fromUtf8(behind ? behindTitle : title),
    };
}

InstrumentalButton::InstrumentalButton(QWidget* parent) : QAbstractButton(parent) {
    setText(QString::fromUtf8(title));
    setFont(Typography::systemFont(fontSize));
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setState(false, false, false);
}

void InstrumentalButton::setState(bool requested, bool active, bool available, bool modelIncluded,
                                  bool behind) {
    const Appearance look = appearance(requested, active, available, modelIncluded, behind);
    const bool changed = look.symbol != symbol_ || look.accent != accent_;
    symbol_ = look.symbol;
    accent_ = look.accent;
    setEnabled(look.enabled);
    setToolTip(look.tooltip);
    if (look.text != text()) {
        setText(look.text);
        updateGeometry();
    }
    if (changed) update();
}

QColor InstrumentalButton::foreground() const {
    return accent_ ? SystemColors::quorvelAccent() : SystemColors::secondaryLabel(palette());
}

QSize InstrumentalButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return {padding + fontSize + gap + metrics.horizontalAdvance(text()) + padding,
            std::max(fontSize, metrics.height()) + 2 * padding};
}

void InstrumentalButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (!isEnabled()) {
        painter.setOpacity(0.35);
    } else if (isDown()) {
        painter.setOpacity(0.5);
    }
    const QColor color = foreground();
    const QPixmap image = Symbols::pixmap(symbol_, fontSize, color, devicePixelRatioF());
    painter.drawPixmap(QPoint(padding, (height() - fontSize) / 2), image);
    painter.setPen(color);
    const QRect textArea(padding + fontSize + gap, 0, width() - (padding + fontSize + gap), height());
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

void InstrumentalButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) updateGeometry();
    QAbstractButton::changeEvent(event);
}

}  // namespace quorvel
