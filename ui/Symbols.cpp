/*
 * Turns a symbol into a single-colour image, from the icon theme where it has a fitting name and
 * otherwise from shapes drawn here. The table of entries ties each symbol to its design name and
 * theme names, and lookups in both directions read it. A pixmap request first settles the theme
 * name, then looks in Qt's pixmap cache, and only on a miss paints: a theme image is recoloured, a
 * shape goes through drawShape, which scales a 16-unit grid to the target. Icons are built from
 * such pixmaps.
 */
#include "ui/Symbols.hpp"

#include <QPainterPath>
#include <QPixmapCache>
#include <algorithm>
#include <array>
#include <cmath>

namespace quorvel::Symbols {
namespace {

using namespace std::string_view_literals;

// Symbolic (single-colour) names first, the plain ones of the naming specification after.
constexpr std::array plusNames{"list-add-symbolic"sv, "list-add"sv};
constexpr std::array gearNames{"emblem-system-symbolic"sv, "preferences-system-symbolic"sv,
                               "preferences-system"sv, "configure"sv};
constexpr std::array shuffleNames{"media-playlist-shuffle-symbolic"sv, "media-playlist-shuffle"sv};
constexpr std::array backwardNames{"media-skip-backward-symbolic"sv, "media-skip-backward"sv};
constexpr std::array playNames{"media-playback-start-symbolic"sv, "media-playback-start"sv};
constexpr std::array pauseNames{"media-playback-pause-symbolic"sv, "media-playback-pause"sv};
constexpr std::array forwardNames{"media-skip-forward-symbolic"sv, "media-skip-forward"sv};
constexpr std::array speakerNames{"audio-volume-medium-symbolic"sv, "audio-volume-medium"sv};
constexpr std::array searchNames{"system-search-symbolic"sv, "edit-find-symbolic"sv, "system-search"sv,
                                 "edit-find"sv};
// The instrumental switch tells "requested" (outline) from "playing" (filled) by the fill alone, and
// icon themes have one muted-microphone image only: both forms keep our own shapes. The same holds
// for the pin: the mini player shows both forms in one colour with one tooltip, so the fill is all
// that tells pinned from unpinned, and themes have one pin image. And for repeat: the themes' image
// of repeating one song differs from repeating all by a digit too small to read at the transport's
// size, where ours carries a solid badge; both forms are ours so that they match.
constexpr std::array<std::string_view, 0> drawnOnly{};

// Each enumerator needs one row, and the array size has to grow with them; a size larger than the
// rows given would leave value-initialised entries with an empty name at the end.
constexpr std::array<Entry, 15> entries{{
    {Symbol::plus, "plus", plusNames},
    {Symbol::pin, "pin", drawnOnly},
    {Symbol::pinFill, "pin.fill", drawnOnly},
    {Symbol::gearshape, "gearshape", gearNames},
    {Symbol::shuffle, "shuffle", shuffleNames},
    {Symbol::repeat, "repeat", drawnOnly},
    {Symbol::repeatOne, "repeat.1", drawnOnly},
    {Symbol::backwardEndFill, "backward.end.fill", backwardNames},
    {Symbol::playFill, "play.fill", playNames},
    {Symbol::pauseFill, "pause.fill", pauseNames},
    {Symbol::forwardEndFill, "forward.end.fill", forwardNames},
    {Symbol::speakerWave2, "speaker.wave.2", speakerNames},
    {Symbol::micSlash, "mic.slash", drawnOnly},
    {Symbol::micSlashFill, "mic.slash.fill", drawnOnly},
    {Symbol::magnifyingglass, "magnifyingglass", searchNames},
}};

// Relies on entries holding a row for the symbol, since the search result is dereferenced
// directly.
const Entry& entryOf(Symbol symbol) {
    return *std::find_if(entries.begin(), entries.end(),
                         [symbol](const Entry& e) { return e.symbol == symbol; });
}

// --- Our own shapes, on a 16 × 16 grid --------------------------------------------------------

constexpr double grid = 16;

QPen strokePen(const QColor& color, double width = 1.5) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The one-unit pen in the fill colour rounds the corners and grows the polygon by half a unit all
// round, so the points lie that far inside the visible edge. The brush stays set for the caller.
void fillPolygon(QPainter& p, std::initializer_list<QPointF> points, const QColor& color) {
    p.setPen(QPen(color, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(color);
    p.drawPolygon(QPolygonF(QList<QPointF>(points)));
}

void drawPlus(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.6));
    p.drawLine(QPointF(8, 2.5), QPointF(8, 13.5));
    p.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
}

void drawPin(QPainter& p, const QColor& c, bool filled) {
    QPainterPath head;
    head.moveTo(5.5, 1.5);
    head.lineTo(10.5, 1.5);
    head.lineTo(10, 3.2);
    head.lineTo(10.4, 7.2);
    head.lineTo(12.5, 9.5);
    head.lineTo(3.5, 9.5);
    head.lineTo(5.6, 7.2);
    head.lineTo(6, 3.2);
    head.closeSubpath();
    p.setPen(strokePen(c, 1.3));
    p.setBrush(filled ? QBrush(c) : Qt::NoBrush);
    p.drawPath(head);
    p.drawLine(QPointF(8, 9.5), QPointF(8, 14.8));
}

// Each tooth takes 45° of the rim, so half is 22.5°. The first one, centred on 0°, runs from
// radius 5.4 at −20.25° up to 7.2 at −10.125°, and mirrored back down to 5.4 at 20.25°. The next
// starts at 24.75°, which leaves 4.5° of valley between them.
void drawGear(QPainter& p, const QColor& c) {
    constexpr int teeth = 8;
    constexpr double outer = 7.2;
    constexpr double inner = 5.4;
    QPolygonF rim;
    for (int i = 0; i < teeth; ++i) {
        const double centre = 2 * M_PI * i / teeth;
        const double half = M_PI / teeth;
        for (const auto& [angle, radius] : {std::pair{centre - half * 0.9, inner},
                                            {centre - half * 0.45, outer},
                                            {centre + half * 0.45, outer},
                                            {centre + half * 0.9, inner}})
            rim.append(QPointF(8 + radius * std::cos(angle), 8 + radius * std::sin(angle)));
    }
    QPainterPath gear;
    gear.addPolygon(rim);
    gear.closeSubpath();
    gear.addEllipse(QPointF(8, 8), 2.4, 2.4);
    // The centre circle lies inside the rim, so the odd-even rule counts it as outside and leaves
    // a hole.
    gear.setFillRule(Qt::OddEvenFill);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(gear);
}

// Draws two barbs with the painter's current pen, each ending 2.4 units behind the tip and 2.2 to
// one side. For tip (14, 11.5) and direction (1, 0) the ends are (11.6, 13.7) and (11.6, 9.3). The
// direction may have any length but zero, as it is divided by its length.
void arrowHead(QPainter& p, QPointF tip, QPointF direction) {
    const double length = std::hypot(direction.x(), direction.y());
    const QPointF d = direction / length;
    const QPointF n(-d.y(), d.x());
    p.drawLine(tip, tip - d * 2.4 + n * 2.2);
    p.drawLine(tip, tip - d * 2.4 - n * 2.2);
}

void drawShuffle(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.4));
    p.setBrush(Qt::NoBrush);
    QPainterPath down;
    down.moveTo(1.5, 4.5);
    down.lineTo(4, 4.5);
    down.cubicTo(8, 4.5, 8, 11.5, 12, 11.5);
    down.lineTo(14, 11.5);
    QPainterPath up;
    up.moveTo(1.5, 11.5);
    up.lineTo(4, 11.5);
    up.cubicTo(8, 11.5, 8, 4.5, 12, 4.5);
    up.lineTo(14, 4.5);
    p.drawPath(down);
    p.drawPath(up);
    arrowHead(p, QPointF(14, 11.5), QPointF(1, 0));
    arrowHead(p, QPointF(14, 4.5), QPointF(1, 0));
}

