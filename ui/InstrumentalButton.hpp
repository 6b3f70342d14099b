#pragma once

#include <QAbstractButton>
#include <QString>

#include "ui/Symbols.hpp"

namespace quorvel {

// The switch between the song and its instrumental: "Без вокала" with a muted-microphone symbol,
// borderless. It shows three states of the player: not available (grey outline, disabled),
// available (grey outline, enabled) and requested (accent; the symbol filled once the instrumental
// plays). An instrumental that was asked for can always be switched off again.
class InstrumentalButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr const char* title = "Без вокала";
    static constexpr const char* availableTooltip = "Переключить готовый фрагмент без вокала";
    static constexpr const char* unavailableTooltip =
        "Вокал станет доступен после подготовки текущего участка";
    // In a build without the vocal model nothing will ever become available; the tooltip says so
    // instead of promising it.
    static constexpr const char* noModelTooltip = "В этой сборке нет модели вокала: убрать вокал нельзя";

    // How the button stands for the player's instrumental flags.
    struct Appearance {
        Symbol symbol;
        bool accent;
        bool enabled;
        QString tooltip;
    };
    static Appearance appearance(bool requested, bool active, bool available, bool modelIncluded = true);

    explicit InstrumentalButton(QWidget* parent = nullptr);

    // Takes the player's vocalRequested, vocalActive and vocalAvailable, and whether the build has
    // the vocal model.
    void setState(bool requested, bool active, bool available, bool modelIncluded = true);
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
