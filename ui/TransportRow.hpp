#pragma once

#include <QWidget>

#include "core/RepeatMode.hpp"

class QSlider;

namespace quorvel {

class AppModel;
class AudioPlayer;
class SymbolButton;

// The row of playback controls: shuffle and repeat on the left, previous, play/pause and next in
// the middle, the volume on the right. The toggles and the volume write the preferences; the
// buttons call the model's playback operations.
class TransportRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 14;
    static constexpr int symbolSize = 12;
    static constexpr int playSymbolSize = 16;
    static constexpr int playDiameter = 34;
    static constexpr int volumeWidth = 65;
    // Steps of the volume slider over 0...1.
    static constexpr int volumeSteps = 1000;

    TransportRow(AppModel& model, AudioPlayer& player, QWidget* parent = nullptr);

    // off → all → one → off.
    static RepeatMode nextRepeatMode(RepeatMode mode);

    SymbolButton* shuffleButton() const { return shuffle_; }
    SymbolButton* repeatButton() const { return repeat_; }
    SymbolButton* previousButton() const { return previous_; }
    SymbolButton* playButton() const { return play_; }
    SymbolButton* nextButton() const { return next_; }
    QSlider* volumeSlider() const { return volume_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void showPreferences();
    void showPlaying();
    void volumeMoved(int position);

    AppModel& model_;
    AudioPlayer& player_;
    SymbolButton* shuffle_;
    SymbolButton* repeat_;
    SymbolButton* previous_;
    SymbolButton* play_;
    SymbolButton* next_;
    SymbolButton* speaker_;
    QSlider* volume_;
    // The slider is being set from the model; its moves are not the user's.
    bool showingVolume_ = false;
};

}  // namespace quorvel