// The loop is gathered as open lines and then converted to a filled outline, because cutting out
// the badge works on areas, not on strokes. The plain form takes the same route, so both have
// equal line weight.
void drawRepeat(QPainter& p, const QColor& c, bool one) {
    QPainterPath loop;
    loop.moveTo(2.5, 9);
    loop.lineTo(2.5, 7);
    loop.quadTo(2.5, 4.5, 5, 4.5);
    loop.lineTo(13, 4.5);
    loop.moveTo(13.5, 7);
    loop.lineTo(13.5, 9);
    loop.quadTo(13.5, 11.5, 11, 11.5);
    loop.lineTo(3, 11.5);
    const auto head = [&loop](QPointF tip, double direction) {
        loop.moveTo(tip + QPointF(-2.4 * direction, -2.2));
        loop.lineTo(tip);
        loop.lineTo(tip + QPointF(-2.4 * direction, 2.2));
    };
    head(QPointF(13, 4.5), 1);
    head(QPointF(3, 11.5), -1);
    QPainterPathStroker stroker;
    stroker.setWidth(1.4);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    QPainterPath shape = stroker.createStroke(loop).simplified();
    if (one) {
        // A solid badge with the digit cut out of it, set apart from the loop by a gap: it tells
        // one song from all at a glance, where a digit inside the loop would be a few pixels.
        const QPointF centre(11, 5);
        // Around (11, 5) the badge reaches from 6 to 16 across and from 0 to 10 down, just
        // touching the grid's top and right edges; a larger radius would run past the grid.
        constexpr double radius = 5;
        QPainterPath gap;
        gap.addEllipse(centre, radius + 1.2, radius + 1.2);
        QPainterPath badge;
        badge.addEllipse(centre, radius, radius);
        QPainterPath digit;
        digit.moveTo(centre + QPointF(-1.6, -1.4));
        digit.lineTo(centre + QPointF(0.4, -3.1));
        digit.lineTo(centre + QPointF(0.4, 3.3));
        QPainterPathStroker digitStroker;
        digitStroker.setWidth(1.6);
        digitStroker.setCapStyle(Qt::FlatCap);
        digitStroker.setJoinStyle(Qt::MiterJoin);
        // The gap, of radius 6.2, is removed from the loop before the badge of radius 5 is added;
        // in the other order it would erase the badge too.
        shape = shape.subtracted(gap).united(badge.subtracted(digitStroker.createStroke(digit)));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(shape);
}

void drawSkip(QPainter& p, const QColor& c, bool forward) {
    p.save();
    // The backward form is the forward one mirrored: x becomes 16 − x, so the bar from 11.3 to
    // 13.5 lands at 2.5 to 4.7 and the triangle's tip moves from 10.5 to 5.5.
    if (!forward) {
        p.translate(grid, 0);
        p.scale(-1, 1);
    }
    fillPolygon(p, {QPointF(2.5, 3), QPointF(10.5, 8), QPointF(2.5, 13)}, c);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(11.3, 2.5, 2.2, 11), 0.8, 0.8);
    p.restore();
}

