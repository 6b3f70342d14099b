/*
 * Turns a track into the texts and marks of one row and paints them. make() takes what the row
 * shows out of the track, so paint() works without the track, with layout() deriving the
 * rectangles from the cell's bounds and the fonts. The indicator and the duration are drawn digit
 * by digit in equal slots, the title and the artist as ordinary elided lines.
 */
#include "ui/TrackCell.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <array>

#include "library/TimeLabel.hpp"
#include "ui/SystemColors.hpp"
#include "ui/TrackColorStyle.hpp"
#include "ui/Typography.hpp"

namespace quorvel {
namespace {

// Tertiary labels (the row numbers) are the text colour at about a quarter of its strength.
constexpr double tertiaryOpacity = 0.26;

double lineHeight(const QFont& font) { return QFontMetricsF(font).height(); }

// Draws a single line with every digit in a slot as wide as the widest digit, so numbers and times
// keep their width whatever the font's own figures are; other characters keep their advance. The
// text is cut at the rectangle.
void drawDigitsEvenly(QPainter& painter, const QRectF& rect, const QString& text) {
    // Measured with the painter's current font, so the caller has to set the font before the call.
    const QFontMetricsF metrics(painter.font());
    double slot = 0;
    for (QChar digit = u'0'; digit <= u'9'; digit = QChar(digit.unicode() + 1))
        slot = std::max(slot, metrics.horizontalAdvance(digit));
    painter.save();
    // The clip lasts until restore(); without that pair the texts drawn next would be cut to this
    // rectangle too.
    painter.setClipRect(rect, Qt::IntersectClip);
    double x = rect.left();
    // drawText() at a point takes the baseline, so the line is centred by its height and then
    // lowered by the ascent: with a rectangle 20 high, a height of 14 and an ascent of 11, the
    // baseline lies 3 + 11 = 14 below the top.
    const double baseline = rect.top() + (rect.height() - metrics.height()) / 2 + metrics.ascent();
    for (const QChar character : text) {
        const double advance = character.isDigit() ? slot : metrics.horizontalAdvance(character);
        // A digit is centred in its slot: one 6 wide in a slot of 7 starts 0.5 further right, and
        // x still moves on by 7.
        const double offset = character.isDigit() ? (slot - metrics.horizontalAdvance(character)) / 2 : 0;
        painter.drawText(QPointF(x + offset, baseline), QString(character));
        x += advance;
    }
    painter.restore();
}

void drawLine(QPainter& painter, const QRectF& rect, const QString& text) {
    const QFontMetricsF metrics(painter.font());
    const QString shown = metrics.elidedText(text, Qt::ElideRight, rect.width());
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

}  // namespace

TrackCell TrackCell::make(const Track& track, int row, const std::optional<QUuid>& playing, bool isPlaying) {
    TrackCell cell;
    cell.colorMark = TrackColorStyle::color(track.color);
    // With no song in `playing` no row is marked; isPlaying then has no effect, as it only chooses
    // between the two marks.
    cell.indicatorIsMark = playing && *playing == track.id;
    cell.indicator = indicatorText(row, cell.indicatorIsMark, isPlaying);
    cell.title = QString::fromStdString(track.title);
    cell.artist = QString::fromStdString(track.artist);
    cell.duration = QString::fromStdString(timeLabel(track.duration));
    return cell;
}

QString TrackCell::indicatorText(int row, bool marked, bool isPlaying) {
    if (marked) return QString::fromUtf8(isPlaying ? playingMark : pausedMark);
    // Row 0 gives "01", row 9 "10" and row 99 "100": two is the least width, padded with zeros,
    // not a limit.
    return QStringLiteral("%1").arg(row + 1, 2, 10, QLatin1Char('0'));
}

QString TrackCell::accessibleText(const Track& track) {
    return QStringList{QString::fromStdString(track.title), QString::fromStdString(track.artist),
                       QString::fromStdString(timeLabel(track.duration)), colorName(track.color)}
        .join(QStringLiteral(", "));
}

QString TrackCell::colorName(TrackColor color) {
    // The colour's value is the index, so the order here must follow TrackColor's numbering and
    // the value must lie in 0...7.
    static const std::array<const char*, 8> names = {"Без цвета", "Зелёный",    "Синий",   "Оранжевый",
                                                     "Жёлтый",    "Фиолетовый", "Красный", "Серый"};
    return QString::fromUtf8(names[static_cast<std::size_t>(color.value())]);
}

QFont TrackCell::titleFont() { return Typography::systemFont(12, QFont::Medium); }
QFont TrackCell::artistFont() { return Typography::systemFont(10); }
QFont TrackCell::digitFont() { return Typography::systemFont(10); }

// The indicator and the duration have fixed widths at the two edges, and the text gets what is
// left. In a cell 300 wide starting at 0 the indicator covers 12 to 37, the duration 241 to 288,
// and the title and artist run from 42 to 233.
TrackCell::Layout TrackCell::layout(const QRectF& cell) {
    Layout layout;
    // The bar is 5 short of the cell at top and bottom, 30 high in a cell of 40; the max keeps its
    // height from going negative in cells lower than 10.
    layout.colorMark = QRectF(cell.left() + colorMarkLeading, cell.top() + colorMarkInset, colorMarkWidth,
                              std::max(0.0, cell.height() - 2 * colorMarkInset));
    const double digitLine = lineHeight(digitFont());
    layout.indicator =
        QRectF(cell.left() + indicatorLeading, cell.center().y() - digitLine / 2, indicatorWidth, digitLine);
    layout.duration = QRectF(cell.right() - durationTrailing - durationWidth,
                             cell.center().y() - digitLine / 2, durationWidth, digitLine);
    const double textLeft = layout.indicator.right() + titleGap;
    // The fixed parts take 42 before the text and 67 after it, so in a cell narrower than 109 the
    // difference is negative and the width is held at 0.
    const double textWidth = std::max(0.0, layout.duration.left() - durationGap - textLeft);
    // Title and artist are stacked from the top edge, so a taller cell does not move them, while
    // the indicator and the duration stay centred.
    layout.title = QRectF(textLeft, cell.top() + titleTop, textWidth, lineHeight(titleFont()));
    layout.artist = QRectF(textLeft, layout.title.bottom() + artistGap, textWidth, lineHeight(artistFont()));
    return layout;
}

void TrackCell::paint(QPainter& painter, const QRectF& cell, const QPalette& palette) const {
    const Layout at = layout(cell);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (colorMark) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*colorMark);
        painter.drawRoundedRect(at.colorMark, colorMarkRadius, colorMarkRadius);
    }
    const QColor primary = SystemColors::primaryLabel(palette);
    const QColor secondary = SystemColors::secondaryLabel(palette);

    painter.setFont(digitFont());
    // The pen carries the colour of the text drawn next, so it is set again before each part.
    painter.setPen(indicatorIsMark ? SystemColors::quorvelAccent()
                                   : SystemColors::withOpacity(primary, tertiaryOpacity));
    drawDigitsEvenly(painter, at.indicator, indicator);
    painter.setPen(secondary);
    drawDigitsEvenly(painter, at.duration, duration);

    painter.setFont(titleFont());
    painter.setPen(primary);
    drawLine(painter, at.title, title);
    painter.setFont(artistFont());
    painter.setPen(secondary);
    drawLine(painter, at.artist, artist);
    painter.restore();
}

}  // namespace quorvel
