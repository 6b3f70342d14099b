/*
 * Checks the swatch picture of a track colour: none gives no picture, red gives a 14 x 14 image
 * with an oval in that colour.
 */
#include <gtest/gtest.h>

#include "ui/TrackColorStyle.hpp"

namespace quorvel {
namespace {

TEST(TrackColorStyle, SwatchIsAnOvalOfTheTagColour) {
    EXPECT_FALSE(TrackColorStyle::swatch(TrackColor::none));
    EXPECT_FALSE(TrackColorStyle::color(TrackColor::none));
    const std::optional<QImage> swatch = TrackColorStyle::swatch(TrackColor::red);
    ASSERT_TRUE(swatch);
    EXPECT_EQ(swatch->size(), QSize(14, 14));
    const QColor red = *TrackColorStyle::color(TrackColor::red);
    // The oval covers (2, 2)...(12, 12): its centre is the colour, the frame around it is empty.
    EXPECT_EQ(swatch->pixelColor(7, 7), red);
    for (int i = 0; i < 14; ++i) {
        for (const QPoint p : {QPoint(i, 0), QPoint(i, 1), QPoint(0, i), QPoint(1, i), QPoint(i, 12),
                               QPoint(i, 13), QPoint(12, i), QPoint(13, i)})
            EXPECT_EQ(swatch->pixelColor(p).alpha(), 0) << p.x() << "," << p.y();
    }
    // Columns 2 and 11 are the oval's outermost; its edge covers them only in part, so any alpha
    // above 0 will do.
    EXPECT_GT(swatch->pixelColor(2, 7).alpha(), 0);
    EXPECT_GT(swatch->pixelColor(11, 7).alpha(), 0);
}

}  // namespace
}  // namespace quorvel
