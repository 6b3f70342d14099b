#pragma once

#include <QWidget>
#include <functional>

namespace quorvel {

class AppModel;
class AudioPlayer;
class OneLineLabel;
class SymbolButton;
class WaveformView;

// The content of the compact "mini" window: the playing song's title and artist, play/pause,
// next, the pin, and a waveform that seeks. Shows the model and the player and keeps no state of
// its own; every control calls one model or player operation or writes the pinned preference.
// 360 points wide; its height follows its content, and as a window's content it gives the window
// that size.
class MiniPlayer : public QWidget {
    Q_OBJECT

public:
    static constexpr int fixedWidth = 360;
    static constexpr int padding = 14;
    static constexpr int rowSpacing = 10;
    static constexpr int controlSpacing = 14;
    static constexpr int waveformHeight = 25;
    static constexpr const char* noSongText = "Выберите песню";
    static constexpr const char* pinTooltip = "Поверх всех окон";

    // Keeps the hosting window above others while pinned: the shell places its window behaviour
    // behind the mini player and hands it in here; the mini player calls it with the pinned
    // preference at once and after every change of it.
    using WindowPinning = std::function<void(bool pinned)>;

    MiniPlayer(AppModel& model, AudioPlayer& player, QWidget* parent = nullptr);

    void setWindowPinning(WindowPinning pinning);

    OneLineLabel* titleLabel() const { return title_; }
    OneLineLabel* artistLabel() const { return artist_; }
    SymbolButton* playButton() const { return play_; }
    SymbolButton* nextButton() const { return next_; }
    SymbolButton* pinButton() const { return pin_; }
    WaveformView* waveform() const { return waveform_; }

private:
    void showSong();
    void showPreferences();
    void showPlaying();
    void showProgress();
    void showWaveform();

    AppModel& model_;
    AudioPlayer& player_;
    WindowPinning pinning_;
    OneLineLabel* title_;
    OneLineLabel* artist_;
    SymbolButton* play_;
    SymbolButton* next_;
    SymbolButton* pin_;
    WaveformView* waveform_;
    bool pinnedShown_ = false;
};

}  // namespace quorvel
