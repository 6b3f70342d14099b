#include <gtest/gtest.h>

#include <QImage>

#include "platform/desktop/QuorvelResources.hpp"

namespace quorvel {
namespace {

// The build renders the icon into the resource bundle beside the program, where the shell finds it
// for the window icon.
TEST(ApplicationIcon, IsFoundAmongTheResources) {
    const auto png = QuorvelResources::url("Quorvel", "png", "Resources");
    ASSERT_TRUE(png);
    const QImage icon(QString::fromStdString(png->string()));
    EXPECT_EQ(icon.size(), QSize(512, 512));
    EXPECT_TRUE(QuorvelResources::url("Quorvel", "svg", "Resources"));
}

}  // namespace
}  // namespace quorvel
