/*
 * Shows the player's tempo as a text button and opens a popover from it. A click flips showTempo_
 * through setShowTempo, and the popover's closed signal brings the flag back to false, so the next
 * click opens it again. The player's tempo signals all rebuild the label from its current values,
 * and a changed label asks for a new layout and a repaint.
 */
#include "ui/TempoButton.hpp"

#include <QPainter>

#include "platform/async/MainThread.hpp"
#include "playback/player/AudioPlayer.hpp"
#include "ui/SystemColors.hpp"
#include "ui/TempoPopover.hpp"
#include "ui/TempoText.hpp"
#include "ui/Typography.hpp"

namespace quorvel {
namespace {

constexpr int padding = 2;

}  // namespace

TempoButton::TempoButton(AudioPlayer& player, QWidget* parent)
    : QAbstractButton(parent), player_(player), popover_(new TempoPopover(player, this)) {
    QUORVEL_ASSERT_MAIN_THREAD();
    setFont(Typography::monospacedFont(10));
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] { setShowTempo(!showTempo_); });
    connect(popover_, &TempoPopover::closed, this, [this] { setShowTempo(false); });
    connect(&player_, &AudioPlayer::bpmChanged, this, &TempoButton::showTempoLabel);
    connect(&player_, &AudioPlayer::tempoKnownChanged, this, &TempoButton::showTempoLabel);
    connect(&player_, &AudioPlayer::tempoEstimatedChanged, this, &TempoButton::showTempoLabel);
    showTempoLabel();
}

void TempoButton::setShowTempo(bool show) {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (show == showTempo_) return;
    // The flag is set before the popover is touched: a closed signal sent from within close() then
    // finds it already false and returns at the check above.
    showTempo_ = show;
    if (show) {
        popover_->open(*this);
    } else if (popover_->isVisible()) {
        popover_->close();
    }
}

void TempoButton::showTempoLabel() {
    const QString label = TempoText::label(player_.bpm(), player_.tempoKnown(), player_.tempoEstimated());
    // Several signals may lead to the same text; leaving here spares the layout and the repaint.
    if (label == text()) return;
    setText(label);
    updateGeometry();
    update();
}

QSize TempoButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // As wide as the widest label of three digits, so the row does not shift as the tempo changes.
    const int width =
        std::max(metrics.horizontalAdvance(text()), metrics.horizontalAdvance(QStringLiteral("≈888 BPM")));
    return {width + 2 * padding, metrics.height() + 2 * padding};
}

void TempoButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (isDown()) painter.setOpacity(0.5);
    painter.setPen(SystemColors::secondaryLabel(palette()));
    // Right alignment puts the width reserved beyond a short label on its left, so the text's
    // right edge stays in place.
    painter.drawText(rect().adjusted(padding, 0, -padding, 0),
                     Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

}  // namespace quorvel
