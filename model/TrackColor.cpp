/*
 * Turns a track colour into a name, an RGB value or a small image. The lookup by name runs the
 * naming switch backwards over allCases, so the spellings live in one place. The image is painted
 * with the RGB value, so a colour without one, such as none, yields no image either.
 */
#include "model/TrackColor.hpp"

#include <QPainter>

namespace quorvel {

std::string_view TrackColor::rawValue() const {
    switch (value_) {
        case none:
            return "none";
        case green:
            return "green";
        case blue:
            return "blue";
        case orange:
            return "orange";
        case yellow:
            return "yellow";
        case purple:
            return "purple";
        case red:
            return "red";
        case gray:
            return "gray";
    }
    return "none";
}

// The whole name must match, case included: "Green" does not find green and gives nullopt.
std::optional<TrackColor> TrackColor::fromRaw(std::string_view raw) {
    for (TrackColor color : allCases) {
        if (color.rawValue() == raw) return color;
    }
    return std::nullopt;
}

std::optional<QColor> TrackColor::nsColor() const {
    // The system palette's named colours (light appearance).
    switch (value_) {
        case none:
            return std::nullopt;
        case green:
            return QColor(40, 205, 65);
        case blue:
            return QColor(0, 122, 255);
        case orange:
            return QColor(255, 149, 0);
        case yellow:
            return QColor(255, 204, 0);
        case purple:
            return QColor(175, 82, 222);
        case red:
            return QColor(255, 59, 48);
        case gray:
            return QColor(142, 142, 147);
    }
    return std::nullopt;
}

std::optional<QImage> TrackColor::swatch() const {
    const std::optional<QColor> fill = nsColor();
    if (!fill) return std::nullopt;
    // The margins come out even: 14 - 2 - 10 leaves 2 pixels on the right as well, so the disc
    // sits centred.
    constexpr int side = 14;
    constexpr int inset = 2;
    constexpr int diameter = 10;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so the area around the disc has to be cleared
    // first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(*fill);
    // y grows downwards here: 2 from the bottom edge is y = 14 - 2 - 10.
    painter.drawEllipse(QRectF(inset, side - inset - diameter, diameter, diameter));
    painter.end();
    return image;
}

}  // namespace quorvel
