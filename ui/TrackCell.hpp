#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRectF>
#include <QString>
#include <QUuid>
#include <optional>

#include "library/Track.hpp"
#include "library/TrackColor.hpp"

class QPainter;

namespace quorvel {

// The content of one song row's cell and how it is laid out and drawn: the colour bar, the row
// number or the play mark, the title over the artist, and the duration at the trailing edge.
struct TrackCell {
    // The play mark while the song plays, and while it is paused.
    static constexpr const char* playingMark = "▶";
    static constexpr const char* pausedMark = "Ⅱ";

    // Cell geometry in points, from the cell's edges.
    static constexpr double colorMarkLeading = 6;
    static constexpr double colorMarkWidth = 3;
    static constexpr double colorMarkInset = 5;
    static constexpr double colorMarkRadius = 1.5;
    static constexpr double indicatorLeading = 12;
    static constexpr double indicatorWidth = 25;
    static constexpr double titleGap = 5;
    static constexpr double titleTop = 4;
    static constexpr double artistGap = 1;
    static constexpr double durationTrailing = 12;
    static constexpr double durationWidth = 47;
    static constexpr double durationGap = 8;

    struct Layout {
        QRectF colorMark;
        QRectF indicator;
        QRectF title;
        QRectF artist;
        QRectF duration;
    };

    // None: the bar is hidden.
    std::optional<QColor> colorMark;
    QString indicator;
    // The indicator is the play mark (accent colour), not the row number (tertiary colour).
    bool indicatorIsMark = false;
    QString title;
    QString artist;
    QString duration;

    // The cell of `track` in row `row` (0-based): marked when its id is `playing`.
    static TrackCell make(const Track& track, int row, const std::optional<QUuid>& playing, bool isPlaying);
    // The indicator's text: the mark of a marked row, else the 1-based row number, at least two digits.
    static QString indicatorText(int row, bool marked, bool isPlaying);
    // Title, artist, duration and colour name joined by ", ".
    static QString accessibleText(const Track& track);
    // "Без цвета", "Зелёный", "Синий", "Оранжевый", "Жёлтый", "Фиолетовый", "Красный", "Серый".
    static QString colorName(TrackColor color);

    static QFont titleFont();
    static QFont artistFont();
    // Indicator and duration: digits are drawn equally wide.
    static QFont digitFont();

    static Layout layout(const QRectF& cell);
    void paint(QPainter& painter, const QRectF& cell, const QPalette& palette) const;
};

}  // namespace quorvel
