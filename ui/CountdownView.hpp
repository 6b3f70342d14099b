#pragma once

#include <QTimer>
#include <QWidget>

namespace quorvel {

// The time left in the song: "−" and the time label, red and pulsing once a second in the last 20
// seconds of playback. Holds only the values it is given; its pulse timer runs only while the
// countdown is urgent and motion is not reduced, and redraws at most 20 times a second. Its size
// follows its text.
class CountdownView : public QWidget {
    Q_OBJECT

public:
    explicit CountdownView(QWidget* parent = nullptr);

    // Seconds left: the player's duration minus its position, never below 0.
    double remaining() const { return remaining_; }
    void setRemaining(double seconds);

    // The player is playing.
    bool playing() const { return playing_; }
    void setPlaying(bool playing);

    // Font size in points (the countdownFontSize preference).
    double fontSize() const { return fontSize_; }
    void setFontSize(double points);

    // The desktop asks for reduced motion: an urgent countdown is red but does not pulse.
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool reduce);

    bool isUrgent() const;
    // The pulse timer runs.
    bool isPulsing() const { return pulse_.isActive(); }
    QString text() const { return text_; }
    QColor textColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Brings the timer, the text and the size in line with the values; repaints at once unless the
    // pulse will repaint within its interval.
    void refresh(bool appearanceChanged);

    double remaining_ = 0;
    bool playing_ = false;
    double fontSize_ = 22;
    bool reduceMotion_ = false;
    QString text_;
    QTimer pulse_;
};

}  // namespace quorvel
