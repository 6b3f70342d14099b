#pragma once

#include <QWidget>
#include <functional>
#include <vector>

namespace quorvel {

// The current song's waveform: two outlines from the song's envelopes, the played part in the
// accent colour up to the playhead, and a seek when a click or drag on it is released. Holds only
// the values it is given and redraws when they change; the embedding view binds them to the model
// and the player and sets the height (40 points in the main window, 25 in the mini player).
class WaveformView : public QWidget {
    Q_OBJECT

public:
    using Seek = std::function<void(double fraction)>;

    explicit WaveformView(QWidget* parent = nullptr);

    // Per-bin RMS envelope of the song (the model's `waveform`); empty without a song or record.
    const std::vector<float>& peaks() const { return peaks_; }
    void setPeaks(std::vector<float> peaks);
    // Per-bin peak envelope of the song (the model's `waveformPeaks`).
    const std::vector<float>& transients() const { return transients_; }
    void setTransients(std::vector<float> transients);

    // Played fraction of the song: position over duration, 0 when there is no duration. Repaints
    // only the strip between the old and the new playhead.
    double progress() const { return progress_; }
    void setProgress(double progress);

    // Called with a fraction 0...1 when a press on the view is released.
    void setSeek(Seek seek) { seek_ = std::move(seek); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double playheadX(double progress) const;

    std::vector<float> peaks_;
    std::vector<float> transients_;
    double progress_ = 0;
    Seek seek_;
    bool pressed_ = false;
};

}  // namespace quorvel