void drawPlay(QPainter& p, const QColor& c) {
    fillPolygon(p, {QPointF(4, 2.5), QPointF(13.5, 8), QPointF(4, 13.5)}, c);
}

void drawPause(QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(3.5, 2.5, 3, 11), 0.8, 0.8);
    p.drawRoundedRect(QRectF(9.5, 2.5, 3, 11), 0.8, 0.8);
}

void drawSpeaker(QPainter& p, const QColor& c) {
    fillPolygon(p,
                {QPointF(1.5, 6), QPointF(4.2, 6), QPointF(7.8, 3), QPointF(7.8, 13), QPointF(4.2, 10),
                 QPointF(1.5, 10)},
                c);
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so
    // both waves sweep 100°, from −50° to 50°.
    p.drawArc(QRectF(6.5, 5.5, 5, 5), -50 * 16, 100 * 16);
    p.drawArc(QRectF(5, 2.5, 9, 11), -50 * 16, 100 * 16);
}

void drawMicSlash(QPainter& p, const QColor& c, bool filled) {
    p.setPen(strokePen(c, 1.3));
    p.setBrush(filled ? QBrush(c) : Qt::NoBrush);
    p.drawRoundedRect(QRectF(5.7, 1.5, 4.6, 8.3), 2.3, 2.3);
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(3.3, 3.5, 9.4, 9), 180 * 16, 180 * 16);
    p.drawLine(QPointF(8, 12.5), QPointF(8, 14.5));
    p.drawLine(QPointF(5.8, 14.5), QPointF(10.2, 14.5));
    p.setPen(strokePen(c, 1.5));
    p.drawLine(QPointF(2.5, 2), QPointF(13.5, 14));
}

void drawMagnifier(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(6.6, 6.6), 4.6, 4.6);
    p.setPen(strokePen(c, 2));
    p.drawLine(QPointF(10, 10), QPointF(14, 14));
}

// Holds every input that changes the pixels; one left out would let a cached image be returned for
// a different request. The tint goes in with its alpha, as hexadecimal.
QString cacheKey(Symbol symbol, int size, const QColor& tint, qreal ratio, const QString& theme) {
    return QStringLiteral("quorvel.symbol/%1/%2/%3/%4/%5")
        .arg(static_cast<int>(symbol))
        .arg(size)
        .arg(tint.rgba(), 8, 16)
        .arg(ratio)
        .arg(theme);
}

}  // namespace

