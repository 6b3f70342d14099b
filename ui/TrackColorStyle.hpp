#pragma once

#include <QColor>
#include <QImage>
#include <optional>

#include "library/TrackColor.hpp"

namespace quorvel::TrackColorStyle {

// The colour a tag is drawn in (the system palette's named colours, light appearance); none for
// `none`.
std::optional<QColor> color(TrackColor tag);

// The menu image: 14 by 14 with a 10 by 10 oval of the colour 2 from the left and bottom edges;
// none for `none`.
std::optional<QImage> swatch(TrackColor tag);

}  // namespace quorvel::TrackColorStyle
