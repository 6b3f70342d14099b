#pragma once

#include <QWidget>

class QLabel;

namespace quorvel {

class AppModel;
class AudioPlayer;
class CountdownView;
class InstrumentalButton;
class OneLineLabel;
class TempoButton;
class TransportRow;
class WaveformView;

// The top of the main window: the current song's title and artist, the time left and the position,
// the waveform that seeks, the transport, the instrumental switch and the tempo. It shows the model
// and the player as they publish changes; each change touches only the parts that show it, so the
// player's 30 Hz position updates repaint the countdown, the position and a strip of the waveform.
class NowPlayingBlock : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* noSongTitle = "Выберите песню";
    static constexpr const char* noSongArtist = "Добавьте музыку или перетащите папку";
    static constexpr const char* positionLabel = "Позиция песни";
    // How far the accessibility increment and decrement move the position.
    static constexpr double accessibilityStep = 5;
    static constexpr int waveformHeight = 40;

    NowPlayingBlock(AppModel& model, AudioPlayer& player, QWidget* parent = nullptr);

    // Seconds left: duration − position, 0 when that is negative or not a number.
    static double remaining(double position, double duration);
    // The played fraction: position / duration while the duration is above 0, else 0.
    static double progress(double position, double duration);

    OneLineLabel* titleLabel() const { return title_; }
    OneLineLabel* artistLabel() const { return artist_; }
    CountdownView* countdown() const { return countdown_; }
    QLabel* positionText() const { return position_; }
    WaveformView* waveform() const { return waveform_; }
    TransportRow* transport() const { return transport_; }
    InstrumentalButton* instrumentalButton() const { return instrumental_; }
    TempoButton* tempoButton() const { return tempo_; }

private:
    void showSong();
    void showFontSize();
    void showPlaying();
    void showPosition();
    void showWaveform();
    void showInstrumental();

    AppModel& model_;
    AudioPlayer& player_;
    OneLineLabel* title_;
    OneLineLabel* artist_;
    CountdownView* countdown_;
    QLabel* position_;
    WaveformView* waveform_;
    TransportRow* transport_;
    InstrumentalButton* instrumental_;
    TempoButton* tempo_;
};

}  // namespace quorvel
