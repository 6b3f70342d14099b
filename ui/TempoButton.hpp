#pragma once

#include <QAbstractButton>

namespace quorvel {

class AudioPlayer;
class TempoPopover;

// The song's tempo as a borderless button, "≈128 BPM" or "— BPM"; a click opens or closes the
// tempo popover at the button.
class TempoButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit TempoButton(AudioPlayer& player, QWidget* parent = nullptr);

    // The popover is shown.
    bool showTempo() const { return showTempo_; }
    void setShowTempo(bool show);
    TempoPopover* popover() const { return popover_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showTempoLabel();

    AudioPlayer& player_;
    TempoPopover* popover_;
    bool showTempo_ = false;
};

}  // namespace quorvel
