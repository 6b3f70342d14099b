/*
 * Maps a colour tag to a fixed colour, and that colour to a small menu image. swatch() asks
 * color() first, so a tag without a colour has no image either.
 */
#include "ui/TrackColorStyle.hpp"

#include <QPainter>
#include <QRectF>

namespace quorvel::TrackColorStyle {

std::optional<QColor> color(TrackColor tag) {
    switch (tag.value()) {
        case TrackColor::none:
            return std::nullopt;
        case TrackColor::green:
            return QColor(40, 205, 65);
        case TrackColor::blue:
            return QColor(0, 122, 255);
        case TrackColor::orange:
            return QColor(255, 149, 0);
        case TrackColor::yellow:
            return QColor(255, 204, 0);
        case TrackColor::purple:
            return QColor(175, 82, 222);
        case TrackColor::red:
            return QColor(255, 59, 48);
        case TrackColor::gray:
            return QColor(142, 142, 147);
    }
    // Reached by a value that no case names; it is treated like `none`.
    return std::nullopt;
}

std::optional<QImage> swatch(TrackColor tag) {
    const std::optional<QColor> fill = color(tag);
    if (!fill) return std::nullopt;
    constexpr int side = 14;
    constexpr int inset = 2;
    constexpr int diameter = 10;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so this fill is what makes the area around the oval
    // transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(*fill);
    // y grows downwards here: 2 from the bottom edge is y = 14 - 2 - 10.
    painter.drawEllipse(QRectF(inset, side - inset - diameter, diameter, diameter));
    // Finishes the drawing before the image becomes the return value; the painter's destructor
    // would run only after that.
    painter.end();
    return image;
}

}  // namespace quorvel::TrackColorStyle
