#pragma once

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QStringList>
#include <optional>
#include <span>
#include <string_view>

namespace quorvel {

// The symbol images the windows show, by their design names.
enum class Symbol {
    plus,             // "plus"
    pin,              // "pin"
    pinFill,          // "pin.fill"
    gearshape,        // "gearshape"
    shuffle,          // "shuffle"
    repeat,           // "repeat"
    repeatOne,        // "repeat.1"
    backwardEndFill,  // "backward.end.fill"
    playFill,         // "play.fill"
    pauseFill,        // "pause.fill"
    forwardEndFill,   // "forward.end.fill"
    speakerWave2,     // "speaker.wave.2"
    micSlash,         // "mic.slash"
    micSlashFill,     // "mic.slash.fill"
    magnifyingglass,  // "magnifyingglass"
};

// One table maps each symbol to freedesktop icon-theme names (tried in order, exact names only)
// and to a shape of our own drawn when the theme has none of them, so the windows look right with
// or without an icon theme. Every image is a single colour (the tint), as symbols are.
namespace Symbols {

struct Entry {
    Symbol symbol;
    std::string_view name;
    std::span<const std::string_view> themeNames;
};

std::span<const Entry> table();

std::string_view name(Symbol symbol);
std::optional<Symbol> fromName(std::string_view name);

// The first of the symbol's theme names the current icon theme has exactly; none when it has none.
std::optional<QString> themeIconName(Symbol symbol);

// The symbol in `tint`, size × size logical pixels at the device pixel ratio: the theme's icon
// recoloured, else the drawn shape.
QPixmap pixmap(Symbol symbol, int size, const QColor& tint, qreal devicePixelRatio = 1);
QIcon icon(Symbol symbol, int size, const QColor& tint);

// Our own shape of the symbol, filling `bounds` (a square works best), in `color`.
void drawShape(QPainter& painter, Symbol symbol, const QRectF& bounds, const QColor& color);

}  // namespace Symbols
}  // namespace quorvel
