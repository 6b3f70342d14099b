// The shell's rules that stand on their own: when a quit goes ahead, which colour scheme an
// appearance gives the main window, and the removal of the preview folder at exit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/ColorScheme.hpp"
#include "app/ExitSteps.hpp"
#include "app/QuitRule.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

TEST(QuitRule, refusesOnlyWhileAnInstallationHasStartedAndMusicPlays) {
    struct Case {
        bool installationStarted, isPlaying, terminates;
    };
    for (const Case& c : {Case{false, false, true}, Case{false, true, true}, Case{true, false, true},
                          Case{true, true, false}})
        EXPECT_EQ(QuitRule::shouldTerminate(c.installationStarted, c.isPlaying), c.terminates)
            << "installation started " << c.installationStarted << ", playing " << c.isPlaying;
}

TEST(ColorScheme, onlyTheExactWordsPickAFixedScheme) {
    struct Case {
        std::string appearance;
        ColorScheme::Scheme scheme;
    };
    for (const Case& c :
         {Case{"dark", ColorScheme::Scheme::dark}, Case{"light", ColorScheme::Scheme::light},
          Case{"system", ColorScheme::Scheme::system}, Case{"Dark", ColorScheme::Scheme::system},
          Case{" light", ColorScheme::Scheme::system}, Case{"", ColorScheme::Scheme::system},
          Case{"sepia", ColorScheme::Scheme::system}})
        EXPECT_EQ(ColorScheme::fromAppearance(c.appearance), c.scheme) << '"' << c.appearance << '"';
}

// The desktop's palette changes; widgets hear of it through the event loop.
void desktopPalette(const QPalette& palette) {
    QApplication::setPalette(palette);
    QApplication::processEvents();
}

bool looksDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

TEST(ColorScheme, fixedSchemesHoldWhileTheSystemSchemeFollowsTheDesktop) {
    const QPalette desktop = QApplication::palette();
    QWidget window;
    QWidget child(&window);

    ColorScheme::apply(window, ColorScheme::Scheme::dark);
    EXPECT_TRUE(looksDark(window.palette()));
    EXPECT_TRUE(looksDark(child.palette())) << "the window's content takes the scheme";
    ColorScheme::apply(window, ColorScheme::Scheme::light);
    EXPECT_FALSE(looksDark(window.palette()));

    // Back to the desktop's palette, and along with it when the desktop changes.
    ColorScheme::apply(window, ColorScheme::Scheme::system);
    EXPECT_EQ(window.palette().color(QPalette::Window), desktop.color(QPalette::Window));
    desktopPalette(ColorScheme::palette(ColorScheme::Scheme::dark));
    EXPECT_TRUE(looksDark(window.palette()));
    desktopPalette(ColorScheme::palette(ColorScheme::Scheme::light));
    EXPECT_FALSE(looksDark(window.palette()));
    // A fixed scheme does not follow the desktop.
    ColorScheme::apply(window, ColorScheme::Scheme::dark);
    desktopPalette(ColorScheme::palette(ColorScheme::Scheme::light));
    EXPECT_TRUE(looksDark(window.palette()));
    desktopPalette(desktop);
}

TEST(ExitSteps, removesThePreviewFolderWithItsContentAndIgnoresAMissingOne) {
    QTemporaryDir root;
    const fs::path folder = fs::path(root.path().toStdString()) / "Quorvel-preview-TEST";
    fs::create_directories(folder / "song" / "stems");
    std::ofstream(folder / "song" / "stems" / "chunk-0.caf") << "audio";
    ExitSteps::removeFolder(folder);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_NO_THROW(ExitSteps::removeFolder(folder));
}

}  // namespace
}  // namespace quorvel
