#pragma once

#include <QAbstractButton>
#include <optional>

#include "ui/Symbols.hpp"

namespace quorvel {

// A plain button without a bezel showing one symbol: the design's "plain" and "borderless" buttons.
// It dims while pressed and when disabled.
class SymbolButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit SymbolButton(Symbol symbol, QWidget* parent = nullptr);

    // Room around a plain button's symbol to press it.
    static constexpr int plainPadding = 3;
    // A plain button drawing its symbol at the system font's size, with room around it to press.
    static SymbolButton* plain(Symbol symbol, QWidget* parent);

    Symbol symbol() const { return symbol_; }
    void setSymbol(Symbol symbol);
    // Size of the symbol in points (the font size the design gives the button).
    void setSymbolSize(int points);
    // Empty space around the symbol on every side, part of the hit area.
    void setPadding(int points);
    // The symbol's colour; none draws it in the primary label colour.
    void setTint(std::optional<QColor> tint);
    QColor effectiveTint() const;
    // The "on" state of a toggle: a rounded square of the tint with the symbol cut out of it in the
    // window's colour, so that on and off differ in more than the symbol's colour (the accent and
    // the secondary grey are close in lightness, in the dark scheme especially).
    bool backed() const { return backed_; }
    void setBacked(bool backed);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Symbol symbol_;
    int symbolSize_ = 13;
    int padding_ = 0;
    std::optional<QColor> tint_;
    bool backed_ = false;
};

}  // namespace quorvel
