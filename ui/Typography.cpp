/*
 * Derives fonts from the application's font and the platform's fixed-pitch font, changing only
 * size and weight.
 */
#include "ui/Typography.hpp"

#include <QFontDatabase>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>

namespace quorvel::Typography {
namespace {

QFont sized(QFont font, double points, QFont::Weight weight) {
    // The points are set as whole pixels: 12.5 becomes 13, and anything lower than 1 becomes 1,
    // since setPixelSize() needs a positive size.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(points))));
    font.setWeight(weight);
    return font;
}

}  // namespace

QFont systemFont(double points, QFont::Weight weight) {
    return sized(QGuiApplication::font(), points, weight);
}

QFont monospacedFont(double points, QFont::Weight weight) {
    return sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), points, weight);
}

}  // namespace quorvel::Typography
