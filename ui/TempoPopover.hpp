#pragma once

#include <QWidget>

namespace quorvel {

class AudioPlayer;
class TempoControls;

// The popover of the tempo button: the tempo controls in a pop-up panel under the button (above it
// when the screen has no room below). A click outside closes it, as does Escape.
class TempoPopover : public QWidget {
    Q_OBJECT

public:
    TempoPopover(AudioPlayer& player, QWidget* parent);

    // Fills the field with the player's tempo and shows the panel at the anchor's bounds.
    void open(const QWidget& anchor);
    TempoControls* controls() const { return controls_; }

signals:
    // The panel was closed, by a click outside, Escape or close().
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TempoControls* controls_;
    // The button's bounds on the screen: a click there closes the panel and is not passed on to
    // the button, which would open it again.
    QRect anchorBounds_;
};

}  // namespace quorvel
