#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvel {

class AudioPlayer;

// The content of the tempo popover: what the tempo is based on, a field to type it, "Задать BPM"
// and "Tap" (while playing). The field's text is the popover's own; the tempo lives in the player.
class TempoControls : public QWidget {
    Q_OBJECT

public:
    static constexpr int fixedWidth = 310;
    static constexpr int padding = 18;
    static constexpr int spacing = 12;
    static constexpr const char* headline = "Темп песни";
    static constexpr const char* explanation =
        "BPM текущей песни: из тега или приблизительного анализа (≈). При необходимости его можно "
        "уточнить вручную.";
    static constexpr const char* placeholder = "BPM";
    static constexpr const char* setTitle = "Задать BPM";
    static constexpr const char* tapTitle = "Tap";
    static constexpr const char* estimatedHint =
        "Темп определён приблизительно. Задайте BPM или отбейте доли кнопкой Tap.";
    static constexpr const char* tapHint =
        "Нажмите Tap хотя бы три раза в ритме песни. Удаление вокала не зависит от BPM.";

    explicit TempoControls(AudioPlayer& player, QWidget* parent = nullptr);

    // The field shows the player's tempo, rounded as the tempo button shows it.
    void refill();
    // Sets the typed tempo on the player when the field holds a finite number; the field keeps the
    // text as typed. Anything else is ignored without a word.
    void apply();
    // One tap of the tempo; the field then shows the player's tempo.
    void tap();

    QString value() const;
    QLineEdit* field() const { return field_; }
    QPushButton* setButton() const { return set_; }
    QPushButton* tapButton() const { return tap_; }
    QLabel* hint() const { return hint_; }

private:
    void showPlaying();
    void showEstimated();

    AudioPlayer& player_;
    QLineEdit* field_;
    QPushButton* set_;
    QPushButton* tap_;
    QLabel* hint_;
};

}  // namespace quorvel
