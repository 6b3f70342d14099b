/*
 * Checks that the symbol table, the name lookups and the drawn pixmaps agree, both with no icon
 * theme and with a small theme built on the spot. Icon theme settings and the pixmap cache belong
 * to the whole process, so a test that changes them creates a ThemeGuard first, then sets the
 * theme and clears the cache before asking for pixmaps. Rendered images go through opaquePixels,
 * which counts solid pixels and checks their colour on the way.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QTemporaryDir>
#include <set>
#include <string>

#include "ui/Symbols.hpp"

namespace quorvel {
namespace {

// Every symbol the windows name, by its design name.
const std::vector<std::string> designNames{"plus",
                                           "pin",
                                           "pin.fill",
                                           "gearshape",
                                           "shuffle",
                                           "repeat",
                                           "repeat.1",
                                           "backward.end.fill",
                                           "play.fill",
                                           "pause.fill",
                                           "forward.end.fill",
                                           "speaker.wave.2",
                                           "mic.slash",
                                           "mic.slash.fill",
                                           "magnifyingglass"};

// Restores the icon theme the application had.
class ThemeGuard {
public:
    ThemeGuard() : name_(QIcon::themeName()), paths_(QIcon::themeSearchPaths()) {}
    ~ThemeGuard() {
        QIcon::setThemeSearchPaths(paths_);
        QIcon::setThemeName(name_);
        // The cache outlives the theme switch, so pixmaps made under the test's theme could
        // otherwise turn up in a later test.
        QPixmapCache::clear();
    }

private:
    QString name_;
    QStringList paths_;
};

// Counts pixels with an alpha of at least 200 and expects each of them to match the tint within 2
// per channel; a wrong colour fails the running test but is still counted.
int opaquePixels(const QImage& image, const QColor& tint) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 200) continue;
            EXPECT_NEAR(c.red(), tint.red(), 2);
            EXPECT_NEAR(c.green(), tint.green(), 2);
            EXPECT_NEAR(c.blue(), tint.blue(), 2);
            ++count;
        }
    return count;
}

TEST(Symbols, TableNamesEverySymbolOnce) {
    std::set<std::string> names;
    for (const Symbols::Entry& entry : Symbols::table()) {
        EXPECT_TRUE(names.insert(std::string(entry.name)).second) << entry.name;
        EXPECT_EQ(Symbols::fromName(entry.name), entry.symbol);
        EXPECT_EQ(Symbols::name(entry.symbol), entry.name);
    }
    // Set equality works both ways: a name missing from the table fails, and so does one that is
    // not in designNames.
    EXPECT_EQ(names, std::set<std::string>(designNames.begin(), designNames.end()));
    EXPECT_EQ(Symbols::fromName("star"), std::nullopt);
}

TEST(Symbols, WithoutAThemeEverySymbolIsDrawnInItsTint) {
    ThemeGuard guard;
    QIcon::setThemeName(QStringLiteral("no-such-theme"));
    QPixmapCache::clear();
    const QColor tint(200, 40, 90);
    std::set<QByteArray> shapes;
    for (const Symbols::Entry& entry : Symbols::table()) {
        EXPECT_EQ(Symbols::themeIconName(entry.symbol), std::nullopt) << entry.name;
        const QImage image = Symbols::pixmap(entry.symbol, 32, tint).toImage();
        ASSERT_EQ(image.size(), QSize(32, 32)) << entry.name;
        EXPECT_GT(opaquePixels(image, tint), 12) << entry.name;
        // Only the coverage is kept, since the tint is the same for all. At 32 pixels wide each
        // Alpha8 row is exactly 32 bytes, a multiple of the 4-byte row alignment, so no padding
        // bytes get into the comparison.
        const QImage shape = image.convertToFormat(QImage::Format_Alpha8);
        shapes.insert(QByteArray(reinterpret_cast<const char*>(shape.constBits()), shape.sizeInBytes()));
    }
    // Every symbol looks different from every other.
    EXPECT_EQ(shapes.size(), Symbols::table().size());
}

TEST(Symbols, ThemeIconsAreTakenAndRecoloured) {
    ThemeGuard guard;
    // A theme of our own with one image, so the test does not depend on the machine's themes.
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath("Probe/16x16/actions"));
    {
        QFile index(root.filePath("Probe/index.theme"));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write(
            "[Icon Theme]\nName=Probe\nDirectories=16x16/actions\n\n[16x16/actions]\nSize=16\nType=Fixed\n");
    }
    QImage square(16, 16, QImage::Format_ARGB32);
    square.fill(Qt::transparent);
    {
        QPainter painter(&square);
        // A dark grey block from (4, 4) to (11, 11), 8 x 8 = 64 pixels. Its colour is far from the
        // tint used below, so a pixmap that kept the file's own colour would fail in opaquePixels.
        painter.fillRect(QRect(4, 4, 8, 8), QColor(46, 52, 54));
    }
    ASSERT_TRUE(square.save(root.filePath("Probe/16x16/actions/media-playback-start-symbolic.png")));
    QIcon::setThemeSearchPaths({root.path()});
    QIcon::setThemeName(QStringLiteral("Probe"));
    QPixmapCache::clear();

    EXPECT_EQ(Symbols::themeIconName(Symbol::playFill), QStringLiteral("media-playback-start-symbolic"));
    EXPECT_EQ(Symbols::themeIconName(Symbol::pauseFill), std::nullopt);
    const QColor tint(0, 122, 255);
    const QImage play = Symbols::pixmap(Symbol::playFill, 16, tint).toImage();
    EXPECT_EQ(opaquePixels(play, tint), 64);  // the theme's square, in the tint
    EXPECT_EQ(play.pixelColor(1, 1).alpha(), 0);
    const QImage pause = Symbols::pixmap(Symbol::pauseFill, 16, tint).toImage();
    EXPECT_NE(opaquePixels(pause, tint), 64);  // drawn by us
}

TEST(Symbols, PixmapsFollowTheDevicePixelRatio) {
    // 11 logical pixels at ratio 2.0 make 11 x 2 = 22 device pixels a side.
    const QPixmap sharp = Symbols::pixmap(Symbol::plus, 11, Qt::black, 2.0);
    EXPECT_EQ(sharp.size(), QSize(22, 22));
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
    const QIcon icon = Symbols::icon(Symbol::plus, 11, Qt::black);
    EXPECT_FALSE(icon.isNull());
}

}  // namespace
}  // namespace quorvel
