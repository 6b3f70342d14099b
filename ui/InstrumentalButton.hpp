#pragma once

#include <QAbstractButton>
#include <QString>

#include "ui/Symbols.hpp"

namespace quorvel {

// The switch between the song and its instrumental: "Без вокала" with a muted-microphone symbol,
// borderless. It shows three states of the player: not available (grey outline, disabled),
// available (grey outline, enabled) and requested (accent; the symbol filled once the instrumental
// plays). An instrumental that was asked for can always be switched off again. When the machine is
// too busy for the instrumental to keep pace with the song, the label and the tooltip say so, and
// a ready part is not offered until the pieces come in time again.
class InstrumentalButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr const char* title = "Без вокала";
    static constexpr const char* availableTooltip = "Переключить готовый фрагмент без вокала";
    static constexpr const char* unavailableTooltip =
        "Вокал станет доступен после подготовки текущего участка";
    // While the instrumental is made slower than the song plays.
    static constexpr const char* behindTitle = "Без вокала · не успевает";
    static constexpr const char* behindTooltip =
        "Подготовка без вокала отстаёт от песни: компьютер занят другой работой";
    // In a build without the vocal model nothing will ever become available; the tooltip says so
    // instead of promising it.
    static constexpr const char* noModelTooltip = "В этой сборке нет модели вокала: убрать вокал нельзя";

    // How the button stands for the player's instrumental flags.
    struct Appearance {
        Symbol symbol;
        bool accent;
        bool enabled;
        QString tooltip;
        QString text;
    };
    static Appearance appearance(bool requested, bool active, bool available, bool modelIncluded = true,
                                 bool behind = false);

    explicit InstrumentalButton(QWidget* parent = nullptr);

    // Takes the player's vocalRequested, vocalActive and vocalAvailable, whether the build has the
    // vocal model, and whether the instrumental is made slower than the song plays.
    void setState(bool requested, bool active, bool available, bool modelIncluded = true,
                  bool behind = false);
    Symbol symbol() const { return symbol_; }
    bool accented() const { return accent_; }
    // The colour of the symbol and the text.
    QColor foreground() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Symbol symbol_ = Symbol::micSlash;
    bool accent_ = false;
};

}  // namespace quorvel