std::span<const Entry> table() { return entries; }

std::string_view name(Symbol symbol) { return entryOf(symbol).name; }

std::optional<Symbol> fromName(std::string_view name) {
    for (const Entry& entry : entries)
        if (entry.name == name) return entry.symbol;
    return std::nullopt;
}

// Symbols with an empty name list skip the loop and yield none, which is what sends them to their
// drawn shape.
std::optional<QString> themeIconName(Symbol symbol) {
    for (const std::string_view candidate : entryOf(symbol).themeNames) {
        const QString themeName =
            QString::fromLatin1(candidate.data(), static_cast<qsizetype>(candidate.size()));
        if (QIcon::hasThemeIcon(themeName)) return themeName;
    }
    return std::nullopt;
}

void drawShape(QPainter& painter, Symbol symbol, const QRectF& bounds, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(bounds.topLeft());
    // A 32 × 32 target scales by 2, so a pen 1.5 wide comes out 3 pixels wide. Bounds that are not
    // square stretch the shape.
    painter.scale(bounds.width() / grid, bounds.height() / grid);
    switch (symbol) {
        case Symbol::plus:
            drawPlus(painter, color);
            break;
        case Symbol::pin:
        case Symbol::pinFill:
            drawPin(painter, color, symbol == Symbol::pinFill);
            break;
        case Symbol::gearshape:
            drawGear(painter, color);
            break;
        case Symbol::shuffle:
            drawShuffle(painter, color);
            break;
        case Symbol::repeat:
        case Symbol::repeatOne:
            drawRepeat(painter, color, symbol == Symbol::repeatOne);
            break;
        case Symbol::backwardEndFill:
        case Symbol::forwardEndFill:
            drawSkip(painter, color, symbol == Symbol::forwardEndFill);
            break;
        case Symbol::playFill:
            drawPlay(painter, color);
            break;
        case Symbol::pauseFill:
            drawPause(painter, color);
            break;
        case Symbol::speakerWave2:
            drawSpeaker(painter, color);
            break;
        case Symbol::micSlash:
        case Symbol::micSlashFill:
            drawMicSlash(painter, color, symbol == Symbol::micSlashFill);
            break;
        case Symbol::magnifyingglass:
            drawMagnifier(painter, color);
            break;
    }
    painter.restore();
}

QPixmap pixmap(Symbol symbol, int size, const QColor& tint, qreal devicePixelRatio) {
    const std::optional<QString> themeName = themeIconName(symbol);
    // The theme's name enters the key only when the theme supplies the image: switching themes
    // then misses the old entry, while drawn shapes stay shared between themes.
    const QString key =
        cacheKey(symbol, size, tint, devicePixelRatio, themeName ? QIcon::themeName() : QString());
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;

    // Rounding up keeps fractional ratios from losing a row: 13 at 1.5 is 19.5 and gives 20
    // pixels. The minimum of 1 avoids a null pixmap, which could not be painted on.
    const int pixels = std::max(1, static_cast<int>(std::ceil(size * devicePixelRatio)));
    QPixmap result(pixels, pixels);
    result.fill(Qt::transparent);
    {
        // The ratio is still 1 here, so painting is in device pixels, and the block ends the
        // painter before the pixmap is cached and copied.
        QPainter painter(&result);
        if (themeName) {
            // Recolour the theme's image: keep its shape (alpha), take the tint's colour.
            painter.drawPixmap(0, 0, QIcon::fromTheme(*themeName).pixmap(QSize(pixels, pixels), 1.0));
            // SourceIn multiplies the tint by the alpha already there, so edge pixels stay soft
            // and untouched ones stay transparent; that is why the pixmap was cleared first.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(QRect(0, 0, pixels, pixels), tint);
        } else {
            drawShape(painter, symbol, QRectF(0, 0, pixels, pixels), tint);
        }
    }
    result.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, result);
    return result;
}

// Size 13 yields images of 13 and 26 pixels, each marked with its ratio, so Qt can pick the one
// that suits the screen.
QIcon icon(Symbol symbol, int size, const QColor& tint) {
    QIcon result;
    for (const qreal ratio : {1.0, 2.0}) result.addPixmap(pixmap(symbol, size, tint, ratio));
    return result;
}

}  // namespace quorvel::Symbols
